// The preview's click and key sounds for real: norvella-dev play plays a
// silent session through the editor's player to the default PulseAudio sink
// (a null sink), with a generated click pack and keystroke pack in the test
// home, while parec records the sink's monitor. Every click and every enabled
// key press gives one onset, spaced as the events are.
#include <cmath>
#include <fstream>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "Model/EditStateEncoding.h"
#include "Support/TestHome.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

bool sh(const std::string& command)
{
    QProcess process;
    process.start(QStringLiteral("sh"), { QStringLiteral("-c"), QString::fromStdString(command) });
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Onset times (seconds) of mono s16 samples: the first sample above
// `threshold` after at least 150 ms below it.
std::vector<double> onsets(const QByteArray& raw, double threshold)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(raw.constData());
    const std::size_t count = std::size_t(raw.size()) / sizeof(std::int16_t);
    std::vector<double> found;
    std::size_t quiet = kRate; // the recording starts in silence
    for (std::size_t i = 0; i < count; ++i) {
        if (std::abs(samples[i] / 32768.0) > threshold) {
            if (quiet >= std::size_t(0.15 * kRate))
                found.push_back(double(i) / kRate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

TEST(PreviewSoundsAudioTest, EveryClickAndEnabledKeyPressSoundsOnceSpacedAsTheEvents)
{
    TestHome home;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path data = fs::path(home.path().toStdString()) / ".local/share/Norvella";
    fs::create_directories(data / "sound-packs/3");
    fs::create_directories(data / "click-sound-packs/7");
    // Short bursts: 20 ms at half level.
    exporttest::writeLevelWav(data / "sound-packs/3/key.wav", 44100, 1, 0.02, 0.5);
    exporttest::writeLevelWav(data / "click-sound-packs/7/click.wav", 44100, 1, 0.02, 0.5);

    const fs::path session = fs::path(dir.path().toStdString()) / "session";
    fs::create_directories(session);
    ASSERT_TRUE(sh("cd '" + session.string()
        + "' && ffmpeg -loglevel error -f lavfi -i color=c=black:size=160x120:rate=30:duration=6 "
          "-c:v libx264 -pix_fmt yuv420p screen.mov"));
    // Clicks at 1.0 and 2.0 s; key presses at 1.5, 2.5 and 3.0 s, and a
    // disabled one at 3.5 s.
    std::ofstream(session / "session.json")
        << R"({"version": 1, "duration_seconds": 6, "sources": {"screen": {"enabled": true, "file": "screen.mov",)"
           R"( "width": 160, "height": 120}, "system_audio": {"enabled": false}, "mic": {"enabled": false},)"
           R"( "camera": {"enabled": false}}, "cursor_events": [{"type": "click", "t": 1.0, "x": 1, "y": 1},)"
           R"( {"type": "click", "t": 2.0, "x": 1, "y": 1}], "keystroke_events": [], "camera_pip_events": []})";
    EditState edits;
    edits.regions = { TimeRegion { Uuid::random(), 0, 6 } };
    edits.zoomRanges = std::vector<ZoomRange> {};
    edits.soundPackId = 3;
    edits.clickSoundPackId = 7;
    edits.keystrokeSoundsEnabled = true;
    edits.keystrokeVolume = 1.0f;
    edits.keystrokeVelocitySensitivity = 0.0f;
    std::vector<KeystrokeEvent> keys;
    for (double t : { 1.5, 2.5, 3.0, 3.5 }) {
        KeystrokeEvent key;
        key.sourceTime = t;
        key.keyType = "key";
        key.displayString = "A";
        key.enabled = t != 3.5;
        keys.push_back(key);
    }
    edits.keystrokeEvents = keys;
    std::ofstream(session / "edits.json") << *encodeEditState(edits);

    // Silence played throughout keeps the null sink running: while nothing
    // plays into it its monitor delivers no samples, and the recording's
    // times would skip the quiet stretches.
    QProcess silence;
    silence.setStandardInputFile(QStringLiteral("/dev/zero"));
    silence.start(QStringLiteral("pacat"),
        { QStringLiteral("-d"), QStringLiteral("nsink"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10") });
    ASSERT_TRUE(silence.waitForStarted(60000));

    QProcess recorder;
    const QString recording = QString::fromStdString((session / "monitor.raw").string());
    recorder.setStandardOutputFile(recording); // written while the test waits for the player
    recorder.start(QStringLiteral("parec"),
        { QStringLiteral("-d"), QStringLiteral("nsink.monitor"), QStringLiteral("--raw"),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
            QStringLiteral("--latency-msec=10") });
    ASSERT_TRUE(recorder.waitForStarted(60000)) << "parec (a PulseAudio daemon with the null sink is needed)";

    // The player starts once the monitor's samples arrive.
    const auto recorded = [&] { return QFileInfo(recording).size(); };
    ASSERT_TRUE(processEventsUntil([&] { return recorded() > qint64(0.2 * kRate) * 2; }, 60000));

    QProcess play;
    play.start(QStringLiteral(NORVELLA_DEV_PATH),
        { QStringLiteral("play"), QString::fromStdString(session.string()), QStringLiteral("--seconds"),
            QStringLiteral("4.2"), QStringLiteral("--click-indicators") });
    ASSERT_TRUE(play.waitForFinished(60000));
    EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
    // The monitor delivers a little behind the sink: record on until the
    // samples reach past the last event.
    QFile partial(recording);
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    processEventsUntil(
        [&] {
            partial.seek(0);
            return onsets(partial.readAll(), 0.1).size() >= 5;
        },
        10000);
    recorder.terminate();
    recorder.waitForFinished(5000);
    silence.terminate();
    silence.waitForFinished(5000);
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    ASSERT_GT(raw.size(), 0);

    const std::vector<double> found = onsets(raw, 0.1);
    const std::vector<double> expected = { 1.0, 1.5, 2.0, 2.5, 3.0 };
    std::string times;
    for (double t : found)
        times += std::to_string(t) + " ";
    ASSERT_EQ(found.size(), expected.size()) << "one onset per click and enabled key press: " << times;
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_NEAR(found[i] - found[i - 1], expected[i] - expected[i - 1], 0.06) << "gap " << i;
}

} // namespace
