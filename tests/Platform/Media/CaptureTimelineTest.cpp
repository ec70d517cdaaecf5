// Placing a live source's sound by its sample count: blocks handed over at
// once lie back to back, sound ahead of the clock stays where the count puts
// it, and only samples that fall behind the clock, or a gap the server
// reports, leave a gap.
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Media/CaptureTimeline.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChunk = 480; // 10 ms

MediaTime seconds(double s)
{
    return MediaTime::fromSeconds(s, 1'000'000'000);
}

// One read: `chunks` chunks of 10 ms that a read loop takes at `at` seconds.
struct Delivery {
    double at;
    int chunks;
    bool gapBefore = false; // the server reported missing sound before it
};

struct Pattern {
    const char* name;
    std::vector<Delivery> deliveries;
    // Where each delivery's first chunk is expected, from the first frame on
    // (by the count, plus any gap).
    std::vector<double> expectedStarts;
};

} // namespace

TEST(CaptureTimeline, PlacesSoundByItsCountAndLeavesGapsOnlyWhereSamplesFellBehind)
{
    const std::vector<Pattern> patterns {
        // Two seconds at once, then nothing until real time has caught up.
        { "two-second bursts", { { 1.0, 200 }, { 3.0, 200 }, { 5.01, 200 }, { 7.0, 200 } }, { 0, 2, 4, 6 } },
        // Half a second every half second, each a little late.
        { "even bursts", { { 1.0, 50 }, { 1.55, 50 }, { 2.02, 50 }, { 2.6, 50 } }, { 0, 0.5, 1.0, 1.5 } },
        // Real time, then the source stalls for a second: the missing second
        // stays a gap so that what follows keeps its time.
        { "stall", { { 1.0, 1 }, { 1.01, 1 }, { 2.02, 1 }, { 2.03, 1 } }, { 0, 0.01, 1.02, 1.03 } },
        // A source that renders two seconds ahead: early is not a gap.
        { "ahead", { { 1.0, 200 }, { 1.0, 200 }, { 3.0, 200 } }, { 0, 2, 4 } },
        // Missing sound the server reports goes back to the clock even when
        // it is short, and a later short lag does not.
        { "reported gap", { { 1.0, 1 }, { 1.21, 1, true }, { 1.42, 1 } }, { 0, 0.21, 0.22 } },
        // A reported gap while the sound is ahead of the clock moves nothing.
        { "reported gap ahead", { { 1.0, 50 }, { 1.0, 50 }, { 1.2, 1, true } }, { 0, 0.5, 1.0 } },
    };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        CaptureTimeline timeline(kRate, seconds(0.5));
        std::optional<MediaTime> first;
        ASSERT_EQ(pattern.deliveries.size(), pattern.expectedStarts.size());
        for (size_t d = 0; d < pattern.deliveries.size(); ++d) {
            const Delivery& delivery = pattern.deliveries[d];
            std::optional<MediaTime> previousEnd;
            if (delivery.gapBefore)
                timeline.noteGap();
            for (int c = 0; c < delivery.chunks; ++c) {
                const MediaTime start = timeline.place(kChunk, seconds(delivery.at));
                if (!first)
                    first = start;
                if (c == 0)
                    EXPECT_NEAR((start - *first).seconds(), pattern.expectedStarts[d], 1e-6) << "delivery " << d;
                else // within a delivery the chunks lie back to back
                    EXPECT_NEAR((start - *previousEnd).seconds(), 0, 1e-6) << "delivery " << d << " chunk " << c;
                previousEnd = start + MediaTime(kChunk, kRate);
            }
        }
    }
}

TEST(CaptureTimeline, TheFirstFrameLiesWhereAShortLatencySaysButNeverBeforeTheStreamWasOpened)
{
    struct Case {
        double openedAt;
        double readAt;
        double latency;
        double expected;
    };
    const Case cases[] {
        { 0.0, 1.0, 0.05, 1.0 - 0.01 - 0.05 }, // heard one chunk and the latency before the read
        { 0.98, 1.0, 0.05, 0.98 }, // but not before the stream was opened
        // Two seconds "queued" by a source that renders ahead, or handed over
        // at once: heard as handed over.
        { 0.0, 1.0, 2.0, 1.0 - 0.01 },
    };
    for (const Case& c : cases) {
        CaptureTimeline timeline(kRate, seconds(c.openedAt));
        EXPECT_NEAR(timeline.place(kChunk, seconds(c.readAt), seconds(c.latency)).seconds(), c.expected, 1e-6);
    }
}
