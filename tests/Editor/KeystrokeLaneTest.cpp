// The keystroke lane: pill placement and culling, drag reports, the menu, and
// the inline label editor (commit, cancel, trimming) driven by mouse and keys
// on a lane with recorded callbacks (offscreen).
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "Editor/KeystrokeLaneContent.h"

namespace {

using namespace KeystrokeLaneGeometry;

TimelineViewport window(double start, double visible, double total = 100)
{
    return { start, visible, total, total / visible };
}

TimelineKeystrokeEvent keystroke(double time, const char* label, bool enabled = true)
{
    TimelineKeystrokeEvent event;
    event.id = Uuid::random();
    event.time = time;
    event.displayString = label;
    event.enabled = enabled;
    return event;
}

TEST(KeystrokeLaneGeometry, LabelsPositionsAndDrags)
{
    for (auto [typed, kept] : std::vector<std::pair<const char*, const char*>> {
             { " Cmd K ", "Cmd K" }, { "\tA\t ", "A" }, { "   ", "" }, { "", "" }, { "Ctrl Shift", "Ctrl Shift" } })
        EXPECT_EQ(trimmedLabel(QString::fromUtf8(typed)), QString::fromUtf8(kept)) << typed;
    // Line breaks are not trimmed.
    EXPECT_EQ(trimmedLabel(QStringLiteral("\nA ")), QStringLiteral("\nA"));

    const TimelineViewport v = window(10, 50); // 1000 pt: 20 pt per second
    EXPECT_DOUBLE_EQ(centreX(10, v, 1000), 0); // half the pill before the lane's edge
    EXPECT_DOUBLE_EQ(centreX(35, v, 1000), 500);
    EXPECT_DOUBLE_EQ(centreX(35, window(0, 0), 1000), 0);
    struct Drag {
        double time, translation, width;
        TimelineViewport viewport;
        double reported;
    };
    for (const Drag& d : std::vector<Drag> { { 20, 100, 1000, v, 25 }, { 20, -1000, 1000, v, 0 },
             { 20, 0, 1000, v, 20 }, { 20, 100, 0, v, 20 }, { 20, 100, 1000, window(0, 0), 20 } })
        EXPECT_DOUBLE_EQ(releasedTime(d.time, d.translation, d.width, d.viewport), d.reported)
            << d.translation << " over " << d.width;
}

TEST(KeystrokeLaneGeometry, MenuDeletesAndToggles)
{
    std::vector<std::string> log;
    KeystrokeAutomationLane lane;
    lane.onDeleteKeystroke = [&](const Uuid&) { log.push_back("delete"); };
    lane.onToggleKeystroke = [&](const Uuid&) { log.push_back("toggle"); };
    const auto enabled = menu(lane, keystroke(1, "A"));
    const auto disabled = menu(lane, keystroke(1, "A", false));
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].title, "Delete");
    EXPECT_EQ(enabled[1].title, "Disable");
    EXPECT_EQ(disabled[1].title, "Enable");
    enabled[0].action();
    disabled[1].action();
    EXPECT_EQ(log, (std::vector<std::string> { "delete", "toggle" }));
    // Without callbacks the items do nothing.
    menu(KeystrokeAutomationLane {}, keystroke(1, "A"))[0].action();
}

class KeystrokeLaneWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(1000, 24);
        lane = new KeystrokeLaneContent(host.get());
        lane->setGeometry(0, 0, 1000, 24);
        record.keystrokeEvents = { keystroke(10, "A"), keystroke(50, "Cmd+Shift+K"), keystroke(51, "B") };
        record.onSelectKeystroke
            = [this](const OptionalUuid& id) { log.push_back(id ? "select " + name(*id) : "select none"); };
        record.onMoveKeystroke
            = [this](const Uuid& id, double t) { log.push_back("move " + name(id) + " " + std::to_string(t)); };
        record.onUpdateText = [this](const Uuid& id, const QString& text) {
            log.push_back("text " + name(id) + " " + text.toStdString());
        };
        lane->setLane(record, window(0, 100));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    std::string name(const Uuid& id)
    {
        for (const auto& event : record.keystrokeEvents)
            if (event.id == id)
                return event.displayString;
        return "?";
    }
    QPoint centre(std::size_t index) { return lane->pillRect(index).center().toPoint(); }
    void doubleClick(std::size_t index)
    {
        QTest::mouseClick(lane, Qt::LeftButton, {}, centre(index));
        QTest::mouseDClick(lane, Qt::LeftButton, {}, centre(index));
    }

    KeystrokeAutomationLane record;
    std::vector<std::string> log;
    // Declared last so it goes first: closing it with a label still being
    // edited commits that edit into the callbacks, which use record and log.
    std::unique_ptr<QWidget> host;
    KeystrokeLaneContent* lane = nullptr;
};

TEST_F(KeystrokeLaneWidget, PillsAreCulledAndHitLatestFirst)
{
    // At 10 pt per second the pills at 50 and 51 s overlap: the later one is on top.
    EXPECT_EQ(lane->visiblePills(), (std::vector<std::size_t> { 0, 1, 2 }));
    EXPECT_EQ(lane->pillAt(QPointF(508, 12)), 2u);
    EXPECT_EQ(lane->pillAt(QPointF(100, 12)), 0u);
    EXPECT_FALSE(lane->pillAt(QPointF(300, 12)).has_value());
    EXPECT_DOUBLE_EQ(lane->pillRect(0).center().x(), 100);
    // Zoomed onto 40…60 s: the pill at 10 s is not even looked at.
    lane->setLane(record, window(40, 20));
    EXPECT_EQ(lane->visiblePills(), (std::vector<std::size_t> { 1, 2 }));
}

TEST_F(KeystrokeLaneWidget, ClicksSelectAndDragsMoveOnce)
{
    QTest::mouseClick(lane, Qt::LeftButton, {}, centre(0));
    QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(300, 12));
    // 2 pt is still a click; 50 pt is a move of 5 s, shown while dragging.
    const QPoint at = centre(0);
    QTest::mousePress(lane, Qt::LeftButton, {}, at);
    QTest::mouseMove(lane, at + QPoint(2, 0));
    EXPECT_FALSE(lane->dragId().has_value());
    QTest::mouseMove(lane, at + QPoint(20, 0));
    EXPECT_EQ(lane->dragId(), record.keystrokeEvents[0].id);
    EXPECT_DOUBLE_EQ(lane->dragOffset(), 20);
    EXPECT_DOUBLE_EQ(lane->pillRect(0).center().x(), 120);
    QTest::mouseRelease(lane, Qt::LeftButton, {}, at + QPoint(50, 0));
    EXPECT_FALSE(lane->dragId().has_value());
    // Dragged far left: time 0, never negative.
    QTest::mousePress(lane, Qt::LeftButton, {}, at);
    QTest::mouseMove(lane, at - QPoint(80, 0));
    QTest::mouseRelease(lane, Qt::LeftButton, {}, at - QPoint(200, 0));
    EXPECT_EQ(log, (std::vector<std::string> { "select A", "select none", "move A 15.000000", "move A 0.000000" }));
}

TEST_F(KeystrokeLaneWidget, InlineEditsCommitTrimmedOrCancel)
{
    struct Case {
        const char* name;
        QString typed;
        std::function<void()> finish;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "Return commits trimmed", QStringLiteral(" Cmd K "), [&] { QTest::keyClick(lane->editor(), Qt::Key_Return); },
            { "text A Cmd K" } },
        { "blank is not reported", QStringLiteral("  \t "), [&] { QTest::keyClick(lane->editor(), Qt::Key_Return); },
            {} },
        { "Escape cancels", QStringLiteral("Z"), [&] { QTest::keyClick(lane->editor(), Qt::Key_Escape); }, {} },
        { "a click on the empty lane commits, then clears the selection", QStringLiteral("Y"),
            [&] { QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(300, 12)); }, { "text A Y", "select none" } },
        { "a double click on another pill commits first", QStringLiteral("X"), [&] { doubleClick(1); },
            { "text A X", "select Cmd+Shift+K" } },
    };
    for (const Case& c : cases) {
        lane->cancelEdit();
        doubleClick(0);
        ASSERT_EQ(lane->editingId(), record.keystrokeEvents[0].id) << c.name;
        ASSERT_TRUE(lane->editor() && lane->editor()->isVisible());
        EXPECT_EQ(lane->editor()->text(), "A");
        EXPECT_EQ(lane->editor()->placeholderText(), "Key");
        const double width = lane->editor()->width();
        EXPECT_GE(width, editorMinWidth);
        EXPECT_LE(width, editorMaxWidth);
        log.clear();
        lane->editor()->setText(c.typed);
        c.finish();
        EXPECT_EQ(log, c.expected) << c.name;
    }
    // The last case left the other pill editing.
    EXPECT_EQ(lane->editingId(), record.keystrokeEvents[1].id);
    EXPECT_EQ(lane->editor()->text(), "Cmd+Shift+K");
}

// A dense recording: each pill keeps clear of its neighbours, its label cut
// to fit (or left out), and nothing is drawn between them; the open editor's
// pill lies above its neighbours.
TEST_F(KeystrokeLaneWidget, CrowdedPillsKeepClearOfEachOtherAndTheEditorStaysOnTop)
{
    record.keystrokeEvents.clear();
    for (int i = 0; i < 40; ++i)
        record.keystrokeEvents.push_back(keystroke(10 + 0.15 * i * (1 + i % 3), i % 4 ? "Cmd+Shift+K" : "A"));
    lane->setLane(record, window(0, 50)); // 20 pt per second
    std::vector<std::size_t> order = lane->visiblePills();
    ASSERT_EQ(order.size(), record.keystrokeEvents.size());
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return record.keystrokeEvents[a].time < record.keystrokeEvents[b].time; });
    int narrowed = 0;
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const QRectF a = lane->pillRect(order[k]);
        const QRectF b = lane->pillRect(order[k + 1]);
        EXPECT_GE(a.width(), minPillWidth);
        if (b.center().x() - a.center().x() >= minPillWidth + pillGap) {
            EXPECT_LE(a.right(), b.left() + 1e-9) << k;
        }
        narrowed += a.width() < 60;
    }
    EXPECT_GT(narrowed, 20);
    // Nothing, not even a label, reaches into the gaps between the pills.
    lane->update();
    const QImage shown = lane->grab().toImage();
    const QColor clear = shown.pixelColor(2, 2);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const QRectF a = lane->pillRect(order[k]);
        const QRectF b = lane->pillRect(order[k + 1]);
        for (int x = int(std::ceil(a.right())) + 1; x < int(std::floor(b.left())); ++x)
            for (int y = 0; y < shown.height(); ++y)
                ASSERT_EQ(shown.pixelColor(x, y), clear) << x << "," << y;
    }

    // The edited pill and its field: what shows inside the field does not
    // depend on the pills around it.
    QApplication::setCursorFlashTime(0);
    const auto fieldPixels = [&](const std::vector<TimelineKeystrokeEvent>& events, const Uuid& edited) {
        KeystrokeAutomationLane alone = record;
        alone.keystrokeEvents = events;
        lane->cancelEdit();
        lane->setLane(alone, window(0, 50));
        lane->startEditing(edited);
        lane->editor()->setText(QStringLiteral("Cmd+Shift+K"));
        lane->editor()->setCursorPosition(0);
        QCoreApplication::processEvents();
        return lane->grab(lane->editor()->geometry()).toImage();
    };
    const TimelineKeystrokeEvent& middle = record.keystrokeEvents[order[order.size() / 2]];
    const QImage crowded = fieldPixels(record.keystrokeEvents, middle.id);
    const QImage single = fieldPixels({ middle }, middle.id);
    ASSERT_EQ(crowded.size(), single.size());
    int differing = 0;
    for (int y = 0; y < crowded.height(); ++y)
        for (int x = 0; x < crowded.width(); ++x) {
            const QColor a = crowded.pixelColor(x, y);
            const QColor b = single.pixelColor(x, y);
            differing
                += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
        }
    EXPECT_EQ(differing, 0);
}

} // namespace
