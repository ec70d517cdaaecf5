// End to end on the test display and sound server: "norvella-dev record"
// with echo cancellation on the sound server's sine source (which hands its
// sound over in blocks of two seconds) takes the sound the computer plays
// out of the microphone stem, and says in the session that it did; echo
// cancellation that cannot start is told, and the microphone recorded
// without it; a microphone that stops delivering for good is told, with
// when it stopped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include "ManifestFile.h"
#include "RecordE2ESupport.h"
#include "Support/DecodedAudio.h"
#include "Support/PactlModules.h"
#include "Support/PipeSource.h"
#include "Support/TestHome.h"

namespace {

// A client of the test sound server that ends the echo-cancelled
// microphone's capture stream the moment it shows: the one named
// "com.zarne.norvella.mic" while the far end's stream is open beside it
// (the plain microphone, of the same name, opens once the far end is gone).
// Polls every few milliseconds on its own thread until it has ended one or is
// destroyed.
class MicrophoneStreamKiller {
public:
    MicrophoneStreamKiller()
        : m_thread([this] { run(); })
    {
    }
    ~MicrophoneStreamKiller()
    {
        m_done = true;
        m_thread.join();
    }
    bool killed() const { return m_killed.load(); }

private:
    struct Streams {
        std::optional<uint32_t> microphone;
        bool farEnd = false;
        bool listed = false;
    };

    static bool await(pa_mainloop* loop, pa_operation* operation)
    {
        if (!operation)
            return false;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                break;
        pa_operation_unref(operation);
        return true;
    }

    void run()
    {
        pa_mainloop* loop = pa_mainloop_new();
        pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "stream killer");
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
            while (!m_done && pa_context_get_state(context) != PA_CONTEXT_READY
                && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                pa_mainloop_iterate(loop, 1, nullptr);
        }
        while (!m_done && !m_killed && pa_context_get_state(context) == PA_CONTEXT_READY) {
            Streams streams;
            const auto listed = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
                auto* found = static_cast<Streams*>(data);
                if (eol) {
                    found->listed = true;
                    return;
                }
                const std::string_view name = info->name ? info->name : "";
                if (name == "com.zarne.norvella.mic")
                    found->microphone = info->index;
                else if (name == "com.zarne.norvella.mic.farend")
                    found->farEnd = true;
            };
            if (!await(loop, pa_context_get_source_output_info_list(context, listed, &streams)))
                break;
            if (streams.microphone && streams.farEnd) {
                const auto done = [](pa_context*, int success, void* data) {
                    static_cast<std::atomic<bool>*>(data)->store(success != 0);
                };
                await(loop, pa_context_kill_source_output(context, *streams.microphone, done, &m_killed));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
    }

    std::atomic<bool> m_done = false;
    std::atomic<bool> m_killed = false;
    std::thread m_thread;
};

// Prints what the tool said after the stop.
void printSaid(const std::string& err)
{
    for (const QString& line : QString::fromStdString(err).split('\n'))
        if (line.startsWith("norvella-dev: ") && !line.contains("live, recording into"))
            std::printf("said: %s\n", qUtf8Printable(line));
}

} // namespace

TEST(RecordSourcesE2ETest, EchoCancellationTakesThePlayedToneOutOfTheSineSource)
{
    // The sine source is the microphone (a 1 kHz tone at half of full scale)
    // and the computer plays the same tone: to the canceller, all the
    // microphone hears is the echo of what is played.
    TestHome home;
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", "frequency=1000" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "6", "--echo-cancellation" });
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;

    const Json manifest = readManifestFile(folder.toStdString());
    EXPECT_EQ(manifest["sources"]["mic"].value("echo_cancellation", false), true) << err;
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    EXPECT_NEAR(micSeconds, lastPictureSeconds(folder, "screen.mov"), 0.05);
    // The last three seconds, once the canceller has converged.
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    constexpr double kSineAmplitude = 0.5;
    const double left = toneAmplitude(mic, 1000, micSeconds - 3.2, micSeconds - 0.2);
    const double removedDb = 20 * std::log10(kSineAmplitude / std::max(left, 1e-9));
    EXPECT_GE(removedDb, 25) << err;
    std::printf(
        "sine source, echo cancelled: the played tone is %.1f dB down in mic.m4a (%.3f s)\n", removedDb, micSeconds);
}

// The echo-cancelled microphone's stream is ended by the sound server as it
// starts (as when its device goes away): echo cancellation cannot run, the
// plain microphone records, and the person, the tool's output and the
// session say so.
TEST(RecordSourcesE2ETest, EchoCancellationThatCannotStartIsTold)
{
    TestHome home;
    PipeSource source("quiet");
    ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(source.makeDefault());
    // The source delivers nothing yet, so the start waits half a second for
    // the echo-cancelled microphone's first sound: its stream ends meanwhile.
    std::optional<MicrophoneStreamKiller> killer;
    killer.emplace();
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "3", "--echo-cancellation" });
    const bool killed = killer->killed();
    killer.reset();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(killed) << "the echo-cancelled microphone's stream was not seen";
    {
        PipeSourceFeeder feeder(source, { { PipeSourceFeeder::Kind::Tone, std::nullopt } });
        ASSERT_TRUE(process.waitForFinished(60000));
    }
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;

    EXPECT_NE(err.find("norvella-dev: Echo cancellation could not start; the microphone is recorded without it."),
        std::string::npos)
        << err;
    const Json mic = readManifestFile(folder.toStdString())["sources"]["mic"];
    EXPECT_TRUE(mic["enabled"].get<bool>());
    EXPECT_EQ(mic.value("echo_cancellation", true), false);
    // Recorded all the same, without it.
    // To the stop, where the screen's last picture is shown from (its
    // length may fall short of it; see lastPictureSeconds).
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    const double lastPicture = lastPictureSeconds(folder, "screen.mov");
    EXPECT_NEAR(micSeconds, lastPicture, 0.05);
    std::printf("mic.m4a %.3f s, the screen's last picture from %.3f s (screen.mov %.3f s)\n", micSeconds, lastPicture,
        stemSeconds(folder, "screen.mov"));
    const DecodedAudio recorded = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    EXPECT_GT(toneAmplitude(recorded, 1000, micSeconds - 1.5, micSeconds - 0.2), 0.2);
    printSaid(err);
}

TEST(RecordSourcesE2ETest, AMicrophoneThatStopsDeliveringIsToldWithWhenItStopped)
{
    // A pipe source fed with tone for three seconds from going live, then
    // nothing more: it stopped delivering for good.
    TestHome home;
    PipeSource source("dying");
    ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(source.makeDefault());
    QProcess process;
    const QString folder = startRecording(process, { "--seconds", "8" });
    ASSERT_FALSE(folder.isEmpty());
    {
        PipeSourceFeeder feeder(
            source, { { PipeSourceFeeder::Kind::Tone, 3.0 }, { PipeSourceFeeder::Kind::Dropout, std::nullopt } });
        ASSERT_TRUE(process.waitForFinished(60000));
    }
    const std::string err = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;

    // Said after the stop: the source, when it stopped and how long the
    // recording is; the stem is silent from there, as the tool says.
    const std::regex told(R"(microphone “[^”]+” stopped delivering sound at ([0-9.]+) s of ([0-9.]+) s)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(err, match, told)) << err;
    const double stoppedAt = std::stod(match[1]);
    const double length = std::stod(match[2]);
    const double micSeconds = stemSeconds(folder, "mic.m4a");
    EXPECT_NEAR(length, micSeconds, 0.1);
    const DecodedAudio mic = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    EXPECT_GT(toneAmplitude(mic, 1000, stoppedAt - 0.5, stoppedAt - 0.1), 0.2) << "tone just before " << stoppedAt;
    EXPECT_LT(toneAmplitude(mic, 1000, stoppedAt + 0.1, micSeconds), 0.01) << "silence after " << stoppedAt;
    // Three seconds were fed, from a moment after going live.
    EXPECT_GE(stoppedAt, 3.0 - 0.1);
    EXPECT_LT(stoppedAt, 5.0);
    std::printf("told: %s; mic.m4a %.3f s\n", match[0].str().c_str(), micSeconds);
    printSaid(err);
}
