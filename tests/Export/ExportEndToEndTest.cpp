// Whole exports of a small synthetic session: a screen stem whose frames spell
// their own number in colour, two tone stems, clicks and keystrokes in
// "session.json", and a cut, a 2x speed range and volume keyframes in
// "edits.json". The files are checked with ffprobe and by decoding: which
// source frame each exported frame shows, the audio envelope, where the
// click and key sounds start; and runs that are cancelled or fail leave the
// previous file in place.
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Export/EffectsExporter.h"
#include "ExportTestSupport.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/System/Clock.h"
#include "Support/LogCapture.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"

namespace {

namespace fs = std::filesystem;
constexpr double kFps = 30;
constexpr int kRate = 48000;

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}
std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ExportRun {
    std::expected<double, ExportRunError> result = std::unexpected(ExportRunError(ExportError::cancelled()));
    std::vector<float> progress;
};

// Runs an export off the main thread while the main thread delivers progress;
// `whileRunning` is polled on the main thread.
ExportRun runExport(EffectsExporter& exporter, const fs::path& destination, const ExportSettings& settings,
    const std::function<void(const std::vector<float>&)>& whileRunning = {})
{
    ExportRun run;
    std::atomic<bool> done { false };
    // A pump of a cancelled run may still post progress after exportTo() has
    // returned, until the exporter goes: that lands here, never in a gone `run`.
    auto progress = std::make_shared<std::vector<float>>();
    std::thread worker([&] {
        run.result = exporter.exportTo(destination, settings, [progress](float p) { progress->push_back(p); });
        done = true;
    });
    processEventsUntil(
        [&] {
            if (whileRunning)
                whileRunning(*progress);
            return done.load();
        },
        120000);
    worker.join();
    EXPECT_TRUE(processEventsUntilIdle()); // progress posted just before the end
    run.progress = *progress;
    return run;
}

std::vector<PixelBuffer> decodeFrames(const fs::path& path)
{
    std::vector<PixelBuffer> frames;
    auto asset = MediaAsset::open(path.string());
    if (!asset)
        return frames;
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    while (auto frame = (*reader)->nextVideoFrame())
        frames.push_back(frame->image.clone());
    return frames;
}

double rmsBetween(const std::vector<float>& stereo, double from, double to)
{
    const auto a = std::size_t(from * kRate), b = std::size_t(to * kRate);
    return fixtures::rms(stereo.data() + a * 2, std::int64_t(b - a));
}

// The first time after `from` at which the first channel exceeds `level`.
double onsetAfter(const std::vector<float>& stereo, double from, double to, float level = 0.05f)
{
    for (auto i = std::size_t(from * kRate); i < std::size_t(to * kRate) && i * 2 < stereo.size(); ++i)
        if (std::abs(stereo[i * 2]) > level)
            return double(i) / kRate;
    return -1;
}

class ExportEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const fs::path folder = sessionFolder();
        fs::create_directories(folder);
        ASSERT_EQ(fixtures::writeIndexedMovie((folder / "screen.mov").string(), 240, 160, kFps, 180), "");
        ASSERT_EQ(fixtures::writeSine((folder / "system_audio.m4a").string(), 6, 440, 0.5), "");
        // The microphone is noise: AAC spends its whole bit rate only on
        // content that needs it.
        ASSERT_EQ(fixtures::writeTone((folder / "mic.m4a").string(), 6,
                      [](double t) {
                          std::uint32_t x = std::uint32_t(t * 48000) * 2654435761u;
                          x ^= x >> 13;
                          x *= 0x5bd1e995u;
                          x ^= x >> 15;
                          return 0.4 * (double(x) / 4294967295.0 * 2 - 1);
                      }),
            "");
        // Clicks at 1.8 s, 2.5 s (cut away) and 3.4 s; a key at 3.1 s.
        writeText(folder / "session.json", R"({
  "duration_seconds": 6,
  "sources": {"screen": {"enabled": true, "width": 240, "height": 160},
              "system_audio": {"enabled": true}, "mic": {"enabled": true}},
  "cursor_events": [
    {"type": "move", "t": 0.2, "x": 10, "y": 10},
    {"type": "click", "t": 1.8, "x": 100, "y": 80, "button": "left"},
    {"type": "click", "t": 2.5, "x": 100, "y": 80, "button": "left"},
    {"type": "click", "t": 3.4, "x": 100, "y": 80, "button": "left"}],
  "keystroke_events": [
    {"id": "7D1B4C44-3F0A-4A53-9C67-2E3E1A0B9F11", "t": 3.1, "keyCode": 0, "keyType": "key",
     "displayString": "A", "velocity": 0.5}]
})");
        // Kept: 0-2 s and 3-6 s (the timeline is 5 s); source 4-5.5 s plays
        // at 2x (the video is 4.25 s). System audio fades out over 0.5-1.5 s
        // and in again over source 4-5 s (played 3.0-3.5 s).
        EditState edits = EditState::defaultState(6);
        edits.regions = { TimeRegion { Uuid::random(), 0, 2 }, TimeRegion { Uuid::random(), 3, 6 } };
        edits.speedRanges = std::vector { SpeedRange { Uuid::random(), 4, 5.5, 2.0, true } };
        edits.volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> { { TrackID::systemAudio,
            { { Uuid::random(), 0.5, 1.0f, std::nullopt }, { Uuid::random(), 1.5, 0.0f, std::nullopt },
                { Uuid::random(), 4.0, 0.0f, std::nullopt }, { Uuid::random(), 5.0, 1.0f, std::nullopt } } } };
        edits.soundPackId = 11;
        ASSERT_TRUE(SessionLoader::saveEditState(edits, folder));

        const fs::path plain = plainFolder();
        fs::create_directories(plain);
        ASSERT_EQ(fixtures::writeIndexedMovie((plain / "screen.mov").string(), 240, 160, kFps, 45), "");
        writeText(plain / "session.json",
            R"({"duration_seconds": 1.5, "sources": {"screen": {"enabled": true, "width": 240, "height": 160}}})");
    }
    static void TearDownTestSuite() { delete s_dir; }
    static fs::path sessionFolder() { return fs::path(s_dir->path().toStdString()) / "session"; }
    static fs::path plainFolder() { return fs::path(s_dir->path().toStdString()) / "plain"; }

    void SetUp() override
    {
        // The keystroke pack: one short 2 kHz "key" burst.
        exporttest::writeWav(EffectsExporter::keystrokeSoundPackFolder(11) / "key.wav", 44100, 1, 44100 / 25,
            [](std::int64_t i) { return 0.6 * std::sin(2 * M_PI * 2000 * double(i) / 44100); });
    }

    static SessionInfo load(const fs::path& folder)
    {
        auto loaded = SessionLoader().loadSession(folder);
        EXPECT_TRUE(loaded);
        return loaded ? loaded->sessionInfo : SessionInfo {};
    }
    static ExportSettings settings()
    {
        ExportSettings s;
        s.resolution = ExportResolution::native;
        s.frameRate = ExportFrameRate::fps30;
        s.quality = ExportQuality::high;
        s.includeClickSounds = true;
        s.includeKeystrokeSounds = true;
        s.micVolume = 0; // the system audio alone carries the envelope
        return s;
    }
    fs::path output(const char* name) const { return fs::path(m_out.path().toStdString()) / name; }
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_out.path().toStdString()))
            if (entry.path().filename().string().starts_with("."))
                names.push_back(entry.path().filename().string());
        return names;
    }

    static QTemporaryDir* s_dir;
    TestHome m_home;
    QTemporaryDir m_out;
};
QTemporaryDir* ExportEndToEndTest::s_dir = nullptr;

} // namespace

TEST_F(ExportEndToEndTest, EditedSessionBecomesAFile)
{
    EffectsExporter exporter(load(sessionFolder()), Clock::system(), {}, exporttest::copyCompositor());
    const fs::path out = output("out.mp4");
    writeText(out, "an earlier export");
    LogCapture log;
    const ExportRun run = runExport(exporter, out, settings());
    ASSERT_TRUE(run.result) << run.result.error().localizedDescription();
    // 4.15 s at 30 fps is 124.5 frames: 125 are read, and 125 were expected.
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("Export complete:")).value(0).section(QLatin1Char('('), 0, 0).toStdString(),
        "digital.zarne.norvella.Export: Export complete: 125/125 frames ");

    // 4.25 s of video, read to 0.1 s before the end at 30 fps.
    const exporttest::ProbeResult p = exporttest::probe(out);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.videoProfile, "High");
    EXPECT_EQ(p.pixelFormat, "yuv420p");
    EXPECT_EQ(p.width, 240);
    EXPECT_EQ(p.height, 160);
    EXPECT_DOUBLE_EQ(p.frameRate, 30);
    EXPECT_EQ(p.frameCount, 125);
    EXPECT_TRUE(p.hasAudio);
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.sampleRate, 48000);
    EXPECT_EQ(p.channels, 2);
    EXPECT_TRUE(leftovers().empty());

    // Progress: per frame below 1, then exactly one 1.0 at the end.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), 1.0f);
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), 1.0f), 1);
    EXPECT_EQ(run.progress.size(), 126u);
    for (std::size_t i = 0; i + 1 < run.progress.size(); ++i)
        EXPECT_LE(run.progress[i], 0.99f);

    // Which source frame each exported frame shows: the cut skips source
    // 2-3 s, the speed range plays source 4-5.5 s in 0.75 s.
    const std::vector<PixelBuffer> frames = decodeFrames(out);
    ASSERT_EQ(frames.size(), 125u);
    for (int k = 0; k < 125; ++k) {
        const double t = k / kFps;
        const double source = t < 2 ? t : t < 3 ? t + 1 : t < 3.75 ? 4 + 2 * (t - 3) : 5.5 + (t - 3.75);
        EXPECT_EQ(fixtures::indexAtCentre(frames[k]), int(std::floor(source * kFps + 1e-6))) << "frame " << k;
    }

    // The audio: full, fading, silent, back (at 2x, pitch kept).
    int rate = 0, channels = 0;
    const std::vector<float> audio = exporttest::readAllAudio(out, &rate, &channels);
    ASSERT_EQ(rate, kRate);
    ASSERT_EQ(channels, 2);
    const double full = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(rmsBetween(audio, 0.1, 0.4), full, 0.05);
    EXPECT_NEAR(rmsBetween(audio, 0.95, 1.05), full / 2, 0.04);
    EXPECT_LT(rmsBetween(audio, 1.55, 1.75), 0.01);
    EXPECT_NEAR(rmsBetween(audio, 3.6, 3.85), full, 0.05);
    EXPECT_NEAR(fixtures::frequency(audio.data() + std::size_t(3.6 * kRate) * 2, kRate / 4, kRate), 440, 10);

    // Clicks at 1.8 s and 2.4 s (source 3.4 s), the key at 2.1 s (source
    // 3.1 s); the click at source 2.5 s was cut.
    EXPECT_NEAR(onsetAfter(audio, 1.7, 1.95), 1.8, 0.012);
    EXPECT_NEAR(onsetAfter(audio, 1.95, 2.2), 2.1, 0.012);
    EXPECT_NEAR(onsetAfter(audio, 2.2, 2.9), 2.4, 0.012);
    EXPECT_LT(rmsBetween(audio, 2.5, 2.9), 0.01);
}

TEST_F(ExportEndToEndTest, GlobalSpeedAndVideoOnly)
{
    // Twice as fast, from the settings (the edit document sets no speed).
    ExportSettings s = settings();
    s.playbackSpeed = 2.0;
    s.micVolume = 1; // noise: the encoder's bit rate is used
    EffectsExporter fast(load(sessionFolder()), Clock::system(), {}, exporttest::copyCompositor());
    const fs::path out = output("fast.mp4");
    const ExportRun run = runExport(fast, out, s);
    ASSERT_TRUE(run.result) << run.result.error().localizedDescription();
    const std::vector<PixelBuffer> frames = decodeFrames(out);
    ASSERT_EQ(frames.size(), 61u); // 2.125 s, less 0.1 s, at 30 fps
    EXPECT_EQ(fixtures::indexAtCentre(frames[15]), 30); // played 0.5 s: source 1 s
    EXPECT_EQ(fixtures::indexAtCentre(frames[30]), 90); // played 1 s: timeline 2 s, source 3 s
    EXPECT_EQ(fixtures::indexAtCentre(frames[51]), 144); // played 1.7 s: timeline 3.4, source 4.8
    const exporttest::ProbeResult fastProbe = exporttest::probe(out);
    EXPECT_NEAR(double(fastProbe.audioBitRate), 192000, 20000);

    // No audio stems: a file with video only.
    EffectsExporter plain(load(plainFolder()), Clock::system(), {}, exporttest::copyCompositor());
    const fs::path silent = output("silent.mp4");
    const ExportRun plainRun = runExport(plain, silent, settings());
    ASSERT_TRUE(plainRun.result) << plainRun.result.error().localizedDescription();
    const exporttest::ProbeResult p = exporttest::probe(silent);
    EXPECT_FALSE(p.hasAudio);
    EXPECT_EQ(p.frameCount, 42);
}

// A stem that is there but cannot be opened is left out like a missing one:
// the rest of the session still exports.
TEST_F(ExportEndToEndTest, BrokenStemsAreLeftOutOfTheExport)
{
    const fs::path folder = fs::path(m_out.path().toStdString()) / "broken";
    fs::create_directories(folder);
    fs::copy_file(plainFolder() / "screen.mov", folder / "screen.mov");
    ASSERT_EQ(fixtures::writeSine((folder / "system_audio.m4a").string(), 1.5, 440, 0.5), "");
    writeText(folder / "session.json",
        R"({"duration_seconds": 1.5, "sources": {"screen": {"enabled": true, "width": 240, "height": 160},
            "system_audio": {"enabled": true}, "mic": {"enabled": true}, "camera": {"enabled": true}}})");
    writeText(folder / "camera.mov", "<html>not a movie</html>");
    // Empty, and cut off inside its header.
    for (const std::string& micBytes : { std::string(), readText(folder / "system_audio.m4a").substr(0, 40) }) {
        SCOPED_TRACE("mic.m4a of " + std::to_string(micBytes.size()) + " bytes");
        std::ofstream(folder / "mic.m4a", std::ios::binary) << micBytes;
        EffectsExporter exporter(load(folder), Clock::system(), {}, exporttest::copyCompositor());
        const fs::path out = output("broken.mp4");
        const ExportRun run = runExport(exporter, out, settings());
        ASSERT_TRUE(run.result) << run.result.error().localizedDescription();
        const exporttest::ProbeResult p = exporttest::probe(out);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.frameCount, 42);
        EXPECT_TRUE(p.hasAudio) << "the system audio is still there";
    }
}

TEST_F(ExportEndToEndTest, CancelHalfWayKeepsTheOldFile)
{
    auto control = std::make_shared<exporttest::CopyCompositorControl>();
    control->delayMs = 25;
    EffectsExporter exporter(load(sessionFolder()), Clock::system(), {}, exporttest::copyCompositor(control));
    const fs::path out = output("out.mp4");
    writeText(out, "an earlier export");
    std::optional<int> renderedAtCancel;
    const ExportRun run = runExport(exporter, out, settings(), [&](const std::vector<float>& progress) {
        if (!renderedAtCancel && !progress.empty() && progress.back() >= 0.5f) {
            renderedAtCancel = control->rendered.load();
            exporter.cancel();
        }
    });
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().localizedDescription(), "Export was cancelled");
    // It stops within the frames already on their way (a second of this
    // compositor's work at most), not at the end of the session.
    ASSERT_TRUE(renderedAtCancel);
    EXPECT_LE(control->rendered.load() - *renderedAtCancel, 40);
    EXPECT_TRUE(exporter.isCancelled());
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), 1.0f), 0);
    EXPECT_EQ(readText(out), "an earlier export");
    EXPECT_TRUE(leftovers().empty());

    // Cancelled while it is still setting up (before its reader and writer
    // exist): it ends at its next step, nothing written.
    EffectsExporter early(load(sessionFolder()), Clock::system(), {}, exporttest::copyCompositor());
    std::atomic<bool> started { false };
    std::thread canceller([&] {
        while (!started)
            std::this_thread::yield();
        // The run clears the flag as it starts: keep cancelling until it ends.
        while (started) {
            early.cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    started = true;
    const ExportRun second = runExport(early, out, settings());
    started = false;
    canceller.join();
    EXPECT_TRUE(early.currentWriter() == nullptr || second.progress.size() < 60);
    ASSERT_FALSE(second.result);
    EXPECT_TRUE(second.result.error().isCancelled());
    EXPECT_EQ(readText(out), "an earlier export");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ExportEndToEndTest, FailuresLeaveTheOldFile)
{
    // The compositor fails half way: the reader fails, so does the export.
    auto control = std::make_shared<exporttest::CopyCompositorControl>();
    control->failFromFrame = 60;
    EffectsExporter exporter(load(sessionFolder()), Clock::system(), {}, exporttest::copyCompositor(control));
    const fs::path out = output("out.mp4");
    writeText(out, "an earlier export");
    const ExportRun run = runExport(exporter, out, settings());
    ASSERT_FALSE(run.result);
    ASSERT_TRUE(run.result.error().exportError());
    EXPECT_TRUE(run.result.error().localizedDescription().starts_with("Export failed: Reader failed: "))
        << run.result.error().localizedDescription();
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), 1.0f), 0);
    EXPECT_EQ(readText(out), "an earlier export");
    EXPECT_TRUE(leftovers().empty());

    // A destination that is a folder fails at once, with the file system's error.
    fs::create_directories(output("folder.mp4"));
    EffectsExporter second(load(sessionFolder()), Clock::system(), {}, exporttest::copyCompositor());
    const ExportRun refused = runExport(second, output("folder.mp4"), settings());
    ASSERT_FALSE(refused.result);
    EXPECT_FALSE(refused.result.error().exportError());
    EXPECT_TRUE(refused.progress.empty());

    // A session without a screen has no video to export.
    SessionInfo noScreen = load(plainFolder());
    noScreen.hasScreen = false;
    EffectsExporter third(noScreen, Clock::system(), {}, exporttest::copyCompositor());
    const ExportRun none = runExport(third, output("none.mp4"), settings());
    ASSERT_FALSE(none.result);
    EXPECT_EQ(none.result.error().localizedDescription(), "No video file found to export");
}

TEST_F(ExportEndToEndTest, RendersWithItsOwnSettings)
{
    // The editor's live settings are taken once at the start; its selection
    // and later edits never reach the export, and no edit overlay is drawn.
    auto editor = std::make_shared<ZoomClickCompositorConfig>();
    {
        auto fields = editor->lock();
        fields->showCursor = false;
        fields->cursorScale = 3.0;
        fields->selectedAnnotationId = Uuid::random();
        fields->selectedZoomRangeId = Uuid::random();
    }
    auto control = std::make_shared<exporttest::CopyCompositorControl>();
    control->delayMs = 5;
    EffectsExporter exporter(load(plainFolder()), Clock::system(), editor, exporttest::copyCompositor(control));
    bool edited = false;
    const ExportRun run = runExport(exporter, output("own.mp4"), settings(), [&](const std::vector<float>& progress) {
        if (!edited && !progress.empty()) {
            editor->lock()->cursorScale = 9.0;
            edited = true;
        }
    });
    ASSERT_TRUE(run.result) << run.result.error().localizedDescription();
    EXPECT_TRUE(edited);
    EXPECT_TRUE(control->sawHiddenCursor);
    EXPECT_EQ(control->lastCursorScale.load(), 3.0);
    EXPECT_FALSE(control->sawSelection);
    EXPECT_FALSE(control->sawEditOverlays);
}
