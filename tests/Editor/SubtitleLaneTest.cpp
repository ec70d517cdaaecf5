// The subtitle lane: block geometry with the drag preview, release reports,
// the click-or-drag distances of the body and the selected block's handles,
// and the read-only lane while subtitles are generated (offscreen).
#include <QTest>

#include <gtest/gtest.h>

#include "Editor/SubtitleLaneContent.h"

namespace {

using namespace SpanLaneGeometry;

// A `visible` of 0 makes the last field infinite through floating-point division; the empty-window
// cases still expect finite positions and times.
TimelineViewport window(double start, double visible, double total = 100)
{
    return { start, visible, total, total / visible };
}

TEST(SpanLaneGeometry, BlocksAndReports)
{
    const TimelineViewport v = window(0, 100); // 1000 pt: 10 pt per second
    const Uuid id = Uuid::random();
    struct Case {
        const char* name;
        double start, end;
        TimelineViewport viewport;
        std::optional<DragState> drag;
        double x, width;
    };
    // At 10 pt per second the 10–20 s span covers x 100 to 200, and each drag offset is in points.
    // Pushing the start by 150 puts it at 250, beyond the end at 200, so the box stays at 250 with
    // the 20 pt minimum width. A drag carrying a different id leaves this block where it is.
    for (const Case& c : std::vector<Case> { { "a span", 10, 20, v, std::nullopt, 100, 100 },
             { "short: 20 wide from its start", 10, 11, v, std::nullopt, 100, 20 },
             { "empty window", 10, 20, window(0, 0), std::nullopt, 0, 20 },
             { "moving", 10, 20, v, DragState { DragKind::movingBody, id, -30 }, 70, 100 },
             { "start pushed past the end", 10, 20, v, DragState { DragKind::resizingStart, id, 150 }, 250, 20 },
             { "end", 10, 20, v, DragState { DragKind::resizingEnd, id, 25 }, 100, 125 },
             { "another's drag", 10, 20, v, DragState { DragKind::movingBody, Uuid::random(), 50 }, 100, 100 } }) {
        const QRectF box = block(c.start, c.end, c.viewport, 1000, 24, c.drag, id);
        EXPECT_DOUBLE_EQ(box.x(), c.x) << c.name;
        EXPECT_DOUBLE_EQ(box.width(), c.width) << c.name;
        EXPECT_DOUBLE_EQ(box.height(), 20) << c.name;
    }
    // Not clamped: the player refuses what it cannot take.
    EXPECT_DOUBLE_EQ(released(DragKind::movingBody, 10, 20, -500, 1000, v), -40);
    // 150 pt is 15 s, so the start lands at 25, past the span's own end at 20.
    EXPECT_DOUBLE_EQ(released(DragKind::resizingStart, 10, 20, 150, 1000, v), 25);
    EXPECT_DOUBLE_EQ(released(DragKind::resizingEnd, 10, 20, 900, 1000, v), 110);
    // With no lane width or no visible time, points can't be turned into seconds, so the dragged
    // edge's original time comes back.
    EXPECT_DOUBLE_EQ(released(DragKind::resizingEnd, 10, 20, 900, 0, v), 20);
    EXPECT_DOUBLE_EQ(released(DragKind::movingBody, 10, 20, 900, 1000, window(0, 0)), 10);
}

// Shows a real lane with one subtitle at x 100 to 200 and turns its callbacks into log strings, so
// a test can check both which reports came and how many.
class SubtitleLaneWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(1000, 24);
        lane = new SubtitleLaneContent(host.get());
        lane->setGeometry(0, 0, 1000, 24);
        TimelineSubtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.start = 10;
        subtitle.end = 20;
        subtitle.text = "Hello there";
        record.subtitles = { subtitle };
        record.onSelectSubtitle = [this](const OptionalUuid& id) { log.push_back(id ? "select" : "select none"); };
        record.onMoveSubtitle = [this](const Uuid&, double t) { log.push_back("move " + std::to_string(t)); };
        // The resized edge is told by which optional is set; the log looks at the start first.
        // `std::to_string` prints six decimals, hence texts such as "end 18.000000".
        record.onResizeSubtitle = [this](const Uuid&, std::optional<double> start, std::optional<double> end) {
            log.push_back(start ? "start " + std::to_string(*start) : "end " + std::to_string(*end));
        };
        lane->setLane(record, window(0, 100));
        host->show();
        // A fatal failure here makes googletest skip the test body, so no mouse events go to a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void drag(QPoint from, int dx)
    {
        QTest::mousePress(lane, Qt::LeftButton, {}, from);
        QTest::mouseMove(lane, from + QPoint(dx, 0));
        QTest::mouseRelease(lane, Qt::LeftButton, {}, from + QPoint(dx, 0));
    }
    // Hands the whole record over again, so a flag set on it beforehand, such as `isGenerating`,
    // reaches the lane too.
    void select(bool selected)
    {
        record.selectedSubtitleId = selected ? std::optional(record.subtitles[0].id) : std::nullopt;
        lane->setLane(record, window(0, 100));
    }

    std::unique_ptr<QWidget> host;
    // Owned by `host` as its Qt parent, so it must not be deleted here.
    SubtitleLaneContent* lane = nullptr;
    SubtitleAutomationLane record;
    std::vector<std::string> log;
};

TEST_F(SubtitleLaneWidget, ClicksDragsAndHandles)
{
    struct Case {
        const char* name;
        bool selected;
        QPoint from;
        int dx;
        const char* expected;
    };
    // 3 pt is 0.3 s, so the body moves from 10 to 10.3. The presses at 101 and 198 fall just
    // inside the block's edges, which act as handles only while it is selected.
    for (const Case& c : std::vector<Case> { { "2 pt on the body is a click", false, { 150, 12 }, 2, "select" },
             { "3 pt on the body moves", false, { 150, 12 }, 3, "move 10.300000" },
             { "an unselected edge moves", false, { 101, 12 }, 20, "move 12.000000" },
             { "the selected start handle resizes", true, { 101, 12 }, 20, "start 12.000000" },
             { "the selected end handle resizes", true, { 198, 12 }, -20, "end 18.000000" },
             { "2 pt on a handle already resizes", true, { 198, 12 }, 2, "end 20.200000" },
             { "between blocks", false, { 500, 12 }, 0, "select none" } }) {
        select(c.selected);
        log.clear();
        drag(c.from, c.dx);
        // Comparing the whole log also proves that a drag doesn't report a selection as well.
        EXPECT_EQ(log, std::vector<std::string> { c.expected }) << c.name;
        EXPECT_FALSE(lane->dragState().has_value()) << c.name;
    }
}

TEST_F(SubtitleLaneWidget, WhileGeneratingClicksSelectButNothingDrags)
{
    record.isGenerating = true;
    // Selected on purpose: the edge presses below would otherwise hit handles that resize.
    select(true);
    for (QPoint from : { QPoint(150, 12), QPoint(101, 12), QPoint(198, 12) }) {
        log.clear();
        QTest::mousePress(lane, Qt::LeftButton, {}, from);
        QTest::mouseMove(lane, from + QPoint(40, 0));
        // Checked before the release, since a finished drag leaves no state behind and would go
        // unnoticed afterwards.
        EXPECT_FALSE(lane->dragState().has_value());
        QTest::mouseRelease(lane, Qt::LeftButton, {}, from + QPoint(40, 0));
        EXPECT_EQ(log, std::vector<std::string> { "select" }) << from.x();
    }
}

} // namespace
