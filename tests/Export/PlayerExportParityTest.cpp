// The preview and the export put picture and sound at the same times: a
// session whose screen flashes white and whose system audio beeps at the start
// of every source second, with a cut (source 2.5-3 s) so that the flashes
// after it move by half a second. The exported MP4 is decoded: every white
// frame has its beep within one frame. The timeline player plays the same
// session: every white frame it presents is at an exported flash time, and an
// exact seek to each exported flash shows it there and not a frame earlier.
//
// Both sides draw with the copying test compositor (the question is time, not
// styling); the preview player is silent, so its picture runs on the host
// clock (its sync with the sound is the A/V sync test's subject).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Export/EffectsExporter.h"
#include "ExportTestSupport.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Notifications.h"
#include "PlayerTestSupport.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"

namespace {

namespace fs = std::filesystem;
constexpr double kFps = 60;
constexpr double kFrame = 1 / kFps;
constexpr int kRate = 48000;

// The kept regions 0-2.5 s and 3-6 s: source flashes 0...5 s play at these.
const std::vector<double> kTimelineFlashes { 0, 1, 2, 2.5, 3.5, 4.5 };

bool isWhite(const PixelBuffer& frame)
{
    if (frame.isNull())
        return false;
    const auto* pixel = frame.row(frame.height() / 2) + (frame.width() / 2) * 4;
    return (int(pixel[0]) + pixel[1] + pixel[2]) / 3 > 128;
}

bool isWhite(const QImage& image)
{
    return !image.isNull() && qGray(image.pixel(image.width() / 2, image.height() / 2)) > 128;
}

// Beep onsets (seconds): the first loud sample after at least 0.2 s of quiet.
std::vector<double> beepOnsets(const std::vector<float>& stereo)
{
    std::vector<double> onsets;
    double lastLoud = -1;
    for (std::size_t i = 0; i * 2 < stereo.size(); ++i) {
        if (std::abs(stereo[i * 2]) < 0.05f)
            continue;
        const double t = double(i) / kRate;
        if (onsets.empty() || t - lastLoud > 0.2)
            onsets.push_back(t);
        lastLoud = t;
    }
    return onsets;
}

double nearestDistance(const std::vector<double>& times, double t)
{
    double best = 1e9;
    for (double candidate : times)
        best = std::min(best, std::abs(candidate - t));
    return best;
}

// The session's own composition build, drawn by the copying compositor.
class CopyingBuilder final : public TimelineCompositionBuilder {
public:
    QCoro::Task<CompositionBuildOutcome> build(SessionInfo session, CompositionBuilder::BuildOptions options,
        CompositionBuilder::BuildContext context) override
    {
        CompositionBuildOutcome outcome = CompositionBuilder::build(session, options, context);
        if (outcome)
            outcome->videoComposition.customVideoCompositor = exporttest::copyCompositor();
        co_return outcome;
    }
};

class PlayerExportParityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        fs::create_directories(folder());
        ASSERT_EQ(writeFlashMovie((folder() / "screen.mov").string(), 320, 180, kFps, 6), "");
        ASSERT_EQ(writeBeeps((folder() / "system_audio.m4a").string(), 6), "");
        std::ofstream(folder() / "session.json") << R"({
  "duration_seconds": 6,
  "sources": {"screen": {"enabled": true, "width": 320, "height": 180}, "system_audio": {"enabled": true}}
})";
        EditState edits = EditState::defaultState(6);
        edits.regions = { TimeRegion { Uuid::random(), 0, 2.5 }, TimeRegion { Uuid::random(), 3, 6 } };
        ASSERT_TRUE(SessionLoader::saveEditState(edits, folder()));
    }

    fs::path folder() const { return fs::path(m_dir.path().toStdString()) / "session"; }

    TestHome m_home;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PlayerExportParityTest, PreviewAndExportShowFlashesAndBeepsAtTheSameTimes)
{
    // ---- The export --------------------------------------------------------------
    auto loaded = SessionLoader().loadSession(folder());
    ASSERT_TRUE(loaded);
    EffectsExporter exporter(loaded->sessionInfo, Clock::system(), {}, exporttest::copyCompositor());
    ExportSettings settings;
    settings.resolution = ExportResolution::native;
    settings.frameRate = ExportFrameRate::fps60;
    const fs::path out = fs::path(m_dir.path().toStdString()) / "parity.mp4";
    std::expected<double, ExportRunError> result = std::unexpected(ExportRunError(ExportError::cancelled()));
    std::atomic<bool> done { false };
    std::thread worker([&] {
        result = exporter.exportTo(out, settings);
        done = true;
    });
    processEventsUntil([&] { return done.load(); }, 120000);
    worker.join();
    ASSERT_TRUE(result) << result.error().localizedDescription();

    std::vector<double> exportedFlashes;
    {
        auto asset = MediaAsset::open(out.string());
        ASSERT_TRUE(asset);
        auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(reader);
        while (auto frame = (*reader)->nextVideoFrame())
            if (isWhite(frame->image))
                exportedFlashes.push_back(frame->presentationTime.seconds());
    }
    ASSERT_EQ(exportedFlashes.size(), kTimelineFlashes.size());
    for (std::size_t i = 0; i < kTimelineFlashes.size(); ++i)
        EXPECT_NEAR(exportedFlashes[i], kTimelineFlashes[i], kFrame / 2) << "flash " << i;

    int rate = 0, channels = 0;
    const std::vector<float> audio = exporttest::readAllAudio(out, &rate, &channels);
    ASSERT_EQ(rate, kRate);
    ASSERT_EQ(channels, 2);
    const std::vector<double> beeps = beepOnsets(audio);
    EXPECT_EQ(beeps.size(), kTimelineFlashes.size());
    for (double flash : exportedFlashes) {
        std::printf("exported flash %.4f s, beep %+.1f ms from it\n", flash, nearestDistance(beeps, flash) * 1000);
        EXPECT_LE(nearestDistance(beeps, flash), kFrame) << "exported flash at " << flash;
    }

    // ---- The preview ---------------------------------------------------------------
    TimelinePlayerServices services;
    services.builder = std::make_shared<CopyingBuilder>();
    services.makePlayer = [] { return std::make_unique<CompositionPlayer>(); };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    NotificationCenter notifications;
    services.notifications = &notifications;
    TimelinePlayer player(std::move(services));
    QCoro::waitFor(player.loadSession(folder()));
    ASSERT_TRUE(player.isLoaded());
    EXPECT_DOUBLE_EQ(player.duration(), 5.5);
    PlayerSurface* surface = player.playerLayer();
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return surface->presentedFrameCount() > 0; }, 10000));

    // Played through: every presented frame, with its item time.
    std::vector<std::pair<double, bool>> presented;
    QObject context;
    QObject::connect(surface, &PlayerSurface::frameChanged, &context,
        [&](const MediaTime& t) { presented.emplace_back(t.seconds(), isWhite(surface->currentFrame())); });
    player.play();
    ASSERT_TRUE(player.isPlaying());
    ASSERT_TRUE(processEventsUntil([&] { return !player.isPlaying(); }, 30000));
    QObject::disconnect(surface, nullptr, &context, nullptr);

    int flashesSeen = 0;
    for (const auto& [t, white] : presented) {
        // The frame on screen from t until the next frame's time.
        const bool inExportedFlash = std::any_of(exportedFlashes.begin(), exportedFlashes.end(),
            [&](double flash) { return t >= flash - 1e-6 && t < flash + kFrame - 1e-6; });
        EXPECT_EQ(white, inExportedFlash) << "preview frame at " << t;
        flashesSeen += white ? 1 : 0;
    }
    std::printf(
        "preview: %d of %zu flashes among %zu frames played\n", flashesSeen, exportedFlashes.size(), presented.size());
    // Every frame played shows what its time holds (above). Which one-frame
    // flashes are among them depends on the machine: a render thread held up
    // by other work skips frames to keep up with the clock. Playback that
    // never shows a flash is a fault; the seeks below check every one.
    EXPECT_GE(flashesSeen, 1) << presented.size() << " frames presented";

    // Exact seeks: the flash is on screen at the exported time, not a frame before.
    // A seek that closely follows another counts as a scrub step, which may
    // show the key frame before its own exact frame first: the picture a seek
    // leaves is the last one shown, once no other comes.
    auto frameAt = [&](double t) {
        const qint64 before = surface->presentedFrameCount();
        player.seek(t);
        EXPECT_TRUE(processEventsUntil([&] { return surface->presentedFrameCount() > before; }, 10000)) << t;
        for (qint64 shown = surface->presentedFrameCount();
             processEventsUntil([&] { return surface->presentedFrameCount() != shown; }, 300);)
            shown = surface->presentedFrameCount();
        return isWhite(surface->currentFrame());
    };
    for (double flash : exportedFlashes) {
        EXPECT_TRUE(frameAt(flash + kFrame / 2)) << "preview at exported flash " << flash;
        if (flash > 0) {
            EXPECT_FALSE(frameAt(flash - kFrame / 2)) << "preview a frame before exported flash " << flash;
        }
    }
}
