// The annotation lane: drag zones, clamped reports, the shape symbols, and
// clicks and drags on the widget with its hand cursors (offscreen).
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Editor/AnnotationLaneContent.h"

namespace {

using namespace AnnotationLaneGeometry;
using SpanLaneGeometry::DragKind;

// The last field is the total divided by the visible span, so window(0, 100) gives 1 and
// window(25, 50) would give 2. A visible span of 0 makes the ratio infinite, which the release
// checks use as a lane with no usable scale.
TimelineViewport window(double start, double visible, double total = 100)
{
    return { start, visible, total, total / visible };
}

TEST(AnnotationLaneGeometry, ZonesReportsAndSymbols)
{
    // On a 20-pt block the outer 8 pt resize and the middle 4 move.
    struct Zone {
        double localX, width;
        DragKind kind;
    };
    // Both edges of the middle belong to the move: 8 and 12 still move, while 7.9 and 12.1 resize.
    // On the 100-pt block the end zone starts past 100 - 8 = 92, so 93 resizes.
    for (const Zone& z : std::vector<Zone> { { 7.9, 20, DragKind::resizingStart }, { 8, 20, DragKind::movingBody },
             { 12, 20, DragKind::movingBody }, { 12.1, 20, DragKind::resizingEnd }, { 50, 100, DragKind::movingBody },
             { 93, 100, DragKind::resizingEnd } })
        EXPECT_EQ(dragKindAt(z.localX, z.width), z.kind) << z.localX << " of " << z.width;
    const TimelineViewport v = window(0, 100); // 10 pt per second
    // A drag of 50 pt at 10 pt per second is 5 s, so a block starting at 10 is reported at 15.
    EXPECT_DOUBLE_EQ(*AnnotationLaneGeometry::released(DragKind::movingBody, 10, 20, 50, 1000, v), 15);
    // 500 pt to the left would put the start at 10 - 50 = -40. The report stops at -0.2, just
    // before the recording begins.
    EXPECT_DOUBLE_EQ(*AnnotationLaneGeometry::released(DragKind::movingBody, 10, 20, -500, 1000, v), -0.2);
    EXPECT_DOUBLE_EQ(*AnnotationLaneGeometry::released(DragKind::resizingStart, 10, 20, -500, 1000, v), -0.2);
    // The far side has the same margin: 20 + 200 = 220 is held to 100 + 0.2.
    EXPECT_DOUBLE_EQ(*AnnotationLaneGeometry::released(DragKind::resizingEnd, 10, 20, 2000, 1000, v), 100.2);
    // With no lane width or no visible span, points cannot be turned into seconds, so the result
    // is an empty optional rather than a time.
    EXPECT_FALSE(AnnotationLaneGeometry::released(DragKind::movingBody, 10, 20, 50, 0, v));
    EXPECT_FALSE(AnnotationLaneGeometry::released(DragKind::movingBody, 10, 20, 50, 1000, window(0, 0)));
    EXPECT_EQ(shapeSymbol(AnnotationShape::arrow({}, {})), "arrow.up.right");
    EXPECT_EQ(shapeSymbol(AnnotationShape::rectangle({}, {})), "rectangle");
    EXPECT_EQ(shapeSymbol(AnnotationShape::text({}, {})), "textformat");
}

TEST(AnnotationLaneGeometry, OverlappingBlocksStackInRows)
{
    struct Case {
        std::vector<std::pair<double, double>> spans;
        std::vector<int> rows;
    };
    // Rows are listed in the order of the spans. In the fourth case 40-60 overlaps 0-50 but fits
    // row 1 after 10-30 has ended, while 20-45 meets a block in both rows and opens row 2.
    for (const Case& c : std::vector<Case> {
             { { { 0, 20 }, { 30, 50 } }, { 0, 0 } },
             { { { 0, 20 }, { 20, 40 } }, { 0, 0 } }, // touching, not overlapping
             { { { 10, 30 }, { 10, 30 } }, { 0, 1 } }, // made at one playhead
             { { { 0, 50 }, { 10, 30 }, { 40, 60 }, { 20, 45 } }, { 0, 1, 1, 2 } },
             { { { 0, 50 }, { 10, 30 }, { 35, 60 } }, { 0, 1, 1 } },
         })
        EXPECT_EQ(stackedRows(c.spans), c.rows);
    EXPECT_EQ(rowBand(0, 1, 20), std::make_pair(0.0, 20.0));
    // A pair is the top and the height. Two rows share 20 pt with a gap of 1 between them: (20 -
    // 1) / 2 = 9.5 high, the second starting at 9.5 + 1 = 10.5.
    EXPECT_EQ(rowBand(0, 2, 20), std::make_pair(0.0, 9.5));
    EXPECT_EQ(rowBand(1, 2, 20), std::make_pair(10.5, 9.5));
}

TEST(AnnotationLaneWidget, ClicksSelectAndDragsReportOnce)
{
    QWidget host;
    host.resize(1000, 24);
    auto* lane = new AnnotationLaneContent(&host);
    lane->setGeometry(0, 0, 1000, 24);
    AnnotationAutomationLane record;
    TimelineAnnotation annotation;
    annotation.id = Uuid::random();
    annotation.shape = AnnotationShape::rectangle({}, {});
    annotation.start = 10;
    annotation.end = 20;
    record.annotations = { annotation };
    std::vector<std::string> log;
    record.onSelectAnnotation = [&](const OptionalUuid& id) { log.push_back(id ? "select" : "select none"); };
    record.onMoveAnnotation = [&](const Uuid&, double t) { log.push_back("move " + std::to_string(t)); };
    // A resize names one end and leaves the other empty; the log reads the end time when no start
    // is given.
    record.onResizeAnnotation = [&](const Uuid&, std::optional<double> start, std::optional<double> end) {
        log.push_back(start ? "start " + std::to_string(*start) : "end " + std::to_string(*end));
    };
    // 1000 px for 100 s puts the block from 10 to 20 s at x 100 to 200, which the press positions
    // below rely on.
    lane->setLane(record, window(0, 100));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        QPoint from;
        int dx;
        const char* expected;
    };
    // A shift of 3 px is still a click, and 40 px is 4 s: the block moves to 14, its start goes to
    // 6 or its end to 24. The callbacks just log, so the times in every case count from 10 and 20.
    // x 500 lies outside the block and clears the selection.
    for (const Case& c : std::vector<Case> { { { 150, 12 }, 3, "select" }, { { 150, 12 }, 40, "move 14.000000" },
             { { 102, 12 }, -40, "start 6.000000" }, { { 195, 12 }, 40, "end 24.000000" },
             { { 500, 12 }, 0, "select none" } }) {
        log.clear();
        QTest::mousePress(lane, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(lane, c.from + QPoint(c.dx, 0));
        if (std::abs(c.dx) >= 4) {
            ASSERT_TRUE(lane->dragState().has_value()) << c.expected;
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
        }
        QTest::mouseRelease(lane, Qt::LeftButton, {}, c.from + QPoint(c.dx, 0));
        // Comparing the whole log also proves that a drag sends no selection and reports nothing
        // before the release.
        EXPECT_EQ(log, std::vector<std::string> { c.expected });
        EXPECT_FALSE(lane->dragState().has_value());
    }
    // The open hand over a block, popped when the pointer leaves. The hover
    // goes to the lane itself: QTest makes a move without a button by
    // moving the process's cursor, which sends nothing where an earlier test
    // left the cursor standing.
    QMouseEvent hover(QEvent::MouseMove, QPointF(150, 12), lane->mapToGlobal(QPointF(150, 12)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(lane, &hover);
    EXPECT_TRUE(lane->holdsCursor());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(lane, &leave);
    EXPECT_FALSE(lane->holdsCursor());
    // Override cursors form one stack for the whole application. Null means that the drags above
    // have taken theirs off too.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
