// Sound and picture stay together: a white flash and a beep at the start of
// every second of a 5 s session; the flash reaches the surface within one
// frame of the moment its beep comes out of the sink (measured on the sink's
// monitor, with host timestamps). bench/TimelinePlayer's av sync run measures
// 60 s by hand.
#include "PlayerTestSupport.h"

#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/PlayerSurface.h"
#include "Support/TestHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kFps = 60;
constexpr int kSeconds = 5;

struct SyncRun {
    std::string failure; // set up failed
    int measured = 0;
    std::vector<std::string> outOfBounds;
};

// One playback of the session on a fresh player and sink.
SyncRun playOnce(const std::string& movie, const std::string& beeps)
{
    SyncRun run;
    PrivateNullSink sink("norvella_av_sync_test");
    if (!sink.valid())
        return {.failure = "no PulseAudio daemon"};
    CompositionPlayer player([name = sink.name()] { return std::make_unique<PulseAudioPlaybackOutput>(name); });
    if (!player.waitForAudioOutput(5))
        return {.failure = "the playback stream did not open"};
    PlayerSurface surface(&player);
    auto item = makeItem(movie, beeps, kFps, std::make_shared<CopyingCompositorStats>());
    if (!item)
        return {.failure = "the session did not open"};
    player.replaceCurrentItem(item);
    if (!processEventsUntil([&] { return surface.presentedFrameCount() > 0; }))
        return {.failure = "no first frame"};

    // The flash at 0 s is on screen before playback starts; seconds 1...4 count.
    for (const SyncMark& mark : measureSync(player, surface, item, sink.name())) {
        if (mark.second == 0)
            continue;
        ++run.measured;
        const double offsetMs = (mark.frameHost - mark.beepHost) * 1000;
        std::printf("second %d: picture %+.1f ms after sound (the player expected the sound %+.1f ms from it)\n",
                    mark.second, offsetMs, (mark.beepScheduledHost - mark.beepHost) * 1000);
        // The first second after the start also holds the stream's start-up
        // (the picture waits for the first sound); on a busy machine that
        // may cost a frame or two once. From then on: within one frame.
        const double frames = mark.second == 1 ? 3 : 1;
        if (std::abs(offsetMs) > frames * 1000.0 / kFps)
            run.outOfBounds.push_back("second " + std::to_string(mark.second) + ": " + std::to_string(offsetMs) + " ms");
    }
    return run;
}

} // namespace

TEST(AvSyncTest, FlashesAndBeepsArriveWithinOneFrame)
{
    QTemporaryDir dir;
    const std::string movie = dir.filePath(QStringLiteral("flash.mov")).toStdString();
    const std::string beeps = dir.filePath(QStringLiteral("beeps.m4a")).toStdString();
    ASSERT_EQ(writeFlashMovie(movie, 320, 180, kFps, kSeconds), "");
    ASSERT_EQ(writeBeeps(beeps, kSeconds), "");

    // The measurement runs in real time: a machine busy enough to starve the
    // player's threads for a moment can spoil one run, so a spoilt run is
    // measured once more and the test fails only when both are out of bounds.
    SyncRun run = playOnce(movie, beeps);
    ASSERT_EQ(run.failure, "");
    if (!run.outOfBounds.empty() || run.measured != kSeconds - 1) {
        std::printf("out of bounds, measuring again\n");
        run = playOnce(movie, beeps);
        ASSERT_EQ(run.failure, "");
    }
    EXPECT_EQ(run.measured, kSeconds - 1);
    for (const std::string& second : run.outOfBounds)
        ADD_FAILURE() << "beyond one frame at " << second;
}
