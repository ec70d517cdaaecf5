/*
 * Checks that EffectsExporter::scaleCompositorTimes divides the timeline positions in a compositor
 * config by the speed and leaves other values alone. fill() loads lists that are partly out of
 * order or disabled; the test scales them, then reads both the lists as given and the sorted or
 * filtered ones derived from them. Both kinds must be scaled, or the two views would disagree. The
 * config is reached through lock(), and each handle is let go before the next is taken.
 */
#include <gtest/gtest.h>

#include "Export/EffectsExporter.h"

namespace {

TimelineCursorEvent cursor(const char* type, double time, bool enabled = true)
{
    TimelineCursorEvent e;
    e.id = Uuid::random();
    e.type = type;
    e.time = time;
    e.x = 10;
    e.y = 20;
    e.cursorType = "arrow";
    e.enabled = enabled;
    return e;
}

TimelineKeystrokeEvent key(double time, bool enabled = true)
{
    TimelineKeystrokeEvent e;
    e.id = Uuid::random();
    e.time = time;
    e.keyType = "key";
    e.displayString = "A";
    e.enabled = enabled;
    return e;
}

TimelineAnnotation annotation(double start, double end)
{
    TimelineAnnotation a;
    a.id = Uuid::random();
    a.shape = AnnotationShape::arrow({ 0, 0 }, { 1, 1 });
    a.start = start;
    a.end = end;
    return a;
}

void fill(ZoomClickCompositorConfig& config)
{
    auto f = config.lock();
    // The disabled click at 8 stays in the full list but not among the clicks: 4 events, 1 click,
    // 2 moves.
    f->setCursorEvents({ cursor("move", 1), cursor("click", 3), cursor("click", 8, false), cursor("move", 9) });
    f->setCameraPiPEvents({ TimelineCameraPiPEvent { Uuid::random(), 6, 0.2, 0.3, std::nullopt },
        TimelineCameraPiPEvent { Uuid::random(), 2, 0.8, 0.7, EasingCurve { 0.4, 0, 0.6, 1 } } });
    TimelineZoomRange zoom;
    zoom.id = Uuid::random();
    zoom.start = 4;
    zoom.end = 6;
    zoom.fadeInDuration = 0.7;
    zoom.fadeOutDuration = 0.4;
    zoom.panDuration = 0.3;
    f->setZoomRanges({ zoom });
    f->setAnnotations({ annotation(8, 10), annotation(2, 3) });
    TimelineSubtitle plain;
    plain.id = Uuid::random();
    plain.start = 12;
    plain.end = 14;
    TimelineSubtitle worded = plain;
    worded.id = Uuid::random();
    worded.start = 4;
    worded.end = 6;
    // Word times are positions on the timeline, not offsets from the subtitle's start, so they
    // need scaling too.
    worded.words = std::vector<TimelineSubtitleWord> { { "a", 4, 5 }, { "b", 5, 6 } };
    f->setSubtitles({ plain, worded });
    f->setKeystrokeEvents({ key(10), key(7, false), key(5) });
    f->selectedAnnotationId = Uuid::random();
}

} // namespace

TEST(CompositorTimesTest, EveryEventTimeIsDividedBySpeed)
{
    // A speed of 2 moves the click at 3 to 1.5, and 0.5 moves it to 6.
    for (double speed : { 2.0, 0.5 }) {
        SCOPED_TRACE(speed);
        // A new config for each speed, since scaling one config twice would combine the factors: 3
        // / 2 / 0.5 is 3 again.
        ZoomClickCompositorConfig config;
        fill(config);
        std::optional<Uuid> selected;
        Size screen;
        {
            auto f = config.lock();
            selected = f->selectedAnnotationId;
            f->screenSize = { 1234, 567 };
            screen = f->screenSize;
        }
        EffectsExporter::scaleCompositorTimes(config.lock(), speed);
        auto f = config.lock();
        const double k = 1 / speed;
        ASSERT_EQ(f->cursorEvents().size(), 4u);
        EXPECT_DOUBLE_EQ(f->cursorEvents()[1].time, 3 * k);
        EXPECT_EQ(f->cursorEvents()[1].x, 10);
        EXPECT_EQ(f->cursorEvents()[1].cursorType, "arrow");
        ASSERT_EQ(f->clickEvents().size(), 1u);
        EXPECT_DOUBLE_EQ(f->clickEvents()[0].time, 3 * k);
        ASSERT_EQ(f->moveEvents().size(), 2u);
        EXPECT_DOUBLE_EQ(f->moveEvents()[1].time, 9 * k);

        // The event at 2 was given second, so it comes first here with its own curve, while the
        // list as given still starts with 6.
        ASSERT_EQ(f->sortedCameraPiPEvents().size(), 2u);
        EXPECT_DOUBLE_EQ(f->sortedCameraPiPEvents()[0].time, 2 * k);
        EXPECT_EQ(f->sortedCameraPiPEvents()[0].outCurve, (EasingCurve { 0.4, 0, 0.6, 1 }));
        EXPECT_DOUBLE_EQ(f->cameraPiPEvents()[0].time, 6 * k);

        const TimelineZoomRange& zoom = f->zoomRanges()[0];
        EXPECT_DOUBLE_EQ(zoom.start, 4 * k);
        EXPECT_DOUBLE_EQ(zoom.end, 6 * k);
        // Fade and pan lengths are not scaled: at speed 2 the range 4 to 6 becomes 2 to 3, yet its
        // fade-in stays 0.7.
        EXPECT_DOUBLE_EQ(zoom.fadeInDuration, 0.7);
        EXPECT_DOUBLE_EQ(zoom.fadeOutDuration, 0.4);
        EXPECT_DOUBLE_EQ(zoom.panDuration, 0.3);

        EXPECT_DOUBLE_EQ(f->annotations()[0].start, 8 * k);
        EXPECT_DOUBLE_EQ(f->annotations()[0].end, 10 * k);
        EXPECT_DOUBLE_EQ(f->sortedAnnotations()[0].start, 2 * k);

        const TimelineSubtitle& worded = f->sortedSubtitles()[0];
        EXPECT_DOUBLE_EQ(worded.start, 4 * k);
        ASSERT_TRUE(worded.words);
        EXPECT_DOUBLE_EQ((*worded.words)[1].start, 5 * k);
        EXPECT_DOUBLE_EQ((*worded.words)[1].end, 6 * k);
        // A subtitle without words must keep none, not gain an empty list.
        EXPECT_FALSE(f->sortedSubtitles()[1].words);
        EXPECT_DOUBLE_EQ(f->sortedSubtitles()[1].end, 14 * k);

        ASSERT_EQ(f->keystrokeEvents().size(), 3u);
        EXPECT_DOUBLE_EQ(f->keystrokeEvents()[0].time, 10 * k);
        // The disabled key at 7 is left out and the others are sorted, which gives 5, then 10.
        ASSERT_EQ(f->sortedKeystrokeEvents().size(), 2u);
        EXPECT_DOUBLE_EQ(f->sortedKeystrokeEvents()[0].time, 5 * k);

        // An ID and a size are not times, so both must come through unchanged.
        EXPECT_EQ(f->selectedAnnotationId, selected);
        EXPECT_EQ(f->screenSize, screen);
    }
}

TEST(CompositorTimesTest, EmptyListsStayEmpty)
{
    // No list is set here, so scaling has nothing to work on and must not add entries.
    ZoomClickCompositorConfig config;
    EffectsExporter::scaleCompositorTimes(config.lock(), 2.0);
    auto f = config.lock();
    EXPECT_TRUE(f->cursorEvents().empty());
    EXPECT_TRUE(f->zoomRanges().empty());
    EXPECT_TRUE(f->sortedSubtitles().empty());
    EXPECT_TRUE(f->sortedKeystrokeEvents().empty());
}
