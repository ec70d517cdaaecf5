/*
 * Checks the functions that turn a recording's cursor events into what is drawn at a time t:
 * pointer position and type, press scale, and zoom state. Event positions are in cursor-space
 * pixels, while zoom centres are fractions of that space, so 250 in a space 1000 wide is 0.25. The
 * pieces build on each other: the centres expected of rangeZoomState are those that clusterClicks
 * gives with a threshold of 0.5 divided by the zoom scale, with nearestClusterCentroid choosing
 * the cluster for t. Most expected numbers sit on or beside the edge of a window, where an
 * inclusive bound or a tie decides the result.
 */
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "Compositor/ClickEffects.h"
#include "CompositorTestSupport.h"
#include "Model/EasedProgress.h"

using namespace ClickEffects;

namespace {
::testing::AssertionResult pointNear(const std::optional<Point>& actual, Point expected)
{
    // The missing point is tested first because the lines below dereference it; an absent centre
    // is thus a normal test failure.
    if (!actual)
        return ::testing::AssertionFailure() << "no point";
    // Each axis has its own absolute tolerance of 1e-9, enough for the rounding of a division by
    // the space size and of an average.
    if (std::abs(actual->x - expected.x) < 1e-9 && std::abs(actual->y - expected.y) < 1e-9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual->x << ", " << actual->y << ")";
}
} // namespace

TEST(ClickEffectsTest, BisectionSearches)
{
    // Both searches need events in time order. The pair at 2 tells them apart: "at or after" stops
    // at index 1, the first of the pair, and "after" at index 3, so [1, 3) is exactly the events
    // at 2.
    const std::vector events { moveEvent(1), moveEvent(2), moveEvent(2), moveEvent(3) };
    EXPECT_EQ(firstIndexAtOrAfter(2, events), 1u);
    EXPECT_EQ(firstIndexAfter(2, events), 3u);
    EXPECT_EQ(firstIndexAtOrAfter(0, events), 0u);
    // With nothing later than t the result is the list size, which is one past the last valid
    // index; callers must check it before they use it.
    EXPECT_EQ(firstIndexAfter(5, events), 4u);
    EXPECT_EQ(firstIndexAtOrAfter(1, {}), 0u);
    EXPECT_EQ(firstIndexAfter(1, {}), 0u);
}

TEST(ClickEffectsTest, InterpolatedCursor)
{
    // An empty list gives the origin and no type at all, which differs from the "arrow" that an
    // untyped event yields below.
    const CursorSample none = interpolatedCursor(1, {});
    EXPECT_EQ(none.position, (Point { 0, 0 }));
    EXPECT_FALSE(none.cursorType);

    // Position is interpolated and type is not: at 1.5, halfway, x is 100 + 0.5 * 100 = 150 and y
    // is 100 + 0.5 * 200 = 200, while the type stays that of the event already reached.
    const std::vector events { moveEvent(1, 100, 100, "pointingHand"), moveEvent(2, 200, 300) };
    struct Case {
        double t;
        Point position;
        std::string type;
    };
    const Case cases[] = {
        { 0.5, { 100, 100 }, "pointingHand" }, // before the first event
        { 1.0, { 100, 100 }, "pointingHand" }, // exactly on an event
        { 1.5, { 150, 200 }, "pointingHand" }, // the earlier event's type
        { 2.0, { 200, 300 }, "arrow" }, // an untyped event counts as an arrow
        { 9.0, { 200, 300 }, "arrow" }, // after the last event
    };
    for (const Case& c : cases) {
        const CursorSample sample = interpolatedCursor(c.t, events);
        EXPECT_EQ(sample.position, c.position) << c.t;
        EXPECT_EQ(sample.cursorType, c.type) << c.t;
    }

    // Several events at t: the last of them gives position and type.
    const std::vector same { moveEvent(0, 0, 0), moveEvent(1, 10, 10, "iBeam"), moveEvent(1, 20, 20, "text"),
        moveEvent(2, 30, 30) };
    const CursorSample atTie = interpolatedCursor(1, same);
    EXPECT_EQ(atTie.position, (Point { 20, 20 }));
    EXPECT_EQ(atTie.cursorType, "text");
}

TEST(ClickEffectsTest, ClickPressScale)
{
    // The press goes from 1.0 down to 0.8 in 0.08 s and back to 1.0 in the next 0.12 s. So 10.04
    // is halfway down and 10.14 halfway back, both 0.9.
    const std::vector clicksAt10 { clickEvent(10) };
    struct Case {
        double t, scale;
    };
    for (const Case c : { Case { 9.9, 1.0 }, Case { 10.0, 1.0 }, Case { 10.04, 0.9 }, Case { 10.08, 0.8 },
             Case { 10.14, 0.9 }, Case { 10.2, 1.0 }, Case { 10.5, 1.0 } })
        EXPECT_NEAR(clickPressScale(c.t, clicksAt10), c.scale, 1e-9) << c.t;
    // The time is that of the deepest press, so a disabled click that still counted would give 0.8
    // here.
    EXPECT_EQ(clickPressScale(10.08, { clickEvent(10, 0, 0, false) }), 1.0);
    // The latest click in the window decides.
    EXPECT_NEAR(clickPressScale(10.14, { clickEvent(10), clickEvent(10.06) }), 0.8, 1e-9);
}

TEST(ClickEffectsTest, ClicksInWindowAreInclusiveAndEnabledOnly)
{
    // The two clicks at time 2 differ only in being enabled, so the ids below are needed to show
    // which of them was kept.
    const std::vector events { clickEvent(1), moveEvent(1.5), clickEvent(2, 0, 0, false), clickEvent(2), clickEvent(3),
        clickEvent(3.5) };
    const auto found = clicks(events, 1, 3);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, events[0].id);
    EXPECT_EQ(found[1].id, events[3].id);
    EXPECT_EQ(found[2].id, events[4].id);
}

TEST(ClickEffectsTest, ClusterClicks)
{
    // In fractions the clicks are (0.1, 0.1), (0.3, 0.1) and (0.9, 0.9). The second is 0.2 from
    // the first and joins it, giving a centroid of (0.2, 0.1); the third is about 1.06 from that
    // and starts a new cluster. The move between them must neither join nor split.
    const auto three = clusterClicks(
        { clickEvent(1, 100, 100), clickEvent(2, 300, 100), moveEvent(2.5, 999, 999), clickEvent(3, 900, 900) }, 1000,
        1000, 0.5);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_TRUE(pointNear(three[0].centroid, { 0.2, 0.1 }));
    EXPECT_EQ(three[0].count, 2);
    EXPECT_EQ(three[0].timeStart, 1);
    EXPECT_EQ(three[0].timeEnd, 2);
    // The sum stays in fractions, 0.1 + 0.3, so that the centroid is always the sum divided by the
    // count.
    EXPECT_NEAR(three[0].sumX, 0.4, 1e-12);
    EXPECT_EQ(three[1].centroid, (Point { 0.9, 0.9 }));

    // The running centroid lets a slow drift stay in one cluster.
    std::vector<TimelineCursorEvent> drift;
    // In fractions x runs 0, 0.2, 0.4, 0.6, 0.8. The last click is 0.8 from the first, but the
    // mean of the four before it is 0.3, so it is 0.5 away, right at the threshold, and still
    // joins.
    for (int i = 0; i < 5; ++i)
        drift.push_back(clickEvent(i, 400 * i, 0));
    EXPECT_EQ(clusterClicks(drift, 2000, 1000, 0.5).size(), 1u);

    // List order, not place: A, far B, A again are three clusters.
    EXPECT_EQ(
        clusterClicks({ clickEvent(1, 0, 0), clickEvent(2, 1000, 1000), clickEvent(3, 0, 0) }, 1000, 1000, 0.5).size(),
        3u);
    // timeEnd is the latest time even when the list is out of order.
    EXPECT_EQ(clusterClicks({ clickEvent(5, 0, 0), clickEvent(3, 0, 0) }, 100, 100, 0.5).front().timeEnd, 5);

    // A space without width cannot turn pixels into fractions, so the result is empty and no
    // division by zero takes place.
    EXPECT_TRUE(clusterClicks({ clickEvent(1, 1, 1) }, 0, 100, 0.5).empty());
    EXPECT_TRUE(clusterClicks({ clickEvent(1, 1, 1, false), moveEvent(2) }, 100, 100, 0.5).empty());
}

TEST(ClickEffectsTest, NearestClusterCentroid)
{
    // The time spans are [1, 2], [2, 3], [6, 7] and [6, 7]: two that touch at 2, a gap from 3 to
    // 6, and two that are equal.
    const std::vector<ClickCluster> clusters {
        { { 0.1, 0.1 }, 1, 2, 0.1, 0.1, 1 },
        { { 0.5, 0.5 }, 2, 3, 0.5, 0.5, 1 },
        { { 0.9, 0.9 }, 6, 7, 0.9, 0.9, 1 },
        { { 0.7, 0.7 }, 6, 7, 0.7, 0.7, 1 },
    };
    EXPECT_FALSE(nearestClusterCentroid({}, 1));
    EXPECT_EQ(nearestClusterCentroid(clusters, 2), (Point { 0.1, 0.1 })); // first containing t
    EXPECT_EQ(nearestClusterCentroid(clusters, 2.5), (Point { 0.5, 0.5 }));
    EXPECT_EQ(nearestClusterCentroid(clusters, 0), (Point { 0.1, 0.1 }));
    // In the gap, 4.6 is 1.6 after the span ending at 3 and 1.4 before those starting at 6.
    EXPECT_EQ(nearestClusterCentroid(clusters, 4.6), (Point { 0.9, 0.9 })); // nearer the later ones
    EXPECT_EQ(nearestClusterCentroid(clusters, 9), (Point { 0.9, 0.9 })); // first of equals
}

TEST(ClickEffectsTest, ClickZoomEnvelope)
{
    // The zoom rises during the second before the click, holds for 0.8 s after it and falls for
    // one second: 9 to 10, 10 to 10.8, 10.8 to 11.8. At 11.3 half of the fall is left, hence 0.5.
    const std::vector clicksAt10 { clickEvent(10, 250, 500) };
    struct Case {
        double t;
        double progress; // 0: inactive
    };
    for (const Case c : { Case { 8.5, 0 }, Case { 9.0, 0 }, Case { 9.5, 0.5 }, Case { 10.0, 1.0 }, Case { 10.4, 1.0 },
             Case { 10.79, 1.0 }, Case { 11.3, 0.5 }, Case { 11.8, 0 }, Case { 12.5, 0 } }) {
        const ZoomState state = clickZoomState(c.t, clicksAt10, 1000, 1000);
        if (c.progress == 0) {
            // At zero progress the whole state must equal the default one, so no centre is left
            // behind at 9.0 or 11.8.
            EXPECT_EQ(state, ZoomState {}) << c.t;
            continue;
        }
        EXPECT_TRUE(state.isActive) << c.t;
        EXPECT_NEAR(state.progress, c.progress, 1e-9) << c.t;
        EXPECT_TRUE(pointNear(state.center, { 0.25, 0.5 })) << c.t;
        // A click zoom leaves scale and pan duration unset, whereas rangeZoomState fills them from
        // its range.
        EXPECT_FALSE(state.scale);
        EXPECT_FALSE(state.panDuration);
    }
    // Without a cursor space the zoom still runs; only the centre is absent, so its users must
    // handle an active state without one.
    const ZoomState noSpace = clickZoomState(10, clicksAt10, 0, 0);
    EXPECT_TRUE(noSpace.isActive);
    EXPECT_FALSE(noSpace.center);
    EXPECT_FALSE(clickZoomState(10, { clickEvent(10, 0, 0, false) }, 100, 100).isActive);
}

TEST(ClickEffectsTest, RangeZoomState)
{
    TimelineZoomRange range = zoomRange(10, 11);
    range.fadeInDuration = 1.0;
    range.fadeOutDuration = 1.0;
    range.panDuration = 0.7;
    const std::vector<TimelineCursorEvent> clicks { clickEvent(10.5, 100, 100), clickEvent(10.6, 300, 100) };

    // Fades are capped at half the range: at 10.25 the raw progress is 0.5.
    ZoomState state = rangeZoomState(10.25, { range }, clicks, 1000, 1000);
    EXPECT_TRUE(state.isActive);
    EXPECT_NEAR(state.progress, easedProgress(0.5), 1e-12);
    EXPECT_EQ(state.scale, 2.0);
    EXPECT_EQ(state.panDuration, 0.7);
    // Scale 2 clusters within 0.25: both clicks form one cluster.
    EXPECT_TRUE(pointNear(state.center, { 0.2, 0.1 }));

    // Each side eases on its own curve: a linear one against an ease-in,
    // either way round, so that a side on the other's curve is seen.
    const EasingCurve linear { 0, 0, 1, 1 };
    const EasingCurve easeIn { 0.42, 0, 1, 1 };
    // Guards the checks below: if both curves gave nearly the same value at 0.4, swapping them
    // would go unnoticed.
    ASSERT_GT(std::abs(easedProgress(0.4, easeIn) - 0.4), 0.1);
    for (const auto& [in, out] : { std::pair { linear, easeIn }, std::pair { easeIn, linear } }) {
        TimelineZoomRange curved = range;
        curved.fadeInCurve = in;
        curved.fadeOutCurve = out;
        // With each fade capped at 0.5 s, 10.2 is 0.2 / 0.5 = 0.4 into the fade in, and 10.8 has
        // 0.2 / 0.5 = 0.4 of the fade out left. The same 0.4 on both sides leaves the curve as the
        // only difference.
        EXPECT_NEAR(rangeZoomState(10.2, { curved }, clicks, 1000, 1000).progress, easedProgress(0.4, in), 1e-9);
        EXPECT_NEAR(rangeZoomState(10.8, { curved }, clicks, 1000, 1000).progress, easedProgress(0.4, out), 1e-9);
        EXPECT_EQ(rangeZoomState(10.5, { curved }, clicks, 1000, 1000).progress, 1.0);
    }
    EXPECT_NEAR(easedProgress(0.4, linear), 0.4, 1e-12);

    // A stronger zoom groups only closer clicks (threshold 0.5 / 4).
    TimelineZoomRange strong = range;
    strong.scale = 4;
    // The clicks are 0.2 apart, more than 0.125, so they form two clusters; at 10.5 the first
    // one's click is happening, and its centroid is (0.1, 0.1).
    EXPECT_TRUE(pointNear(rangeZoomState(10.5, { strong }, clicks, 1000, 1000).center, { 0.1, 0.1 }));

    // A target wins over the clicks; without a cursor space there is no centre.
    TimelineZoomRange targeted = range;
    targeted.targetOffset = Point { 0.8, 0.3 };
    EXPECT_EQ(rangeZoomState(10.5, { targeted }, clicks, 1000, 1000).center, (Point { 0.8, 0.3 }));
    EXPECT_FALSE(rangeZoomState(10.5, { range }, clicks, 0, 1000).center);

    // No fade on a side with a zero fade length.
    TimelineZoomRange sharp = zoomRange(0, 4);
    sharp.fadeInDuration = 0;
    // The start of a range is where a fade would give 0, as the last check of this test shows;
    // with zero length the progress is 1 at once.
    EXPECT_EQ(rangeZoomState(0, { sharp }, {}, 100, 100).progress, 1.0);

    // Equal progress: the first in list order wins; disabled ranges never do.
    TimelineZoomRange first = zoomRange(0, 10, 1.5);
    TimelineZoomRange second = zoomRange(2, 8, 3.0);
    EXPECT_EQ(rangeZoomState(5, { first, second }, {}, 100, 100).scale, 1.5);
    first.enabled = false;
    EXPECT_EQ(rangeZoomState(5, { first, second }, {}, 100, 100).scale, 3.0);

    EXPECT_EQ(rangeZoomState(12, { range }, clicks, 1000, 1000), ZoomState {});
    EXPECT_EQ(rangeZoomState(10.0, { range }, clicks, 1000, 1000), ZoomState {}); // progress 0 at the start
}

TEST(ClickEffectsTest, AutoZoomRanges)
{
    struct Case {
        const char* name;
        std::vector<double> clicks;
        std::optional<double> duration;
        std::vector<std::pair<double, double>> ranges;
    };
    // Each click at c opens a window from c - 0.3 to c + 1.5. Clicks at 5 and 8 give [4.7, 6.5]
    // and [7.7, 9.5], 1.2 s apart, which become one; a click at 9 opens at 8.7, 2.2 s later, and
    // stays separate.
    const Case cases[] = {
        { "a gap of 1.2 s merges", { 5.0, 8.0 }, 60, { { 4.7, 9.5 } } },
        { "a gap of 2.2 s does not", { 5.0, 9.0 }, 60, { { 4.7, 6.5 }, { 8.7, 10.5 } } },
        { "clicks in the last second are ignored", { 59.5 }, 60, {} },
        { "starts are clamped to 0", { 0.1 }, 60, { { 0, 1.6 } } },
        { "ends are clamped to the duration", { 58.8 }, 60, { { 58.5, 60 } } },
        { "no duration means no end", { 100 }, std::nullopt, { { 99.7, 101.5 } } },
        { "windows are sorted by start", { 20, 5 }, 60, { { 4.7, 6.5 }, { 19.7, 21.5 } } },
        { "no clicks", {}, 60, {} },
    };
    for (const Case& c : cases) {
        std::vector<TimelineCursorEvent> events { moveEvent(1) };
        for (const double time : c.clicks)
            events.push_back(clickEvent(time));
        // Each case also carries a move and a disabled click, and neither may add a window, not
        // even where the expected list is empty.
        events.push_back(clickEvent(30, 0, 0, false));
        const auto ranges = autoZoomRanges(events, c.duration, 1.5);
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.name;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_NEAR(ranges[i].sourceStart, c.ranges[i].first, 1e-9) << c.name;
            EXPECT_NEAR(ranges[i].sourceEnd, c.ranges[i].second, 1e-9) << c.name;
            EXPECT_EQ(ranges[i].scale, 1.5);
            EXPECT_TRUE(ranges[i].enabled);
            // The optional settings stay unset, so an automatic range carries no fade, pan or
            // target choice of its own.
            EXPECT_FALSE(
                ranges[i].fadeInCurve || ranges[i].fadeInDuration || ranges[i].panDuration || ranges[i].targetOffset);
        }
    }
    const std::vector events { clickEvent(5), clickEvent(20) };
    const auto once = autoZoomRanges(events, 60, 1.5);
    const auto again = autoZoomRanges(events, 60, 1.5);
    ASSERT_EQ(once.size(), 2u);
    EXPECT_EQ(once[0].sourceStart, again[0].sourceStart);
    // Times repeat from run to run but ids do not, so ranges from two runs cannot be matched by
    // id.
    EXPECT_NE(once[0].id, again[0].id);
    EXPECT_NE(once[0].id, once[1].id);
}
