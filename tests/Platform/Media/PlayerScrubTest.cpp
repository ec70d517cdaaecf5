// The real player scrubbed as a dragged playhead does (seek requests far
// faster than frames can be drawn), silent, with the copying test compositor.
#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/PlayerFrameSource.h"
#include "Platform/Media/PlayerSurface.h"
#include "PlayerTestSupport.h"
#include "Support/TestHome.h"
#include "Support/TestPictures.h"

namespace {

constexpr int kFps = 60;
constexpr int kFrames = 900; // 15 s, key frames 250 frames apart

class PlayerScrubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_EQ(fixtures::writeIndexedMovie(movie(), 320, 180, kFps, kFrames, true), "");
    }
    static void TearDownTestSuite() { delete s_dir; }
    static std::string movie() { return s_dir->filePath("screen.mov").toStdString(); }
    static inline QTemporaryDir* s_dir = nullptr;
};

// A pointer's position between two frame times, as a scrub sends.
MediaTime pointerTime(int frame)
{
    return MediaTime(frame, kFps) + MediaTime(1, 997);
}

} // namespace

// Whatever a scrub did on the way, the frame on screen once it rests is the
// exact frame of the last request; every superseded request completes
// unfinished, and before the last one completes.
TEST_F(PlayerScrubTest, TheLastRequestsExactFrameIsShownAfterAnyScrub)
{
    std::mt19937 random(3);
    struct Scrub {
        const char* name;
        std::function<int(int)> frameAt; // request k -> frame
    };
    const std::vector<Scrub> scrubs {
        { "forward", [](int k) { return 30 + k * 5; } },
        { "backward", [](int k) { return 870 - k * 6; } },
        { "back and forth", [](int k) { return 400 + int(300 * std::sin(k / 9.0)); } },
        { "jumps", [&](int) { return int(random() % kFrames); } },
    };
    CompositionPlayer player;
    PlayerSurface surface(&player);
    player.replaceCurrentItem(makeItem(movie(), {}, kFps, std::make_shared<CopyingCompositorStats>()));
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }, 10000));
    for (const Scrub& scrub : scrubs) {
        SCOPED_TRACE(scrub.name);
        struct Completion {
            int request;
            bool finished;
            int issued; // requests made when it came
        };
        std::vector<Completion> completions; // in the order they came
        int frame = 0;
        int issued = 0;
        constexpr int kRequests = 120;
        for (int k = 0; k < kRequests; ++k) {
            frame = scrub.frameAt(k);
            ++issued;
            player.seek(pointerTime(frame), [&completions, &issued, k](bool finished) {
                completions.push_back({ k, finished, issued });
            });
            // The next pointer move comes a few milliseconds later.
            processEventsUntil([] { return false; }, k % 3 == 0 ? 4 : 1);
        }
        ASSERT_TRUE(processEventsUntil([&] { return completions.size() == kRequests; }, 20000));
        for (int k = 0; k < kRequests; ++k) {
            const Completion& c = completions[std::size_t(k)];
            EXPECT_EQ(c.request, k);
            // Finished only while it was the newest request; superseded ones
            // are told so when the newer request comes.
            EXPECT_EQ(c.finished, c.issued == k + 1) << "request " << k;
        }
        EXPECT_TRUE(completions.back().finished);
        EXPECT_EQ(surface.frameTime(), pointerTime(frame));
        EXPECT_EQ(indexOf(surface.currentFrame()), frame % 1024);
        // Nothing older comes after it: a frame of a superseded request
        // would be presented within this window; that none is is the point.
        const qint64 shown = surface.presentedFrameCount();
        EXPECT_FALSE(processEventsUntil([&] { return surface.presentedFrameCount() != shown; }, 100));
        EXPECT_EQ(indexOf(surface.currentFrame()), frame % 1024);
    }
}

// A drag too fast for exact frames (every step a key-frame interval on)
// shows near pictures on the way: each a key frame crossed on the way to
// the request it stands for, or a frame between that request's key frame
// and it, and never after a newer request's exact frame; a seek on its own
// (a click) shows its exact frame only, with no key frame before it.
TEST_F(PlayerScrubTest, AFastScrubShowsKeyFramesOnTheWayAndAClickOnlyItsFrame)
{
    auto reader = MediaReader::openVideo(*MediaAsset::open(movie()), 1);
    ASSERT_TRUE(reader);
    auto keyBefore
        = [&](int frame) { return int((*reader)->keyFrameAtOrBefore(pointerTime(frame))->convertScale(kFps).value()); };
    ASSERT_GT(keyBefore(kFrames - 1), 0) << "more than one key-frame interval";

    CompositionPlayer player;
    PlayerSurface surface(&player);
    player.replaceCurrentItem(makeItem(movie(), {}, kFps, std::make_shared<CopyingCompositorStats>()));
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }, 10000));
    struct Shown {
        int request; // the newest request when it came
        int frame;
    };
    std::vector<Shown> shown;
    int newest = 0;
    QObject context;
    QObject::connect(&surface, &PlayerSurface::frameChanged, &context, [&](const MediaTime&) {
        shown.push_back({ newest, indexOf(surface.currentFrame()) });
    });

    // Back and forth between the two key-frame intervals, 8 ms apart.
    const std::vector<int> frames { 600, 180, 620, 200, 640, 220, 660, 240 };
    int done = 0;
    for (int frame : frames) {
        newest = frame;
        player.seek(pointerTime(frame), [&](bool) { ++done; });
        processEventsUntil([] { return false; }, 8);
    }
    ASSERT_TRUE(processEventsUntil([&] { return done == int(frames.size()); }, 10000));
    processEventsUntil([] { return false; }, 100);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().frame, frames.back());
    EXPECT_GT(player.statistics().nearFramesShown, 0);
    for (const Shown& s : shown) {
        // Of the newest request or one before it: exact, at or after its key
        // frame and before it (a busy machine's step decodes on for a
        // moment), or a key frame the drag crossed on its way there.
        bool fits = false;
        int previous = 0; // the frame shown before the drag
        for (int frame : frames) {
            const bool crossed = std::min(previous, frame) <= s.frame && s.frame <= std::max(previous, frame)
                && keyBefore(s.frame) == s.frame;
            fits = fits || (keyBefore(frame) <= s.frame && s.frame <= frame) || crossed;
            previous = frame;
            if (frame == s.request)
                break;
        }
        EXPECT_TRUE(fits) << "frame " << s.frame << " shown while " << s.request << " was asked for";
    }

    // Clicks, a moment apart: each shows its own frame, once.
    for (int frame : { 500, 100, 700 }) {
        processEventsUntil([] { return false; }, 400);
        shown.clear();
        newest = frame;
        bool finished = false;
        player.seek(pointerTime(frame), [&](bool f) { finished = f; });
        ASSERT_TRUE(processEventsUntil([&] { return finished; }, 10000));
        processEventsUntil([] { return false; }, 50);
        ASSERT_EQ(shown.size(), 1u) << "frame " << frame;
        EXPECT_EQ(shown.front().frame, frame);
    }
}

// A view that shows the picture smaller than the render size has the
// pictures a drag passes by drawn at about its size; the picture the drag
// stops at is the last request's exact frame at the render size. A second
// view that does not say its size has every picture at the render size.
TEST_F(PlayerScrubTest, ADragsPassingPicturesAreDrawnAtTheSizeTheViewShows)
{
    const QSize render(320, 180);
    const QSize shown(160, 90);
    struct Case {
        const char* name;
        bool secondViewWithoutSize;
    };
    for (const Case& c : { Case { "one view", false }, Case { "and a view of unknown size", true } }) {
        SCOPED_TRACE(c.name);
        CompositionPlayer player;
        PlayerSurface surface(&player);
        surface.setShownSize(shown);
        std::optional<PlayerSurface> other;
        if (c.secondViewWithoutSize)
            other.emplace(&player);
        player.replaceCurrentItem(makeItem(movie(), {}, kFps, std::make_shared<CopyingCompositorStats>()));
        ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }, 10000));
        std::vector<QSize> sizes;
        QObject context;
        QObject::connect(&surface, &PlayerSurface::frameChanged, &context,
            [&](const MediaTime&) { sizes.push_back(surface.currentFrame().size()); });

        // Back and forth between two key-frame intervals, 8 ms apart.
        const std::vector<int> frames { 600, 180, 620, 200, 640, 220, 660, 240 };
        int done = 0;
        for (int frame : frames) {
            player.seek(pointerTime(frame), [&](bool) { ++done; });
            processEventsUntil([] { return false; }, 8);
        }
        ASSERT_TRUE(processEventsUntil([&] { return done == int(frames.size()); }, 10000));
        processEventsUntil([] { return false; }, 100);
        ASSERT_FALSE(sizes.empty());
        EXPECT_GT(player.statistics().nearFramesShown, 0);
        const auto small = std::count(sizes.begin(), sizes.end(), shown);
        if (c.secondViewWithoutSize)
            EXPECT_EQ(small, 0);
        else
            EXPECT_GT(small, 0) << "no passing picture was drawn at the size shown";
        EXPECT_EQ(sizes.back(), render);
        EXPECT_EQ(surface.frameTime(), pointerTime(frames.back()));
        EXPECT_EQ(indexOf(surface.currentFrame()), frames.back());
    }
}

// A scrub going back asks for the frames just before the one a seek
// decoded: they come, exact, from what that seek passed on its way, without
// decoding the GOP again.
TEST_F(PlayerScrubTest, GoingBackAFewFramesUsesWhatTheSeekPassed)
{
    // A frame 40 after a key frame, with no other key frame between.
    auto reader = MediaReader::openVideo(*MediaAsset::open(movie()), 1);
    ASSERT_TRUE(reader);
    int target = 0;
    for (int frame = 200; frame < kFrames && !target; ++frame) {
        const std::optional<MediaTime> key = (*reader)->keyFrameAtOrBefore(pointerTime(frame));
        ASSERT_TRUE(key);
        if ((*reader)->keyFrameAtOrBefore(pointerTime(frame - 40)) == key)
            target = frame;
    }
    ASSERT_GT(target, 0);

    CompositionPlayer player;
    PlayerSurface surface(&player);
    player.replaceCurrentItem(makeItem(movie(), {}, kFps, std::make_shared<CopyingCompositorStats>()));
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }, 10000));
    auto seek = [&](int frame) {
        bool done = false, finished = false;
        player.seek(pointerTime(frame), [&](bool f) {
            done = true;
            finished = f;
        });
        return processEventsUntil([&] { return done; }, 10000) && finished;
    };
    ASSERT_TRUE(seek(target));
    const int64_t seeks = player.statistics().decoderSeeks;
    for (int frame = target - 1; frame >= target - 25; --frame) {
        ASSERT_TRUE(seek(frame));
        EXPECT_EQ(indexOf(surface.currentFrame()), frame % 1024) << "frame " << frame;
    }
    EXPECT_EQ(player.statistics().decoderSeeks, seeks);
    ASSERT_TRUE(seek(target - 100));
    EXPECT_EQ(indexOf(surface.currentFrame()), (target - 100) % 1024);
    EXPECT_GT(player.statistics().decoderSeeks, seeks) << "further back than the seek kept";
}

// A movie written as the recorder writes its screen stem (real time, a key
// frame every second, B-pictures, half-second fragments): a texture sliding a little
// each frame, so that the encoder sees no scene change, with the frame's
// index colour in the middle.
static std::string writeRecordedMovie(const std::string& path, int frameCount)
{
    constexpr int w = 320, h = 180;
    auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie, MediaWriterOptions { true, 0.5 });
    if (!writer)
        return writer.error().message;
    auto input = (*writer)->addVideoInput({ .width = w,
        .height = h,
        .averageBitRate = 2'000'000,
        .expectedFrameRate = kFps,
        .keyFrameIntervalSeconds = 1.0 });
    if (!input)
        return input.error().message;
    (*input)->setExpectsMediaDataInRealTime(true);
    if (!(*writer)->startWriting())
        return (*writer)->error()->message;
    (*writer)->startSession(MediaTime::zero());
    for (int i = 0; i < frameCount; ++i) {
        PixelBuffer frame = slidingPicture(i, w, h);
        uint8_t b, g, r;
        fixtures::indexColour(i, b, g, r);
        for (int y = h / 2 - 32; y < h / 2 + 32; ++y)
            for (int x = w / 2 - 32; x < w / 2 + 32; ++x) {
                uint8_t* p = frame.row(y) + x * 4;
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        if (!(*input)->waitUntilReadyForMoreMediaData(30) || !(*input)->appendPixelBuffer(frame, MediaTime(i, kFps)))
            return "frame " + std::to_string(i) + " was refused";
    }
    (*input)->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    return (*writer)->status() == MediaWriterStatus::Completed ? "" : "the movie did not complete";
}

// A scrub stepping on to a key frame a few frames ahead, and past it,
// decodes on: a seek would empty the decoder and start it again. The steps
// just before the key frame (decoded before them, shown after them) are
// still reached from where the decoder stands.
TEST_F(PlayerScrubTest, SteppingOnThroughAKeyFrameJustAheadDecodesOn)
{
    const std::string path = s_dir->filePath("recorded.mov").toStdString();
    ASSERT_EQ(writeRecordedMovie(path, 3 * kFps), "");
    const int key = 2 * kFps;

    CompositionPlayer player;
    PlayerSurface surface(&player);
    player.replaceCurrentItem(makeItem(path, {}, kFps, std::make_shared<CopyingCompositorStats>()));
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }, 10000));
    auto seek = [&](int frame) {
        bool done = false, finished = false;
        player.seek(pointerTime(frame), [&](bool f) {
            done = true;
            finished = f;
        });
        return processEventsUntil([&] { return done; }, 10000) && finished;
    };
    ASSERT_TRUE(seek(key - 8));
    const int64_t seeks = player.statistics().decoderSeeks;
    for (int frame = key - 6; frame <= key + 4; frame += 2) { // as a slow drag sends them
        ASSERT_TRUE(seek(frame));
        EXPECT_EQ(indexOf(surface.currentFrame()), frame) << "frame " << frame;
    }
    EXPECT_EQ(player.statistics().decoderSeeks, seeks);
}

// A ten-minute session scrubbed from end to end and back, with jumps: the
// decoded-frame cache never holds more than its bound.
TEST(PlayerFrameCacheTest, StaysWithinItsBoundOverATenMinuteScrub)
{
    constexpr int kLongFps = 10;
    constexpr int kLongFrames = 10 * 60 * kLongFps;
    QTemporaryDir dir;
    const std::string path = dir.filePath("long.mov").toStdString();
    ASSERT_EQ(fixtures::writeIndexedMovie(path, 64, 36, kLongFps, kLongFrames, true), "");
    const int64_t frameBytes = int64_t(PixelBuffer::create(64, 36).bytesPerRow()) * 36;
    const int64_t limit = 16 * frameBytes;
    CompositionPlayer player({}, limit);
    PlayerSurface surface(&player);
    player.replaceCurrentItem(makeItem(path, {}, kLongFps, std::make_shared<CopyingCompositorStats>()));
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }, 10000));

    std::mt19937 random(17);
    int64_t largest = 0;
    int frame = 0;
    for (int k = 0; k < 600; ++k) {
        frame = k < 200 ? k * 30 : k < 400 ? kLongFrames - 1 - (k - 200) * 30 : int(random() % kLongFrames);
        bool done = false;
        player.seek(MediaTime(frame, kLongFps), [&](bool) { done = true; });
        ASSERT_TRUE(processEventsUntil([&] { return done; }, 10000));
        largest = std::max(largest, player.statistics().frameCacheBytes);
        ASSERT_LE(player.statistics().frameCacheBytes, limit) << "request " << k;
    }
    EXPECT_GT(largest, limit / 2) << "the cache was used";
    EXPECT_EQ(indexOf(surface.currentFrame()), frame % 1024);
}

// The frame source alone, asked as a drag far too fast for exact frames
// asks it (each step three key-frame intervals on, forward and back, the
// key frames ahead given time to be read): every picture is a whole key
// frame that the drag crossed since the step before, or one between the
// step's own key frame and it, never one ahead of the pointer; where the
// drag rests, the exact frame.
TEST(PlayerFrameSourceTest, KeyFramesReadAheadOfADragAreOnesItCrossed)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("screen.mov").toStdString();
    constexpr int kFrames = 600; // a key frame every 6 frames
    ASSERT_EQ(fixtures::writeIndexedMovie(path, 320, 180, kFps, kFrames, true, 0.1), "");
    const std::shared_ptr<const MediaAsset> asset = *MediaAsset::open(path);
    auto index = MediaReader::openVideo(asset, 1);
    ASSERT_TRUE(index);
    auto keyAtOrBefore
        = [&](int frame) { return int((*index)->keyFrameAtOrBefore(pointerTime(frame))->convertScale(kFps).value()); };
    auto shownIndex = [](const PixelBuffer& image) {
        return indexOf(QImage(image.data(), image.width(), image.height(), image.bytesPerRow(), QImage::Format_RGB32));
    };
    PlayerFrameSource::Counters counters;
    PlayerFrameSource source(64 << 20, counters);
    struct Drag {
        const char* name;
        int from;
        int step;
    };
    int previous = 20; // the frame asked for last, whichever drag asked
    for (const Drag& drag : { Drag { "forward", 20, 17 }, Drag { "backward", 580, -19 } }) {
        SCOPED_TRACE(drag.name);
        int near = 0;
        for (int k = 0; k < 25; ++k) {
            const int frame = drag.from + k * drag.step;
            auto picture = source.nearFrameAt(asset, 1, pointerTime(frame));
            ASSERT_TRUE(picture);
            const int shown = shownIndex(picture->image);
            if (picture->exact) {
                EXPECT_EQ(shown, frame);
            } else {
                ++near;
                const bool crossed = std::min(previous, frame) <= shown && shown <= std::max(previous, frame)
                    && keyAtOrBefore(shown) == shown;
                EXPECT_TRUE((keyAtOrBefore(frame) <= shown && shown < frame) || crossed)
                    << "frame " << shown << " for a step from " << previous << " to " << frame;
            }
            previous = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GT(near, 12);
        auto rested = source.frameAt(asset, 1, pointerTime(previous));
        ASSERT_TRUE(rested);
        EXPECT_EQ(shownIndex(*rested), previous);
    }
}

// A drag's step whose exact frame takes longer to decode than the step has
// (here no time at all) shows the newest frame it decoded on the way
// instead, newer at every step, and the next step decodes on from there;
// where the drag rests, the exact frame. Every step lies in one key-frame
// interval of the stem.
TEST(PlayerFrameSourceTest, AStepThatCannotDecodeInTimeShowsTheNewestFrameItReached)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("screen.mov").toStdString();
    ASSERT_EQ(fixtures::writeIndexedMovie(path, 320, 180, kFps, 4 * kFps, true, 2.0), "");
    const std::shared_ptr<const MediaAsset> asset = *MediaAsset::open(path);
    auto shownIndex = [](const PixelBuffer& image) {
        return indexOf(QImage(image.data(), image.width(), image.height(), image.bytesPerRow(), QImage::Format_RGB32));
    };
    PlayerFrameSource::Counters counters;
    PlayerFrameSource source(64 << 20, counters);
    // The longest key-frame interval, as the index has the key frames.
    int start = 0, end = 0; // [start, end)
    for (int frame = 1, key = 0; frame <= 4 * kFps; ++frame) {
        const std::optional<MediaTime> at
            = frame < 4 * kFps ? source.keyFrameAtOrBefore(asset, 1, pointerTime(frame)) : std::nullopt;
        ASSERT_TRUE(at || frame == 4 * kFps);
        if (frame == 4 * kFps || at->convertScale(kFps).value() != key) {
            if (frame - key > end - start) {
                start = key;
                end = frame;
            }
            key = at ? int(at->convertScale(kFps).value()) : 0;
        }
    }
    ASSERT_GE(end - start, 24) << "a key-frame interval long enough for a few steps";
    const int step = (end - start) / 6;
    auto first = source.nearFrameAt(asset, 1, pointerTime(start + 2), {}, 0);
    ASSERT_TRUE(first);
    int shown = shownIndex(first->image);
    EXPECT_EQ(shown, first->exact ? start + 2 : start);
    const int seeksBefore = int(counters.seeks.load());
    int rest = start + 2;
    for (int frame = start + 2 + step; frame < end; frame += step) {
        auto picture = source.nearFrameAt(asset, 1, pointerTime(frame), {}, 0);
        ASSERT_TRUE(picture);
        const int reached = shownIndex(picture->image);
        EXPECT_FALSE(picture->exact) << frame;
        EXPECT_GT(reached, shown) << "newer than the step before's, for " << frame;
        EXPECT_LE(reached, frame);
        shown = reached;
        rest = frame;
    }
    EXPECT_LE(counters.seeks.load() - seeksBefore, 1) << "every step after the first decodes on";
    auto rested = source.frameAt(asset, 1, pointerTime(rest));
    ASSERT_TRUE(rested);
    EXPECT_EQ(shownIndex(*rested), rest);
}
