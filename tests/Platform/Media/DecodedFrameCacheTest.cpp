#include <random>

#include <gtest/gtest.h>

#include "Platform/Media/DecodedFrameCache.h"

namespace {

constexpr int kFps = 60;

VideoFrame frame(int index, int width = 64, int height = 36)
{
    return VideoFrame { PixelBuffer::create(width, height), MediaTime(index, kFps), MediaTime(1, kFps) };
}

int64_t bytesOf(const VideoFrame& f)
{
    return int64_t(f.image.bytesPerRow()) * f.image.height();
}

} // namespace

TEST(DecodedFrameCacheTest, FindsTheFrameShowingAtATimeAndDropsTheLeastRecentlyUsed)
{
    const int64_t one = bytesOf(frame(0));
    DecodedFrameCache cache(3 * one);
    for (int i : { 10, 11, 12 })
        cache.insert("screen.mov", 1, frame(i));
    EXPECT_EQ(cache.bytes(), 3 * one);

    struct Case {
        MediaTime t;
        std::optional<int> index;
    };
    for (const Case& c : std::vector<Case> { { MediaTime(10, kFps), 10 }, { MediaTime(21, 2 * kFps), 10 },
             { MediaTime(12, kFps) + MediaTime(1, 1000), 12 }, { MediaTime(13, kFps), std::nullopt },
             { MediaTime(9, kFps), std::nullopt } }) {
        auto found = cache.find("screen.mov", 1, c.t);
        ASSERT_EQ(found.has_value(), c.index.has_value()) << c.t.seconds();
        if (found) {
            EXPECT_EQ(found->presentationTime, MediaTime(*c.index, kFps));
        }
    }
    EXPECT_FALSE(cache.find("screen.mov", 2, MediaTime(10, kFps))) << "another track";
    EXPECT_FALSE(cache.find("camera.mov", 1, MediaTime(10, kFps))) << "another file";

    // 12 and 10 were used since 11: 11 goes first.
    cache.insert("camera.mov", 1, frame(5));
    EXPECT_EQ(cache.bytes(), 3 * one);
    EXPECT_FALSE(cache.find("screen.mov", 1, MediaTime(11, kFps)));
    EXPECT_TRUE(cache.find("screen.mov", 1, MediaTime(10, kFps)));

    // The same start again replaces the frame kept; a frame larger than the
    // whole cache is not kept and drops nothing.
    const VideoFrame again = frame(5);
    cache.insert("camera.mov", 1, again);
    EXPECT_EQ(cache.frameCount(), 3u);
    EXPECT_TRUE(cache.find("camera.mov", 1, MediaTime(5, kFps))->image == again.image);
    cache.insert("screen.mov", 1, frame(40, 640, 360));
    EXPECT_EQ(cache.frameCount(), 3u);

    cache.keepOnly({ { "camera.mov", 1 } });
    EXPECT_EQ(cache.frameCount(), 1u);
    EXPECT_EQ(cache.bytes(), one);
    EXPECT_FALSE(cache.find("screen.mov", 1, MediaTime(10, kFps)));
}

// Ten minutes of a three-stem session scrubbed back and forth: the cache
// never holds more than its bound, and what it holds is what was shown last.
TEST(DecodedFrameCacheTest, StaysWithinItsBoundOverATenMinuteScrub)
{
    constexpr int kMinutes = 10;
    const VideoFrame screen = frame(0, 192, 108), camera = frame(0, 128, 72), mask = frame(0, 48, 27);
    const int64_t limit = 20 * bytesOf(screen);
    DecodedFrameCache cache(limit);
    std::mt19937 random(5);
    int playhead = 0;
    int64_t largest = 0;
    for (int request = 0; request < 20000; ++request) {
        // Mostly short moves of the pointer, sometimes a jump anywhere.
        playhead = random() % 50 == 0 ? int(random() % (kMinutes * 60 * kFps))
                                      : std::clamp(playhead + int(random() % 41) - 16, 0, kMinutes * 60 * kFps - 1);
        const MediaTime t(playhead, kFps);
        for (const auto& [path, sample, fps] : { std::tuple { "screen.mov", &screen, 60 },
                 std::tuple { "camera.mov", &camera, 30 }, std::tuple { "camera_mask.mov", &mask, 30 } }) {
            if (cache.find(path, 1, t))
                continue;
            const int64_t index = int64_t(playhead) * fps / kFps; // the frame showing at t
            cache.insert(path, 1, VideoFrame { sample->image.clone(), MediaTime(index, fps), MediaTime(1, fps) });
            largest = std::max(largest, cache.bytes());
            ASSERT_TRUE(cache.find(path, 1, t)) << "the frame just shown is kept";
        }
    }
    EXPECT_LE(largest, limit);
    EXPECT_GT(largest, limit - bytesOf(screen));
}
