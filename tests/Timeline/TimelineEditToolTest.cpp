// The player's edits end to end on sessions made with sox and ffmpeg, through
// norvella-dev: the waveform levels of a stem, a speed range shortening the
// export, volume keyframes making the exported microphone quieter, and an
// added annotation and an edited subtitle text in the rendered frames.
#include <cmath>
#include <fstream>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Model/EditStateEncoding.h"
#include "Model/JsonSupport.h"
#include "Support/DecodedAudio.h"
#include "Support/TestHome.h"

namespace fs = std::filesystem;

namespace {

// The default exit code of -1 stands for a run that did not finish, so a timed-out tool fails the
// checks for 0 with empty output.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs a program to its end and collects its output, blocking the test meanwhile. A program that
// cannot be started, runs past the limit or crashes gives -1 instead of a code of its own.
ToolRun run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // The limit is four minutes, in milliseconds. The call also returns false when the program did
    // not start, and leaving here destroys the QProcess, which kills a child still running.
    if (!process.waitForFinished(240000))
        return {};
    // exitCode() means nothing after a crash, so the exit status is asked first.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString() };
}

ToolRun dev(const QStringList& args)
{
    return run(QStringLiteral(NORVELLA_DEV_PATH), args);
}

// Asks ffprobe for the container's duration in seconds. The csv=p=0 form prints the bare number,
// which std::stod reads up to the line end. A failed probe gives -1, which cannot bring the
// difference of two durations near the 1.5 s expected below.
double probedDuration(const fs::path& file)
{
    const ToolRun probe = run(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
            QString::fromStdString(file.string()) });
    return probe.exitCode == 0 ? std::stod(probe.out) : -1;
}

// A 20 s session: a small screen stem and the given audio stems (sox
// effects after "synth"), "edits.json" keeping `regions`.
class EditToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Builds the session's files in a folder of that name and returns its path. The screen is made
    // from `screenSource` as it stands at the call, so a test that wants another picture sets it
    // first. Without regions no "edits.json" is written.
    fs::path make(const std::string& name, bool systemAudio, bool mic, std::vector<TimeRegion> regions = {})
    {
        const fs::path folder = fs::path(dir.path().toStdString()) / name;
        fs::create_directories(folder);
        // A failing command is reported with its text but does not stop make(), so later failures
        // may merely follow from the first one.
        const auto sh = [&](const std::string& command) {
            EXPECT_EQ(run(QStringLiteral("sh"), { QStringLiteral("-c"), QString::fromStdString(command) }).exitCode, 0)
                << command;
        };
        const std::string at = "cd '" + folder.string() + "' && ";
        sh(at + "ffmpeg -loglevel error -f lavfi -i " + screenSource
            + " -c:v libx264 "
              "-pix_fmt yuv420p screen.mov");
        // 10 s of silence, then 10 s of a tone at -6 dBFS.
        if (systemAudio)
            sh(at
                + "sox -n -r 48000 -c 2 a.wav trim 0 10 && sox -n -r 48000 -c 2 b.wav synth 10 sine 440 vol 0.5 "
                  "&& sox a.wav b.wav s.wav && ffmpeg -loglevel error -i s.wav -c:a aac system_audio.m4a");
        // A steady tone for 20 s.
        if (mic)
            sh(at
                + "sox -n -r 48000 -c 1 m.wav synth 20 sine 330 vol 0.5 && ffmpeg -loglevel error -i m.wav "
                  "-c:a aac mic.m4a");
        // Both audio stems are named even when they are off; the "enabled" flags alone follow the
        // arguments. The 20 s here has to match the length of the generated stems.
        std::ofstream(folder / "session.json")
            << R"({"version": 1, "duration_seconds": 20, "sources": {"screen": {"enabled": true, "file": "screen.mov", )"
               R"("width": 320, "height": 240}, "system_audio": {"enabled": )"
            << (systemAudio ? "true" : "false") << R"(, "file": "system_audio.m4a"}, "mic": {"enabled": )"
            << (mic ? "true" : "false")
            << R"(, "file": "mic.m4a"}, "camera": {"enabled": false}}, "cursor_events": [], "keystroke_events": [], )"
               R"("camera_pip_events": []})";
        if (!regions.empty()) {
            EditState edits;
            edits.regions = std::move(regions);
            std::ofstream(folder / "edits.json") << *encodeEditState(edits);
        }
        return folder;
    }

    TestHome home;
    QTemporaryDir dir;
    // The lavfi input of the screen stem. Tests that count pixels replace it with a plain dark
    // grey, since the coloured test pattern could hold the very colours they look for.
    std::string screenSource = "testsrc=size=320x240:rate=30:duration=20";
};

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

TEST_F(EditToolTest, WaveformOfSilenceThenATone)
{
    // Keeps only the second half of the source, so the timeline holds the tone and none of the
    // silence.
    const fs::path session = make("waveform", true, false, { TimeRegion { Uuid::random(), 10, 20 } });
    const ToolRun out = dev({ QStringLiteral("waveform"), q(session) });
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const Json levels = Json::parse(out.out);
    EXPECT_TRUE(levels["mic"].is_null());
    const std::vector<float> source = levels["system_audio"]["source"].get<std::vector<float>>();
    const std::vector<float> timeline = levels["system_audio"]["timeline"].get<std::vector<float>>();
    // With 500 to 999 bins over 20 s, a bin covers between 40 and about 20 ms.
    ASSERT_GE(source.size(), 500u);
    ASSERT_LE(source.size(), 999u);
    float largest = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_TRUE(std::isfinite(source[i]));
        // The left side is the time at which bin i ends. With 500 bins, bin 246 ends at 9.88 s and
        // is checked, bin 247 ends at 9.92 s and is not. The last 0.1 s before the tone is left
        // out because AAC can spread its onset a little into the silence.
        if ((double(i) + 1) / double(source.size()) * 20 <= 9.9) {
            EXPECT_EQ(source[i], 0.0f) << "bin " << i;
        }
        largest = std::max(largest, source[i]);
    }
    // The tone has half of full scale and still reads 1, so the levels are relative to the loudest
    // one.
    EXPECT_EQ(largest, 1.0f);
    // Half of the source is kept, so half the bins are expected; the tolerance of one covers an
    // odd count.
    EXPECT_NEAR(double(timeline.size()), source.size() / 2.0, 1);
    for (float level : timeline)
        EXPECT_GT(level, 0.9f);
}

TEST_F(EditToolTest, ASpeedRangeShortensTheExport)
{
    const fs::path session = make("speed", true, false);
    const fs::path before = session / "before.mp4";
    const fs::path after = session / "after.mp4";
    // This export has to come before the edit: the edit is stored in the session, and later
    // exports take it in.
    ToolRun exported = dev({ QStringLiteral("export"), q(session), q(before) });
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const ToolRun edited = dev({ QStringLiteral("edit"), q(session), QStringLiteral("addSpeedRange"),
        QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("2") });
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    exported = dev({ QStringLiteral("export"), q(session), q(after) });
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Three seconds at double speed last 1.5 s. Comparing two exports instead of one with 18.5 s
    // cancels any constant padding, and 0.05 s is one and a half frames at 30 per second.
    EXPECT_NEAR(probedDuration(before) - probedDuration(after), 1.5, 0.05);
}

TEST_F(EditToolTest, VolumeKeyframesMakeTheExportedMicrophoneQuieter)
{
    const fs::path session = make("volume", false, true);
    // One run makes three edits, parted by "--". Indexes count from 0, so "#2" is the third
    // keyframe although two are added: adding the first to an empty track brings in another one.
    const ToolRun edited = dev({ QStringLiteral("edit"), q(session), QStringLiteral("addVolumeKeyframe"),
        QStringLiteral("mic"), QStringLiteral("4"), QStringLiteral("--"), QStringLiteral("addVolumeKeyframe"),
        QStringLiteral("mic"), QStringLiteral("5"), QStringLiteral("--"), QStringLiteral("setVolumeKeyframeVolume"),
        QStringLiteral("mic"), QStringLiteral("#2"), QStringLiteral("0.5") });
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    const fs::path out = session / "out.mp4";
    const ToolRun exported = dev({ QStringLiteral("export"), q(session), q(out) });
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const DecodedAudio audio = decodeAudio(out);
    ASSERT_GT(audio.sampleRate, 0);
    // The root mean square between two times in seconds. Samples are interleaved, so the time
    // becomes a whole frame first and is then multiplied by the channels. The end is clamped to
    // the decoded samples, and an empty window gives 0 instead of dividing by zero.
    const auto rms = [&](double from, double to) {
        double sum = 0;
        std::size_t n = 0;
        const auto first = std::size_t(from * audio.sampleRate) * std::size_t(audio.channels);
        const auto last
            = std::min(audio.samples.size(), std::size_t(to * audio.sampleRate) * std::size_t(audio.channels));
        for (std::size_t i = first; i < last; ++i, ++n)
            sum += double(audio.samples[i]) * audio.samples[i];
        return std::sqrt(sum / double(std::max<std::size_t>(n, 1)));
    };
    // The windows stay clear of the change between 4 and 5 s. A fall of 15 dB is a ratio of about
    // 5.6, while a plain factor of 0.5 would give 6 dB, so the volume is not applied as a linear
    // gain.
    const double quieterDb = 20 * std::log10(rms(1, 3.5) / rms(6, 15));
    EXPECT_NEAR(quieterDb, 15, 1);
}

// The pixels of `png` that `match` accepts.
int countPixels(const fs::path& png, const std::function<bool(QColor)>& match)
{
    // An image that could not be read is 0 by 0, so the count is 0 and the expectation below
    // reports the real cause.
    const QImage image(QString::fromStdString(png.string()));
    EXPECT_FALSE(image.isNull()) << png;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

TEST_F(EditToolTest, AnAddedAnnotationShowsInTheRenderedFramesOfItsSpan)
{
    screenSource = "color=c=0x303030:size=320x240:rate=30:duration=20";
    const fs::path session = make("annotation", false, false);
    // The rectangle is given as x, y, width and height in fractions of the frame: 0.3 of 320 x 240
    // is 96 x 72. It is shown from 10 s for 3 s, so 11 s lies inside its span and 13.5 s outside.
    const ToolRun edited = dev({ QStringLiteral("edit"), q(session), QStringLiteral("addAnnotation"),
        QStringLiteral("rectangle:0.1,0.1,0.3,0.3"), QStringLiteral("10"), QStringLiteral("3") });
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    // The default stroke is orange (255, 153, 0).
    const auto orange
        = [](QColor c) { return std::abs(c.red() - 255) < 40 && std::abs(c.green() - 153) < 40 && c.blue() < 60; };
    for (const auto& [at, shown] : { std::pair { "11", true }, { "13.5", false } }) {
        SCOPED_TRACE(at);
        const fs::path png = session / (std::string(at) + ".png");
        const ToolRun rendered = dev({ QStringLiteral("render"), q(session), QString::fromLatin1(at), q(png) });
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        // An outline one pixel wide would have about 2 x (96 + 72) = 336 pixels; asking for 200
        // leaves room for blended edges.
        const int outline = countPixels(png, orange);
        if (shown)
            EXPECT_GT(outline, 200) << "the outline of a 96 x 72 rectangle";
        else
            EXPECT_EQ(outline, 0);
    }
}

TEST_F(EditToolTest, AnEditedSubtitleTextShowsInTheRenderedFrame)
{
    screenSource = "color=c=0x303030:size=320x240:rate=30:duration=20";
    const fs::path session = make("subtitle", false, false, { TimeRegion { Uuid::random(), 0, 20 } });
    {
        // Replaces the "edits.json" that make() wrote. The single region keeps the whole source,
        // so source and timeline times agree and the frame at 5 s falls into the subtitle's 4 to 8
        // s.
        EditState edits;
        edits.regions = { TimeRegion { Uuid::random(), 0, 20 } };
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = 4;
        subtitle.sourceEnd = 8;
        subtitle.text = "i";
        edits.subtitles = std::vector { subtitle };
        std::ofstream(session / "edits.json") << *encodeEditState(edits);
    }
    const auto white = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    // Both renders use the same time and background, so a difference in the count comes from the
    // text.
    const auto textPixels = [&](const char* name) {
        const fs::path png = session / name;
        const ToolRun rendered = dev({ QStringLiteral("render"), q(session), QStringLiteral("5"), q(png) });
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
        return countPixels(png, white);
    };
    const int before = textPixels("before.png");
    const ToolRun edited = dev({ QStringLiteral("edit"), q(session), QStringLiteral("updateSubtitleText"),
        QStringLiteral("#0"), QStringLiteral("WWWW WWWW") });
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    const int after = textPixels("after.png");
    EXPECT_GT(after, before + 100) << "eight wide letters in place of one narrow one";
}

} // namespace
