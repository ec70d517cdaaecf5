/*
 * Checks the mappings between three time axes: source time in the recording, timeline time after
 * trimming and reordering, and played time after speed changes. EditState joins its kept regions
 * end to end in list order to form the timeline, and maps ranges, keyframes, events and waveforms
 * through them; the speed functions then work on timeline ranges alone. Most expectations use the
 * regions 0 to 5 and 8 to 12, which lay source 8 at timeline 5 and end the timeline at 9. The last
 * test compares a combined derivation with the same result made in separate steps.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Model/EditState.h"
#include "Model/PlayedTime.h"
#include "Model/TimelineCursorEvents.h"
#include "ModelTestSupport.h"

namespace {
TimelineSpeedRange speed(double start, double end, double rate, bool enabled = true)
{
    return TimelineSpeedRange { Uuid::random(), start, end, rate, enabled };
}

// Leaves the fades, the pan and the target offset at their defaults; tests that look at those set
// them on the returned range.
ZoomRange zoom(double start, double end)
{
    ZoomRange range;
    range.id = Uuid::random();
    range.sourceStart = start;
    range.sourceEnd = end;
    range.scale = 2;
    return range;
}

constexpr std::optional<double> none = std::nullopt;
} // namespace

TEST(TimeAxesTest, SourceToTimeline)
{
    const EditState cut = withRegions({ { 0, 5 }, { 8, 12 } });
    struct Row {
        double source;
        std::optional<double> point;
        std::optional<double> extrapolated;
    };
    // A region holds its start but not its end, so 5 maps nowhere while 8 maps to 5. Extrapolation
    // reaches only outside the whole recording kept: 15 lies 3 past the last end, giving 9 + 3 =
    // 12, but 6 lies in the cut and gets nothing either way.
    const Row rows[] = {
        { 3, 3, 3 },
        { 5, none, none },
        { 6, none, none },
        { 8, 5, 5 },
        { 12, none, 9 },
        { 15, none, 12 },
        { -1, none, -1 },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cut.timelineTimeForSourceTime(row.source), row.point) << row.source;
        EXPECT_EQ(cut.timelineTimeExtrapolatedForSourceTime(row.source), row.extrapolated) << row.source;
    }
    EXPECT_EQ(withRegions({ { 2, 5 } }).timelineTimeExtrapolatedForSourceTime(1), -1);
    // List order sets timeline order: 8 to 12 now fills timeline 0 to 4 and 0 to 5 follows it, so
    // source 1 lands at 4 + 1 = 5.
    const EditState reordered = withRegions({ { 8, 12 }, { 0, 5 } });
    EXPECT_EQ(reordered.timelineTimeForSourceTime(9), 1);
    EXPECT_EQ(reordered.timelineTimeForSourceTime(1), 5);
}

TEST(TimeAxesTest, TimelineToSource)
{
    const EditState cut = withRegions({ { 0, 5 }, { 8, 12 } });
    struct Row {
        double timeline;
        std::optional<double> point;
        std::optional<double> extrapolated;
    };
    // At the join, 5 belongs to the later region and gives 8. The two directions differ before the
    // start: a timeline time of -1 maps even without extrapolation, while source -1 did not.
    const Row rows[] = { { 5, 8, 8 }, { 9, none, 12 }, { 10, none, 13 }, { -1, -1, -1 }, { 4.5, 4.5, 4.5 } };
    for (const Row& row : rows) {
        EXPECT_EQ(cut.sourceTimeForTimelineTime(row.timeline), row.point) << row.timeline;
        EXPECT_EQ(cut.sourceTimeExtrapolatedForTimelineTime(row.timeline), row.extrapolated) << row.timeline;
    }
    EXPECT_EQ(withRegions({ { 2, 5 } }).sourceTimeForTimelineTime(-1), 1);
}

TEST(TimeAxesTest, EmptyRegionListMapsNothing)
{
    // No regions means nothing is kept, not that the recording is untrimmed: there is no identity
    // mapping to fall back on.
    const EditState empty;
    EXPECT_FALSE(empty.timelineTimeForSourceTime(0));
    EXPECT_FALSE(empty.timelineTimeExtrapolatedForSourceTime(0));
    EXPECT_FALSE(empty.sourceTimeForTimelineTime(0));
    EXPECT_FALSE(empty.sourceTimeExtrapolatedForTimelineTime(0));
    EXPECT_FALSE(empty.trimmedWaveform(std::vector<float>(10, 1.f), 10));
    EXPECT_TRUE(empty.timelineZoomRanges({ zoom(0, 1) }).empty());
    EXPECT_TRUE(empty
                    .timelineCursorEvents(
                        { TimelineCursorEvent { Uuid::random(), "move", 0, 0, 0, std::nullopt, std::nullopt, true } })
                    .empty());
}

TEST(TimeAxesTest, PlayedTimeThroughOneRange)
{
    const std::vector<TimelineSpeedRange> ranges { speed(2, 4, 2) };
    // The range 2 to 4 at rate 2 plays in 1 second. Time 3 is halfway in, so 2 + 1 / 2 = 2.5, and
    // later times come 1 second earlier, as 6 gives 5. Each pair is checked in both directions.
    const std::pair<double, double> pairs[] = { { 1, 1 }, { 3, 2.5 }, { 4, 3 }, { 6, 5 } };
    for (const auto& [timeline, played] : pairs) {
        EXPECT_DOUBLE_EQ(speedAdjustedTime(timeline, ranges), played) << timeline;
        EXPECT_DOUBLE_EQ(timelineTimeFromSpeedAdjustedTime(played, ranges), timeline) << played;
    }
}

TEST(TimeAxesTest, RangesThatDoNotCountChangeNothing)
{
    // In turn: disabled, zero rate, negative rate, empty, reversed, and a rate that is not a
    // number. Such a range is skipped, so times come back exactly unchanged.
    const std::vector<TimelineSpeedRange> ignored { speed(2, 4, 2, false), speed(2, 4, 0), speed(2, 4, -1),
        speed(4, 4, 2), speed(5, 3, 2), speed(1, 3, std::nan("")) };
    for (double t : { 0.0, 3.0, 7.5 }) {
        EXPECT_EQ(speedAdjustedTime(t, ignored), t);
        EXPECT_EQ(timelineTimeFromSpeedAdjustedTime(t, ignored), t);
    }
    EXPECT_EQ(speedAdjustedTime(3, {}), 3);
}

TEST(TimeAxesTest, OverlappingRangesAreNeitherMergedNorRejected)
{
    // Each range takes off its own saving, 5 seconds apiece, so 20 gives 10; merged into 0 to 15
    // they would give 12.5. At 7 the range starting at 0 answers with 3.5 although it is listed
    // second and the other range covers 7 too.
    const std::vector<TimelineSpeedRange> ranges { speed(5, 15, 2), speed(0, 10, 2) };
    EXPECT_DOUBLE_EQ(speedAdjustedTime(20, ranges), 10);
    EXPECT_DOUBLE_EQ(speedAdjustedTime(7, ranges), 3.5);
    EXPECT_DOUBLE_EQ(timelineTimeFromSpeedAdjustedTime(10, ranges), 20);
}

TEST(TimeAxesTest, RangeConvertersUseTheEndExclusivePointMappingAndKeepARegionsEnd)
{
    const EditState whole = withRegions({ { 0, 10 } });
    ZoomRange toEnd = zoom(2, 10);
    ZoomRange inside = zoom(2, 9.99);
    ZoomRange past = zoom(2, 10.5);
    // An end equal to a region's end is kept, although the point mapping excludes it. An end
    // beyond the region, as 10.5 is, drops the whole range instead of being clipped.
    const auto zooms = whole.timelineZoomRanges({ toEnd, inside, past });
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_EQ(zooms[0].id, toEnd.id);
    EXPECT_EQ(zooms[0].end, 10) << "an end at a kept region's end is that region's end";
    EXPECT_EQ(zooms[1].id, inside.id);
    EXPECT_EQ(zooms[1].start, 2);
    EXPECT_EQ(zooms[1].end, 9.99);
    // zoom() sets neither fades nor pan, so these are the defaults.
    EXPECT_EQ(zooms[1].fadeInDuration, 0.5);
    EXPECT_EQ(zooms[1].fadeOutDuration, 0.5);
    EXPECT_EQ(zooms[1].panDuration, 0.25);

    const auto speeds = whole.timelineSpeedRanges(
        { SpeedRange { Uuid::random(), 2, 10, 2, true }, SpeedRange { Uuid::random(), 2, 9.99, 2, true } });
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_EQ(speeds[0].end, 10);
    EXPECT_EQ(speeds[1].end, 9.99);

    const EditState cut = withRegions({ { 0, 5 }, { 8, 12 } });
    ZoomRange spanning = zoom(3, 9);
    spanning.fadeInDuration = 0.1;
    spanning.targetOffset = Point { 0.2, 0.3 };
    ZoomRange reversed = zoom(9, 3);
    // A range survives only if both ends map: 3 to 6 ends in the cut and 6 to 9 starts in it, so
    // both go. The one spanning the cut shrinks to 3 to 6 on the timeline. A reversed range is
    // neither dropped nor put in order: 9 to 3 becomes 6 to 3.
    const auto cutZooms = cut.timelineZoomRanges({ zoom(3, 6), spanning, zoom(6, 9), reversed });
    ASSERT_EQ(cutZooms.size(), 2u);
    EXPECT_EQ(cutZooms[0].id, spanning.id);
    EXPECT_EQ(cutZooms[0].start, 3);
    EXPECT_EQ(cutZooms[0].end, 6);
    EXPECT_EQ(cutZooms[0].fadeInDuration, 0.1);
    EXPECT_EQ(cutZooms[0].targetOffset, (Point { 0.2, 0.3 }));
    EXPECT_EQ(cutZooms[1].start, 6);
    EXPECT_EQ(cutZooms[1].end, 3);
    const auto toFirstEnd = cut.timelineZoomRanges({ zoom(3, 5) });
    ASSERT_EQ(toFirstEnd.size(), 1u);
    EXPECT_EQ(toFirstEnd[0].end, 5) << "the end of the first region, before the cut";
}

TEST(TimeAxesTest, PointItemsAtRegionEdges)
{
    const EditState cut = withRegions({ { 0, 5 }, { 8, 12 } });
    const std::vector<double> times { 0, 5, 6, 8, 12, 4.999 };
    std::vector<VolumeKeyframe> volumes;
    std::vector<KeystrokeEvent> keys;
    std::vector<TimelineCursorEvent> cursors;
    std::vector<TimelineCameraPiPEvent> cameras;
    for (double t : times) {
        volumes.push_back(VolumeKeyframe { Uuid::random(), t, 0.5f, std::nullopt });
        KeystrokeEvent key;
        key.sourceTime = t;
        keys.push_back(key);
        cursors.push_back(TimelineCursorEvent { Uuid::random(), "click", t, 4, 5, "left", "arrow", false });
        cameras.push_back(TimelineCameraPiPEvent { Uuid::random(), t, 0.1, 0.2, std::nullopt });
    }
    // Items at a single moment get no exception for a region's end, so 5 and 12 are dropped along
    // with 6. Source 8 becomes 5, and the result keeps the input's order rather than sorting by
    // time, hence 5 before 4.999.
    const std::vector<double> expected { 0, 5, 4.999 };
    const auto v = cut.timelineVolumeKeyframes(volumes);
    const auto k = cut.timelineKeystrokeEvents(keys);
    const auto c = cut.timelineCursorEvents(cursors);
    const auto p = cut.timelineCameraPiPEvents(cameras);
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(k.size(), 3u);
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(p.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].time, expected[i]);
        EXPECT_EQ(k[i].time, expected[i]);
        EXPECT_EQ(c[i].time, expected[i]);
        EXPECT_EQ(p[i].time, expected[i]);
    }
    // Ids show which input survived: the second result came from index 3 (source 8), the third
    // from index 5.
    EXPECT_EQ(v[1].id, volumes[3].id);
    EXPECT_EQ(k[2].id, keys[5].id);
    EXPECT_EQ(c[1].button, "left");
    EXPECT_FALSE(c[1].enabled);
    EXPECT_EQ(p[1].x, 0.1);
}

TEST(TimeAxesTest, ResolvingCameraKeyframes)
{
    const std::vector<TimelineCameraPiPEvent> recorded { { Uuid::random(), 1, 0.1, 0.1, std::nullopt },
        { Uuid::random(), 2, 0.9, 0.9, std::nullopt } };
    EditState state = withRegions({ { 0, 10 } });
    EXPECT_EQ(state.resolvedCameraPiPEvents(recorded, {}), recorded);
    // An override list that is set but empty means no camera events. Only an unset one lets the
    // recorded events through.
    state.cameraPiPOverrides = std::vector<CameraPiPEvent> {};
    EXPECT_TRUE(state.resolvedCameraPiPEvents(recorded, recorded).empty());

    const EasingCurve curve { 0.1, 0.2, 0.3, 0.4 };
    // An override takes the id of an existing event close to it in time: 0.005 s away is near
    // enough, 0.02 s is not and gets another id. Time, position and curve come from the override.
    state.cameraPiPOverrides
        = std::vector<CameraPiPEvent> { { 2.005, 0.5, 0.6, curve }, { 2.02, 0.7, 0.8, std::nullopt } };
    const std::vector<TimelineCameraPiPEvent> existing { { Uuid::random(), 2.0, 0, 0, std::nullopt } };
    const auto resolved = state.resolvedCameraPiPEvents(recorded, existing);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0].id, existing[0].id);
    EXPECT_EQ(resolved[0].time, 2.005);
    EXPECT_EQ(resolved[0].x, 0.5);
    EXPECT_EQ(resolved[0].outCurve, curve);
    EXPECT_NE(resolved[1].id, existing[0].id);
}

TEST(TimeAxesTest, AnExistingKeyframeIdGoesToOneOverrideOnly)
{
    EditState state = withRegions({ { 0, 10 } });
    // Both overrides lie within reach of the event at 2.0, but an id may be handed out once only,
    // or two keyframes would share it.
    state.cameraPiPOverrides
        = std::vector<CameraPiPEvent> { { 2.001, 0.5, 0.5, std::nullopt }, { 2.004, 0.6, 0.6, std::nullopt } };
    const std::vector<TimelineCameraPiPEvent> existing { { Uuid::random(), 2.0, 0, 0, std::nullopt },
        { Uuid::random(), 2.003, 0, 0, std::nullopt } };
    const auto resolved = state.resolvedCameraPiPEvents({}, existing);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0].id, existing[0].id);
    EXPECT_EQ(resolved[1].id, existing[1].id);

    // With a single event left to match, the first override in the list claims it and the second
    // gets an id of its own.
    const auto crowded = state.resolvedCameraPiPEvents({}, { existing[0] });
    EXPECT_EQ(crowded[0].id, existing[0].id);
    EXPECT_NE(crowded[1].id, existing[0].id);
}

TEST(TimeAxesTest, TrimmedWaveform)
{
    std::vector<float> waveform(100);
    // Every sample holds its own index, so values(from, to) spells out which indices are expected.
    for (int i = 0; i < 100; ++i)
        waveform[i] = static_cast<float>(i);
    const auto values = [](int from, int to) {
        std::vector<float> out;
        for (int i = from; i < to; ++i)
            out.push_back(static_cast<float>(i));
        return out;
    };
    std::vector<float> expected = values(0, 20);
    const auto tail = values(50, 60);
    expected.insert(expected.end(), tail.begin(), tail.end());
    // The second argument is the length in seconds: 100 samples over 10 s make 10 a second, so 0
    // to 2 takes indices 0 to 19 and 5 to 6 takes 50 to 59. The pieces are joined in region order.
    EXPECT_EQ(withRegions({ { 0, 2 }, { 5, 6 } }).trimmedWaveform(waveform, 10), expected);
    // A region reaching past either end is clipped to the samples there are; when nothing is left
    // of any region the result is none, not an empty list.
    EXPECT_EQ(withRegions({ { 9.5, 12 } }).trimmedWaveform(waveform, 10), values(95, 100));
    EXPECT_EQ(withRegions({ { -3, 1 } }).trimmedWaveform(waveform, 10), values(0, 10));
    EXPECT_FALSE(withRegions({ { 0, 2 } }).trimmedWaveform(waveform, 0));
    EXPECT_FALSE(withRegions({ { 0, 2 } }).trimmedWaveform({}, 10));
    EXPECT_FALSE(withRegions({ { 20, 30 }, { -5, -1 } }).trimmedWaveform(waveform, 10));
    // Indices beyond any integer are clamped to the ends rather than overflowing.
    EXPECT_EQ(withRegions({ { 0, 1e300 } }).trimmedWaveform(waveform, 1e-300)->size(), 100u);
}

TEST(TimeAxesTest, ALongRecordingsPointerEventsAreMappedAndDrawnAsInTurn)
{
    // Long enough for the drawn lists to be made beside the mapped list:
    // clicks (some disabled), short flickers of the cursor shape and long
    // runs of it, and events inside a cut and before a trimmed start.
    std::vector<TimelineCursorEvent> events;
    for (int i = 0; i < 50'000; ++i) {
        TimelineCursorEvent event;
        event.id = Uuid::random();
        event.time = i * 0.01;
        event.type = i % 97 == 0 ? "click" : "move";
        event.enabled = i % 3 != 0;
        // Every 1,000 events the shape flickers for 3 events, 0.03 s. Otherwise the second half of
        // each 5,000 shows a pointer, and the remaining events carry no shape.
        if (i % 1000 < 3)
            event.cursorType = "ibeam";
        else if (i % 5000 >= 2500)
            event.cursorType = "pointer";
        events.push_back(std::move(event));
    }
    const SharedList<TimelineCursorEvent> recorded(std::move(events));
    // In turn: everything kept, a cut from 200 to 210, a trimmed start, two regions out of source
    // order, and nothing kept.
    const TimelineCursorEvents::Spans cases[] = {
        { { 0, 500 } },
        { { 0, 200 }, { 210, 500 } },
        { { 0.5, 500 } },
        { { 300, 400 }, { 100, 200 } },
        {},
    };
    for (const auto& spans : cases) {
        SCOPED_TRACE(spans.size());
        const TimelineCursorEvents derived = TimelineCursorEvents::derive(recorded, spans);
        EditState cut;
        for (const auto& [start, end] : spans)
            cut.regions.push_back(TimeRegion { Uuid(), start, end });
        const SharedList<TimelineCursorEvent> mapped = cut.sharedTimelineCursorEvents(recorded);
        EXPECT_TRUE(derived.events == mapped);
        // Equal contents are not enough: the mapped list must share the recorded storage in the
        // same cases whichever way it is made.
        EXPECT_EQ(derived.events.sharesStorageWith(recorded), mapped.sharesStorageWith(recorded));
        EXPECT_TRUE(derived.drawn.events.sharesStorageWith(derived.events));
        const CursorEventLists drawn = CursorEventLists::of(mapped);
        EXPECT_TRUE(derived.drawn.moves == drawn.moves);
        EXPECT_TRUE(derived.drawn.clicks == drawn.clicks);
        // Guards against the comparisons passing on lists that are almost empty. The shortest case
        // keeps 200 s, about 206 clicks, of which some 137 are enabled.
        if (!spans.empty())
            EXPECT_GT(drawn.clicks.size(), 100u);
    }
}
