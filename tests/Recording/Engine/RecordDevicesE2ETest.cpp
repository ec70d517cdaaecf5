// End to end on the test display and a real sound server: "norvella-dev
// record" while the sound devices change under it, as a desktop's do. A
// microphone unplugged before the take is replaced by a real input, which is
// named, never by an output's monitor, and with none left the take goes on
// without it; a microphone whose module is unloaded mid-take is not replaced
// by another source; system audio follows the default output to another sink; a sound
// server killed and started again silences the sound while it is gone and
// never ends the picture. Each is checked by what the stems hold (whose tone
// is where, by frequency), the exit code and the words.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ManifestFile.h"
#include "RecordE2ESupport.h"
#include "Support/DecodedAudio.h"
#include "Support/OwnXServer.h"
#include "Support/PactlModules.h"
#include "Support/TestHome.h"

namespace {

using Clock = std::chrono::steady_clock;

// Prints what the tool said after the stop, and what it logged of the
// screen stem's frames (written, repeated, dropped): a screen stem shorter
// than the sound is read beside it.
void printSaid(const std::string& err)
{
    for (const QString& line : QString::fromStdString(err).split('\n'))
        if ((line.startsWith("norvella-dev: ") && !line.contains("live, recording into"))
            || line.contains("Screen stem: "))
            std::printf("said: %s\n", qUtf8Printable(line));
}

// Waits until `seconds` after `from`: a moment of the take at which the test
// changes the devices, not a wait for something to happen.
void atMomentOfTake(Clock::time_point from, double seconds)
{
    std::this_thread::sleep_until(from + std::chrono::milliseconds(int64_t(seconds * 1000)));
}

// The amplitude of the strongest tone within 2 % of `frequencyHz` in one
// stretch of the stem.
double strongestNear(const DecodedAudio& audio, double frequencyHz, double fromSeconds, double toSeconds)
{
    double strongest = 0;
    for (int step = -8; step <= 8; ++step)
        strongest
            = std::max(strongest, toneAmplitude(audio, frequencyHz * (1 + step * 0.0025), fromSeconds, toSeconds));
    return strongest;
}

// The amplitude of a tone near `frequencyHz` (within 2 %) between two
// moments: the strongest in each quarter second, averaged. A source's sound
// resampled onto the host clock may lie a little off its own frequency for a
// while; whose tone it is still shows.
double toneNear(const DecodedAudio& audio, double frequencyHz, double fromSeconds, double toSeconds)
{
    constexpr double kPiece = 0.25;
    double sum = 0;
    int pieces = 0;
    for (double t = fromSeconds; t + kPiece / 2 < toSeconds; t += kPiece, ++pieces)
        sum += strongestNear(audio, frequencyHz, t, std::min(toSeconds, t + kPiece));
    return pieces > 0 ? sum / pieces : 0;
}

// The tones of `frequencies` in the stem between two moments, printed.
void printTones(
    const char* stem, const DecodedAudio& audio, std::initializer_list<int> frequencies, double from, double to)
{
    std::printf("%s %.1f-%.1f s:", stem, from, to);
    for (int frequency : frequencies)
        std::printf(" %d Hz %.3f", frequency, toneNear(audio, frequency, from, to));
    std::printf("\n");
}

// The first moment from `from` on where the tone of `frequencyHz` is heard,
// to a few hundredths of a second, or -1.
double firstTone(const DecodedAudio& audio, int frequencyHz, double from, double to)
{
    // A quarter second that holds the tone is found first; a quarter second
    // only partly in it may pass too, so its onset is then looked for in
    // 50 ms stretches, 10 ms apart.
    for (double t = from; t + 0.25 <= to; t += 0.05)
        if (toneNear(audio, frequencyHz, t, t + 0.25) > 0.2) {
            for (double onset = t; onset < t + 0.25; onset += 0.01)
                if (strongestNear(audio, frequencyHz, onset, onset + 0.05) > 0.2)
                    return onset;
            return t;
        }
    return -1;
}

// How much later than the tool this test may read that the take went live:
// a few milliseconds, more on a busy machine.
constexpr double kLiveReadLate = 0.5;

// A null sink wakes to a new listener of its monitor only once the block it
// was playing ends, up to its 2 s latency, where a sound card's output
// answers at once: after a restart that much of the system audio's silence
// is the test sink's (and a reconnection's quarter second), not the take's.
constexpr double kNullSinkWakeSeconds = 2.8;

// A sound server of the test's own, in a runtime folder of its own, which the
// test may kill and start again, or leave without any microphone, without
// touching anyone else's.
class OwnSoundServer {
public:
    OwnSoundServer()
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    }
    ~OwnSoundServer() { kill(); }

    const QProcessEnvironment& environment() const { return m_environment; }

    // Starts the daemon with `modules` and makes "nsink" the default output
    // and `defaultSource` the default input: by default the null sink
    // "nsink" playing a 2 kHz tone (what the computer plays) and a 1 kHz
    // sine source "sine" (the microphone).
    bool start(const QStringList& modules = { "module-null-sink sink_name=nsink",
                   "module-sine-source source_name=sine frequency=1000", "module-sine sink=nsink frequency=2000" },
        const QString& defaultSource = QStringLiteral("sine"))
    {
        QStringList arguments { "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit", "-n",
            "--load=module-native-protocol-unix",
            "--log-target=file:" + m_runtime.filePath(QStringLiteral("pulse.log")) };
        for (const QString& module : modules)
            arguments << "--load=" + module;
        QProcess daemon;
        daemon.setProcessEnvironment(m_environment);
        daemon.start(QStringLiteral("pulseaudio"), arguments);
        if (!daemon.waitForFinished(kHangDeadlineMs) || daemon.exitCode() != 0)
            return false;
        return pactl({ "set-default-sink", "nsink" }) && pactl({ "set-default-source", defaultSource });
    }

    // Kills the daemon and waits until it no longer answers.
    bool kill()
    {
        QProcess killer;
        killer.setProcessEnvironment(m_environment);
        killer.start(QStringLiteral("pulseaudio"), { "--kill" });
        killer.waitForFinished(kHangDeadlineMs);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kHangDeadlineMs);
        while (Clock::now() < deadline) {
            if (!pactl({ "info" }))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // `pactl <arguments>` on this server; false when it refused.
    bool pactl(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral("pactl"), arguments);
        return process.waitForFinished(kHangDeadlineMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    QTemporaryDir m_runtime;
    QProcessEnvironment m_environment;
};

// Reads the tool's stderr into `said` until a line begins with `prefix`;
// returns the rest of that line, or none when the tool ended or took too long.
std::optional<QString> waitForLine(QProcess& process, QByteArray& said, const QByteArray& prefix)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        const int at = said.indexOf(prefix);
        if (const int end = at >= 0 ? said.indexOf('\n', at) : -1; end > at)
            return QString::fromUtf8(said.mid(at + prefix.size(), end - at - prefix.size()));
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
    }
    return std::nullopt;
}

// A take as a person makes it with the recorder open on a microphone that is
// unplugged before they press record: "norvella-dev record
// --wait-before-start" chooses and meters its microphone, `unplug` runs, then
// the take starts. What the tool chose, the folder and everything it said.
struct TakeAfterUnplug {
    QString chosen;
    QString folder;
    int exitCode = -1;
    std::string said;
};

TakeAfterUnplug takeAfterUnplug(
    const QProcessEnvironment& environment, const std::function<bool()>& unplug, double seconds = 5)
{
    TakeAfterUnplug take;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(
        QStringLiteral(NORVELLA_DEV_PATH), { "record", "--seconds", QString::number(seconds), "--wait-before-start" });
    QByteArray said;
    const std::optional<QString> ready = waitForLine(process, said, "norvella-dev: ready, microphone ");
    EXPECT_TRUE(ready) << said.toStdString();
    if (!ready)
        return take;
    take.chosen = ready->mid(1, ready->size() - 2); // inside its quotation marks
    EXPECT_TRUE(unplug());
    process.write("\n");
    const std::optional<QString> folder = waitForLine(process, said, "norvella-dev: live, recording into ");
    EXPECT_TRUE(folder) << said.toStdString();
    take.folder = folder.value_or(QString());
    EXPECT_TRUE(process.waitForFinished(60000));
    said += process.readAllStandardError();
    take.exitCode = process.exitCode();
    take.said = said.toStdString();
    return take;
}

} // namespace

TEST(RecordDevicesE2ETest, AMicrophoneUnpluggedBeforeTheTakeIsReplacedByARealInputNeverByTheComputersSound)
{
    // The computer plays a 2 kHz tone on "nsink"; the chosen microphone is a
    // 1.5 kHz source of its own, unplugged (its module unloaded) after the
    // recorder chose it and before the take. The desktop then makes the
    // output's monitor its default input, as the sound server does when the
    // last real input goes: the test server's "sine" source (1 kHz) is the
    // real input left, and it is recorded and named.
    TestHome home;
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", "frequency=2000" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    PactlModules headset;
    ASSERT_TRUE(headset.load({ "module-sine-source", "source_name=usbmic", "frequency=1500" }));
    PactlModules defaults;
    ASSERT_TRUE(defaults.makeDefault(QStringLiteral("source"), "usbmic"));
    const TakeAfterUnplug take = takeAfterUnplug(QProcessEnvironment::systemEnvironment(), [&] {
        return headset.unloadAll()
            && QProcess::execute(QStringLiteral("pactl"), { "set-default-source", "nsink.monitor" }) == 0;
    });
    ASSERT_FALSE(take.folder.isEmpty());
    EXPECT_EQ(take.exitCode, 0) << take.said;

    const Json mic = readManifestFile(take.folder.toStdString())["sources"]["mic"];
    std::printf("chosen “%s”; session.json names “%s” (%s)\n", qUtf8Printable(take.chosen),
        mic["device_name"].get<std::string>().c_str(), mic["device_uid"].get<std::string>().c_str());
    EXPECT_TRUE(mic["enabled"].get<bool>());
    EXPECT_EQ(mic["device_uid"], "sine");
    const std::string told = "The microphone “" + take.chosen.toStdString() + "” was not connected; “"
        + mic["device_name"].get<std::string>() + "” was recorded instead.";
    EXPECT_NE(take.said.find(told), std::string::npos) << take.said;

    const double micSeconds = stemSeconds(take.folder, "mic.m4a");
    EXPECT_NEAR(micSeconds, stemSeconds(take.folder, "screen.mov"), 0.1);
    const DecodedAudio audio = decodeAudio(QDir(take.folder).filePath("mic.m4a").toStdString());
    printTones("mic.m4a", audio, { 1000, 1500, 2000 }, 0.2, micSeconds - 0.2);
    EXPECT_GT(toneNear(audio, 1000, 0.2, micSeconds - 0.2), 0.2) << "the real input left";
    EXPECT_LT(toneNear(audio, 2000, 0.2, micSeconds - 0.2), 0.01) << "what the computer plays";
    EXPECT_LT(toneNear(audio, 1500, 0.2, micSeconds - 0.2), 0.01) << "the microphone unplugged";
    printSaid(take.said);
}

TEST(RecordDevicesE2ETest, WithNoRealInputLeftTheTakeGoesOnWithoutTheMicrophoneAndSaysSo)
{
    // A server of the test's own whose only microphone is unplugged before
    // the take: the output's monitor, playing the computer's 2 kHz tone,
    // becomes the default source, and is never recorded as the microphone.
    TestHome home;
    OwnSoundServer server;
    ASSERT_TRUE(server.start({ "module-null-sink sink_name=nsink", "module-sine sink=nsink frequency=2000",
                                 "module-sine-source source_name=usbmic frequency=1500" },
        QStringLiteral("usbmic")))
        << "pulseaudio did not start";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), server.environment().value("XDG_RUNTIME_DIR"));
    const TakeAfterUnplug take = takeAfterUnplug(environment, [&] {
        return server.pactl({ "unload-module", "module-sine-source" });
    });
    ASSERT_FALSE(take.folder.isEmpty());
    EXPECT_EQ(take.exitCode, 0) << take.said;

    const QString stem = QDir(take.folder).filePath("mic.m4a");
    if (QFile::exists(stem)) {
        const DecodedAudio audio = decodeAudio(stem.toStdString());
        printTones("mic.m4a", audio, { 1500, 2000 }, 0.2, stemSeconds(take.folder, "mic.m4a") - 0.2);
    }
    EXPECT_FALSE(QFile::exists(stem)) << "a microphone stem without a microphone";
    const Json mic = readManifestFile(take.folder.toStdString())["sources"]["mic"];
    std::printf("session.json: mic enabled %s, named “%s”\n", mic["enabled"].dump().c_str(),
        mic["device_name"].get<std::string>().c_str());
    EXPECT_FALSE(mic["enabled"].get<bool>());
    EXPECT_NE(take.said.find("microphone off: Microphone not available"), std::string::npos) << take.said;
    printSaid(take.said);
}

TEST(RecordDevicesE2ETest, AMicrophoneUnpluggedMidTakeLeavesSilenceAndIsTold)
{
    // The microphone is a source of its own (a 1.5 kHz tone), unloaded 3 s
    // into the take as a USB microphone is when it is pulled out. The server
    // would move its stream to its fallback (the "sine" source at 1 kHz, or
    // the output's monitor with the 2 kHz tone the computer plays): none of
    // them may be heard in the stem.
    TestHome home;
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", "frequency=2000" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    PactlModules microphone;
    ASSERT_TRUE(microphone.load({ "module-sine-source", "source_name=usbmic", "frequency=1500" }));
    PactlModules defaults;
    ASSERT_TRUE(defaults.makeDefault(QStringLiteral("source"), "usbmic"));

    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "8" });
    const auto live = Clock::now();
    ASSERT_FALSE(folder.isEmpty());
    atMomentOfTake(live, 3.0);
    ASSERT_TRUE(microphone.unloadAll());
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err;

    const std::regex told(
        R"(The microphone “[^”]+” went away ([0-9.]+) s into the recording; its last ([0-9.]+) s are silence\.)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, told)) << err;
    const double goneAt = std::stod(match[1]);
    const double silentFor = std::stod(match[2]);
    EXPECT_GE(goneAt, 2.9);
    EXPECT_LT(goneAt, 4.5);

    const double screenSeconds = stemSeconds(folder, "screen.mov");
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    EXPECT_NEAR(micSeconds, screenSeconds, 0.1);
    EXPECT_NEAR(goneAt + silentFor, micSeconds, 0.15);
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    printTones("mic.m4a", mic, { 1500, 1000, 2000 }, 0.2, goneAt - 0.2);
    printTones("mic.m4a", mic, { 1500, 1000, 2000 }, goneAt + 0.2, micSeconds);
    EXPECT_GT(toneNear(mic, 1500, 0.5, goneAt - 0.2), 0.2) << "the microphone before it went away";
    for (int frequency : { 1500, 1000, 2000 })
        EXPECT_LT(toneNear(mic, frequency, goneAt + 0.2, micSeconds), 0.01)
            << frequency << " Hz after the microphone went away";

    const Json source = readManifestFile(folder.toStdString())["sources"]["mic"];
    EXPECT_TRUE(source["enabled"].get<bool>());
    ASSERT_TRUE(source.contains("silences")) << source.dump();
    ASSERT_EQ(source["silences"].size(), 1u);
    EXPECT_EQ(source["silences"][0]["cause"], "device_gone");
    EXPECT_NEAR(source["silences"][0]["from"].get<double>(), goneAt, 0.06);
    std::printf("screen.mov %.3f s, mic.m4a %.3f s\n", screenSeconds, micSeconds);
    printSaid(err);
}

TEST(RecordDevicesE2ETest, SystemAudioFollowsTheDefaultOutputToAnotherSink)
{
    // The computer plays a 2 kHz tone on "nsink"; 3 s in, "headphones" are
    // plugged in: they become the default output and what is played moves
    // to them, now a 3 kHz tone.
    TestHome home;
    PactlModules sinks;
    ASSERT_TRUE(
        sinks.load({ "module-null-sink", "sink_name=headphones", "sink_properties=device.description=Headphones" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(sinks.load({ "module-sine", "sink=headphones", "frequency=3000" }));
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", "frequency=2000" }));
    PactlModules defaults;
    // Someone listens to the headphones with a short latency already, so they
    // play in small blocks as a sound card does (kNullSinkWakeSeconds): the
    // silence left at the switch is then the take's own.
    QProcess listener;
    listener.setStandardOutputFile(QProcess::nullDevice());
    listener.start(QStringLiteral("parec"), { "-d", "headphones.monitor", "--latency-msec=10" });
    ASSERT_TRUE(listener.waitForStarted(kHangDeadlineMs));

    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "8", "--system-audio", "--no-mic" });
    const auto live = Clock::now();
    ASSERT_FALSE(folder.isEmpty());
    atMomentOfTake(live, 3.0);
    const double switchedAt = std::chrono::duration<double>(Clock::now() - live).count();
    ASSERT_TRUE(defaults.makeDefault(QStringLiteral("sink"), "headphones"));
    ASSERT_TRUE(played.unloadAll());
    ASSERT_TRUE(process.waitForFinished(60000));
    listener.kill();
    listener.waitForFinished(5000);
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err;

    EXPECT_NE(err.find("system audio followed the output to “Headphones” at "), std::string::npos) << err;
    const double screenSeconds = stemSeconds(folder, "screen.mov");
    const double systemSeconds = stemSeconds(folder, "system_audio.m4a");
    EXPECT_NEAR(systemSeconds, screenSeconds, 0.1);
    const DecodedAudio system = decodeAudio(QDir(folder).filePath("system_audio.m4a").toStdString());
    const double heardAgain = firstTone(system, 3000, switchedAt - 0.5, systemSeconds);
    printTones("system_audio.m4a", system, { 2000, 3000 }, 0.2, switchedAt - 0.2);
    printTones("system_audio.m4a", system, { 2000, 3000 }, heardAgain, systemSeconds);
    std::printf("the headphones' tone from %.2f s\n", heardAgain);
    EXPECT_GT(toneNear(system, 2000, 0.5, switchedAt - 0.3), 0.2) << "nsink's tone before the switch";
    ASSERT_GT(heardAgain, 0) << "the headphones' tone after the switch";
    EXPECT_LT(heardAgain, switchedAt + 0.5) << "the switch's own moment of silence";
    EXPECT_GT(toneNear(system, 3000, heardAgain + 0.1, systemSeconds - 0.1), 0.3) << "from then on";
    // The server moves the 2 kHz tone to the new default output too, with
    // what it had played ahead, until it is unloaded: the take hears it
    // there for a moment (longer on a busy machine), and then never again.
    double oldToneGone = heardAgain;
    while (oldToneGone < systemSeconds && strongestNear(system, 2000, oldToneGone, oldToneGone + 0.05) >= 0.01)
        oldToneGone += 0.01;
    EXPECT_LT(oldToneGone, switchedAt + 1.5) << "the moved 2 kHz tone, heard on the new output";
    EXPECT_LT(toneNear(system, 2000, oldToneGone, systemSeconds), 0.01);

    const Json source = readManifestFile(folder.toStdString())["sources"]["system_audio"];
    ASSERT_TRUE(source.contains("output_changes")) << source.dump();
    ASSERT_EQ(source["output_changes"].size(), 1u);
    EXPECT_EQ(source["output_changes"][0]["device_name"], "Headphones");
    // Noted where the new output is heard from.
    EXPECT_NEAR(source["output_changes"][0]["t"].get<double>(), heardAgain, 0.15);
    std::printf("switched at %.2f s, the moved tone gone at %.2f s; screen.mov %.3f s, system_audio.m4a %.3f s\n",
        switchedAt, oldToneGone, screenSeconds, systemSeconds);
    printSaid(err);
}

TEST(RecordDevicesE2ETest, ASoundServerRestartedMidTakeSilencesTheSoundOnlyWhileItIsGone)
{
    // The sound server is killed 3 s into a 9 s take with the microphone
    // and system audio, and started again a second later.
    TestHome home;
    OwnSoundServer server;
    ASSERT_TRUE(server.start()) << "pulseaudio did not start";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), server.environment().value("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    const QString folder = startRecording(process, { "--seconds", "9", "--system-audio" });
    const auto live = Clock::now();
    ASSERT_FALSE(folder.isEmpty());
    atMomentOfTake(live, 3.0);
    const double killedAt = std::chrono::duration<double>(Clock::now() - live).count();
    ASSERT_TRUE(server.kill());
    const double goneBy = std::chrono::duration<double>(Clock::now() - live).count();
    atMomentOfTake(live, 4.0);
    // The tool's stream may connect again while start() still waits for the
    // daemon and sets its defaults: the sound can be back from the moment
    // before the start on, and is back by the moment after it.
    const double startedAt = std::chrono::duration<double>(Clock::now() - live).count();
    ASSERT_TRUE(server.start());
    const double backAt = std::chrono::duration<double>(Clock::now() - live).count();
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err;

    // Said: when the server went, and from when to when each stem is silent.
    const std::regex told(
        R"(The sound server went away ([0-9.]+) s into the recording and came back ([0-9.]+) s later; the microphone is silent from ([0-9.]+) s to ([0-9.]+) s, the system audio from ([0-9.]+) s to ([0-9.]+) s\.)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, told)) << err;
    const double goneAt = std::stod(match[1]);
    // The daemon takes a moment to end once told to.
    EXPECT_GE(goneAt, killedAt - 0.1);
    EXPECT_LE(goneAt, goneBy + 0.3);
    const std::map<std::string, std::pair<double, double>> silent { { "mic.m4a",
                                                                        { std::stod(match[3]), std::stod(match[4]) } },
        { "system_audio.m4a", { std::stod(match[5]), std::stod(match[6]) } } };

    // The picture and both sound stems go on to the stop.
    const double screenSeconds = stemSeconds(folder, "screen.mov");
    EXPECT_GT(screenSeconds, 8.5);
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    const double systemSeconds = stemSeconds(folder, "system_audio.m4a");
    EXPECT_NEAR(micSeconds, screenSeconds, 0.1);
    EXPECT_NEAR(systemSeconds, screenSeconds, 0.1);
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    const DecodedAudio system = decodeAudio(QDir(folder).filePath("system_audio.m4a").toStdString());
    // Each stem is silent while the server is gone and heard again from the
    // moment the words name: the microphone at once, the system audio once
    // the null sink wakes.
    for (const auto& [name, audio, frequency, wake] : { std::tuple { "mic.m4a", &mic, 1000, 0.5 },
             std::tuple { "system_audio.m4a", &system, 2000, kNullSinkWakeSeconds } }) {
        const auto [from, to] = silent.at(name);
        const double heardAgain = firstTone(*audio, frequency, goneAt + 0.1, screenSeconds);
        printTones(name, *audio, { frequency }, 0.2, from - 0.1);
        printTones(name, *audio, { frequency }, from + 0.1, heardAgain - 0.1);
        printTones(name, *audio, { frequency }, heardAgain, screenSeconds);
        std::printf("%s silent from %.1f s to %.1f s as said, heard again from %.2f s\n", name, from, to, heardAgain);
        EXPECT_NEAR(from, goneAt, 0.3) << name;
        EXPECT_GT(toneNear(*audio, frequency, 0.5, from - 0.2), 0.2) << name << " before the server went";
        EXPECT_LT(toneNear(*audio, frequency, from + 0.2, to - 0.2), 0.01) << name << " while gone";
        ASSERT_GT(heardAgain, 0) << name << " once it is back";
        EXPECT_NEAR(heardAgain, to, 0.15) << name;
        EXPECT_GE(to, startedAt - 0.05) << name; // the words give tenths
        EXPECT_LT(to, backAt + wake) << name;
        EXPECT_GT(toneNear(*audio, frequency, heardAgain + 0.1, screenSeconds - 0.2), 0.3) << name << " from then on";
    }

    const Json sources = readManifestFile(folder.toStdString())["sources"];
    for (const char* source : { "mic", "system_audio" }) {
        ASSERT_TRUE(sources[source].contains("silences")) << sources.dump();
        EXPECT_EQ(sources[source]["silences"][0]["cause"], "server_gone");
    }
    std::printf("killed at %.2f s (gone by %.2f s), started from %.2f s to %.2f s; screen.mov %.3f s, mic.m4a %.3f s, "
                "system_audio.m4a %.3f s\n",
        killedAt, goneBy, startedAt, backAt, screenSeconds, micSeconds, systemSeconds);
    printSaid(err);
}

TEST(RecordDevicesE2ETest, ADisplayThatGoesAwayEndsTheTakeWithItsOwnSentenceAndKeepsTheFolder)
{
    // A display of the test's own, ended 3 s into an 8 s take.
    TestHome home;
    OwnXServer display(QStringLiteral("640x480x24"));
    ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    process.setProcessEnvironment(environment);
    const QString folder = startRecording(process, { "--seconds", "8" });
    const auto live = Clock::now();
    ASSERT_FALSE(folder.isEmpty());
    atMomentOfTake(live, 3.0);
    const double endedAt = std::chrono::duration<double>(Clock::now() - live).count();
    display.kill();
    ASSERT_TRUE(process.waitForFinished(60000));
    const double exitedAt = std::chrono::duration<double>(Clock::now() - live).count();
    const std::string err = process.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();

    EXPECT_EQ(process.exitCode(), 1) << err;
    const std::regex told(
        R"(norvella-dev: The display went away ([0-9.]+) s into the recording; what was recorded until then is in (.+)\.\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, told)) << err;
    // The tool tells the display went away only once it went, and before it
    // ends; a busy machine holds the telling up (the capture's thread waits
    // for a processor), by as long as it likes. Both moments are measured
    // from when this test read that the take went live, a moment after it
    // did: up to that much later, and to a tenth of a second.
    const double toldAt = std::stod(match[1]);
    EXPECT_GE(toldAt, endedAt - 0.05);
    EXPECT_LE(toldAt, exitedAt + kLiveReadLate);
    EXPECT_EQ(QString::fromStdString(match[2]), folder);
    EXPECT_EQ(out, folder) << "the folder is handed over";
    // Qt's own line about its connection may come first; the tool's is the last word.
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), match[0].str().substr(0, match[0].length())) << err;

    const double screenSeconds = stemSeconds(folder, "screen.mov");
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    // The stems run from going live to the moment told.
    EXPECT_NEAR(screenSeconds, toldAt, 0.1);
    EXPECT_NEAR(micSeconds, screenSeconds, 0.1);
    const Json manifest = readManifestFile(folder.toStdString());
    EXPECT_NEAR(manifest["duration_seconds"].get<double>(), screenSeconds, 0.1);
    std::printf(
        "display ended at %.2f s, told at %.1f s, the tool ended by %.2f s; screen.mov %.3f s, mic.m4a %.3f s\n",
        endedAt, toldAt, exitedAt, screenSeconds, micSeconds);
    printSaid(err);
}
