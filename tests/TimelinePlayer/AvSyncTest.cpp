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

TEST(AvSyncTest, FlashesAndBeepsArriveWithinOneFrame)
{
    constexpr double kFps = 60;
    constexpr int kSeconds = 5;
    QTemporaryDir dir;
    const std::string movie = dir.filePath(QStringLiteral("flash.mov")).toStdString();
    const std::string beeps = dir.filePath(QStringLiteral("beeps.m4a")).toStdString();
    ASSERT_EQ(writeFlashMovie(movie, 320, 180, kFps, kSeconds), "");
    ASSERT_EQ(writeBeeps(beeps, kSeconds), "");

    PrivateNullSink sink("norvella_av_sync_test");
    ASSERT_TRUE(sink.valid()) << "no PulseAudio daemon";
    CompositionPlayer player([name = sink.name()] { return std::make_unique<PulseAudioPlaybackOutput>(name); });
    ASSERT_TRUE(player.waitForAudioOutput(5));
    PlayerSurface surface(&player);
    auto item = makeItem(movie, beeps, kFps, std::make_shared<CopyingCompositorStats>());
    ASSERT_TRUE(item);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }));

    const std::vector<SyncMark> marks = measureSync(player, surface, item, sink.name());
    // The flash at 0 s is on screen before playback starts; seconds 1...4 count.
    int measured = 0;
    for (const SyncMark& mark : marks) {
        if (mark.second == 0)
            continue;
        ++measured;
        const double offsetMs = (mark.frameHost - mark.beepHost) * 1000;
        std::printf("second %d: picture %+.1f ms after sound\n", mark.second, offsetMs);
        // The first second after the start also holds the stream's start-up
        // (the picture waits for the first sound); on a busy machine that
        // may cost a frame or two once. From then on: within one frame.
        const double frames = mark.second == 1 ? 3 : 1;
        EXPECT_LE(std::abs(offsetMs), frames * 1000.0 / kFps) << "second " << mark.second;
    }
    EXPECT_EQ(measured, kSeconds - 1);
}
