// The pickers end to end on Qt's offscreen platform with two screens (see
// two-screens.json): panels per screen, drags and clicks delivered to the
// panels, Esc, and a choice that completes once even when the user keeps
// clicking while it is resolved.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeCaptureContent.h"
#include "PickerTestSupport.h"
#include "Platform/Ui/CursorStack.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/Pickers/WindowClickPicker.h"
#include "Support/TestHome.h"

namespace {

// `frame` is in root space, whose origin is the top left and whose y grows downwards. The second
// display therefore starts at y = 0 here, although the same screen has y = 56 in the bottom-left
// space of WindowPlacement::screenFrames().
DisplayInfo display(uint32_t id, QString name, QRectF frame)
{
    DisplayInfo d;
    d.id = id;
    d.name = std::move(name);
    d.frame = frame;
    return d;
}

ShareableContent twoDisplays()
{
    ShareableContent content;
    // The frames match the two offscreen screens, so a selection on the second screen can be
    // traced to id 12. An answer that moved away from the screen layout would make the lookup and
    // the panels disagree.
    content.displays = { display(11, QStringLiteral("DP-1"), QRectF(0, 0, 1920, 1080)),
        display(12, QStringLiteral("HDMI-1"), QRectF(1920, 0, 1280, 1024)) };
    return content;
}

// A press, moves and a release on a panel at root-space points.
void drag(QWidget* panel, QPoint from, QPoint to)
{
    // QTest takes widget coordinates, so the panel's corner is subtracted. The results may lie
    // outside the panel: on the first panel a drag to x = 2170 ends at local x = 2170, past its
    // width of 1920, as happens when a pressed button keeps the mouse on the widget where the drag
    // began.
    const QPoint origin = panel->geometry().topLeft();
    QTest::mousePress(panel, Qt::LeftButton, {}, from - origin);
    QTest::mouseMove(panel, (from + to) / 2 - origin);
    QTest::mouseMove(panel, to - origin);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, to - origin);
}

// A pointer move without buttons, straight to the panel (the offscreen
// platform sends no moves of its own).
void hover(QWidget* panel, QPoint rootPoint)
{
    const QPoint local = rootPoint - panel->geometry().topLeft();
    // The event carries both the local and the root position, so it stays consistent whichever one
    // the panel reads. sendEvent() delivers it before returning, and callers can check the
    // highlight on the next line without running the event loop.
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(rootPoint), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(panel, &move);
}

Qt::CursorShape cursorShape()
{
    // A null pointer means that the override stack is empty. BitmapCursor stands for that case
    // because no test here sets it, which keeps "nothing left" apart from the ArrowCursor of an
    // outer guard.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BitmapCursor;
}

} // namespace

TEST(AreaSelectionPickerFlow, RunsOnTwoScreens)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    // With the origin at the bottom left of the primary screen and both tops aligned, the second
    // screen's lower edge is at 1080 - 1024 = 56. The numbers in the tests below depend on this
    // layout.
    EXPECT_EQ(
        WindowPlacement::screenFrames(), (QList<QRectF> { QRectF(0, 0, 1920, 1080), QRectF(1920, 56, 1280, 1024) }));
}

TEST(AreaSelectionPickerFlow, DragOntoTheSecondScreenResolvesItsDisplayOnce)
{
    FakeCaptureContent content;
    content.setAnswer(twoDisplays());
    CursorGuard outer(Qt::ArrowCursor); // the picker must pop only its own cursor
    // Declared ahead of the picker so that it is destroyed after it: the completion from
    // recorder() keeps a pointer to this object.
    AreaResult result;
    auto picker = std::make_unique<AreaSelectionPicker>(content);
    picker->completion = result.recorder();
    startPick(*picker);
    ASSERT_EQ(picker->overlayPanels().size(), 2);
    EXPECT_EQ(cursorShape(), Qt::CrossCursor);
    EXPECT_EQ(
        picker->instructionPanel()->text(), QStringLiteral("Drag to select recording area  \u00B7  Esc to cancel"));
    // Centred on the main screen, its top 60 pt below the screen's top.
    EXPECT_EQ(picker->instructionPanel()->hintFrame(), QRectF(960 - 150, 1080 - 36 - 60, 300, 36));

    // Root space: from (1870, 400) to (2170, 600): 300 x 200, centre on the second screen.
    content.hold();
    // This panel receives the whole gesture and the later input too. It is not used after
    // release(), because the picker empties its panel list when the pick completes.
    AreaOverlayPanel* first = picker->overlayPanels().first();
    // The centre is at x = (1870 + 2170) / 2 = 2020, which is past 1920, so the selection belongs
    // to the second screen although the drag began on the first.
    drag(first, { 1870, 400 }, { 2170, 600 });
    // The mouse release itself moves the picker to resolving, with no event loop run in between.
    // hold() keeps the answer back, so the state cannot move on before the checks below.
    EXPECT_EQ(picker->state(), AreaSelectionPicker::State::resolving);
    // Both screens cut out and outline their part of the selection.
    EXPECT_EQ(picker->overlayPanels()[0]->overlayView()->localCutOut(), QRectF(1870, 400, 300, 200));
    // A cut-out is local to its panel: 1870 - 1920 = -50, so the first 50 points fall outside the
    // second panel and are seen on the first. y stays 400 because both screens have the same top.
    EXPECT_EQ(picker->overlayPanels()[1]->overlayView()->localCutOut(), QRectF(-50, 400, 300, 200));

    // Clicks, a new drag and Esc while the display is looked up change nothing.
    drag(first, { 100, 100 }, { 600, 600 });
    // Escape cancels while the user is picking, but by now a choice has been made. If it still
    // cancelled, the completion would run here with no display, and perhaps again when the lookup
    // answers.
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(result.calls, 0);
    // Has to come before the wait: the query blocks its worker thread until this call, and the
    // completion depends on the query's answer.
    content.release();
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    QCoreApplication::processEvents(); // what the release queued besides has run too
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.display);
    EXPECT_EQ(result.display->id, 12u);
    // The drag ends at x = 2170 and the second screen begins at 1920, which leaves 2170 - 1920 =
    // 250 of the 300 points. The height fits on that screen and stays 200.
    EXPECT_EQ(result.rect, QRectF(1920, 400, 250, 200)); // clipped, root space
    // The fake counts a query as it enters, even while held, so a lookup started by the second
    // drag would show up here as a 2.
    EXPECT_EQ(content.calls(), 1);
    EXPECT_EQ(picker->overlayPanels().size(), 0);
    // The cross cursor is gone and the outer guard's arrow is back on top. One pop too many would
    // give BitmapCursor, one too few CrossCursor.
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
}

TEST(AreaSelectionPickerFlow, SmallDragIsDiscardedAndTheHintComesBack)
{
    FakeCaptureContent content;
    AreaResult result;
    AreaSelectionPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    AreaOverlayPanel* panel = picker.overlayPanels().first();
    const QPoint origin = panel->geometry().topLeft();
    // The press alone hides the hint, before any movement, so that it does not cover what is being
    // selected.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 100) - origin);
    EXPECT_FALSE(picker.instructionPanel()->isVisible());
    QTest::mouseMove(panel, QPoint(199, 400) - origin);
    // The drag is 199 - 100 = 99 points wide and 300 high. One side under 100 is enough to discard
    // it, however long the other is.
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(199, 400) - origin);
    EXPECT_EQ(result.calls, 0);
    // A discarded drag is not a cancel: the completion stays uncalled, the panels stay up and the
    // user can drag again. The rectangle and the cut-out must be cleared too, or the old selection
    // would stay on the screen.
    EXPECT_EQ(picker.state(), AreaSelectionPicker::State::picking);
    EXPECT_EQ(picker.currentRect(), QRectF());
    EXPECT_TRUE(picker.instructionPanel()->isVisible());
    EXPECT_EQ(panel->overlayView()->localCutOut(), QRectF());
    // The size is checked before the displays are looked up, so a drag that is too small costs no
    // query.
    EXPECT_EQ(content.calls(), 0);
    // No completion has ended this pick, so the test ends it itself and takes down the panels and
    // the cursor.
    picker.tearDown();
}

TEST(AreaSelectionPickerFlow, EscapeDuringADragCancelsAndOtherKeysPassOn)
{
    FakeCaptureContent content;
    CursorGuard outer(Qt::ArrowCursor);
    AreaResult result;
    // A rectangle that is not empty, so that the check for QRectF() below proves the cancel handed
    // on an empty one and did not just leave the initial value.
    result.rect = QRectF(1, 1, 1, 1);
    AreaSelectionPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    AreaOverlayPanel* panel = picker.overlayPanels().first();
    // The first panel lies at the root origin, so local and root points are the same here and need
    // no conversion.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(panel, QPoint(500, 500));
    // The button is still down at this point. A key other than Escape must neither end the drag
    // nor complete the pick.
    QTest::keyClick(panel, Qt::Key_A);
    EXPECT_EQ(result.calls, 0);
    QTest::keyClick(panel, Qt::Key_Escape);
    // Cancelling needs no lookup, so the completion has run by the time keyClick() returns and
    // there is nothing to wait for.
    EXPECT_EQ(result.calls, 1);
    EXPECT_FALSE(result.display);
    EXPECT_EQ(result.rect, QRectF());
    EXPECT_EQ(picker.overlayPanels().size(), 0);
    EXPECT_EQ(picker.state(), AreaSelectionPicker::State::ended);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
    picker.tearDown(); // again: nothing more is popped
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
}

TEST(AreaSelectionPickerFlow, UnreadableDisplaysStillHandOnTheRectangle)
{
    FakeCaptureContent content;
    // The error replaces the whole answer, so there is no list of displays in which the selection
    // could be found.
    content.setAnswer(std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, {} }));
    AreaResult result;
    AreaSelectionPicker picker(content);
    picker.completion = result.recorder();
    // The steps are called one by one to leave out showInstructionPanel(): a drag has to work when
    // there is no hint to hide and bring back.
    picker.showOverlays();
    picker.installEventMonitors();
    drag(picker.overlayPanels().first(), { 100, 100 }, { 500, 400 });
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    // A missing display with a filled rectangle means "selected, display unknown". A cancel hands
    // on an empty rectangle as well, and that is how a receiver can tell the two apart.
    EXPECT_FALSE(result.display);
    EXPECT_EQ(result.rect, QRectF(100, 100, 400, 300));
}

namespace {

WindowInfo foreignWindow(uint32_t id, QRectF frame)
{
    WindowInfo w;
    w.id = id;
    w.frame = frame;
    w.title = QStringLiteral("Report");
    w.applicationName = QStringLiteral("Editor");
    // Stands for another process. With the pid of the test itself the window would count as our
    // own and not be offered.
    w.processId = 999999;
    return w;
}

} // namespace

TEST(WindowClickPickerFlow, HighlightFollowsThePointerAndAClickCompletesOnce)
{
    FakeCaptureContent content;
    ShareableContent answer = twoDisplays();
    // Listed from front to back, with 7 in front. The two overlap from (400, 300) to (850, 700),
    // which is where the first hover point lies.
    answer.windows = { foreignWindow(7, QRectF(50, 100, 800, 600)), foreignWindow(8, QRectF(400, 300, 800, 600)) };
    content.setAnswer(answer);
    CursorGuard outer(Qt::ArrowCursor);
    WindowResult result;
    WindowClickPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    // The list is filled as soon as startPick() returns; no events are processed before this
    // check.
    ASSERT_EQ(picker.windowInfos().size(), 2u);
    ASSERT_EQ(picker.overlayPanels().size(), 2);
    EXPECT_EQ(picker.instructionPanel()->hintFrame(), QRectF(960 - 140, 1080 - 36 - 60, 280, 36));
    QWidget* panel = picker.overlayPanels().first();

    hover(panel, QPoint(500, 400)); // both windows: the front one wins
    ASSERT_TRUE(picker.highlightFrame());
    // The highlight is in bottom-left space: 1080 - 100 - 600 = 380 is the window's lower edge
    // measured from the bottom of the primary screen.
    EXPECT_EQ(*picker.highlightFrame(), QRectF(50, 1080 - 100 - 600, 800, 600));
    hover(panel, QPoint(20, 20)); // the desktop
    EXPECT_FALSE(picker.highlightFrame());
    // Inside window 8, which spans 400 to 1200 and 300 to 900, and clear of window 7, which ends
    // at x = 850.
    hover(panel, QPoint(1100, 800));
    EXPECT_EQ(*picker.highlightFrame(), QRectF(400, 1080 - 300 - 600, 800, 600));

    // Held only from here on. startPick() needs an answer for the window list, and a hold before
    // it would have to be released by this same thread further down.
    content.hold();
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(1100, 800));
    EXPECT_EQ(picker.state(), WindowClickPicker::State::resolving);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 150)); // another window: ignored
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(result.calls, 0);
    content.release();
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    QCoreApplication::processEvents(); // what the release queued besides has run too
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.window);
    // The id of the first click. Had the second click at (100, 150) replaced the choice, this
    // would be 7.
    EXPECT_EQ(result.window->id, 8u);
    EXPECT_EQ(picker.overlayPanels().size(), 0);
    EXPECT_EQ(picker.highlightPanel(), nullptr);
    EXPECT_EQ(cursorShape(), Qt::ArrowCursor);
    EXPECT_EQ(picker.windowInfos().size(), 2u); // kept
}

TEST(WindowClickPickerFlow, DesktopClickEscapeAndVanishedWindowsGiveNone)
{
    FakeCaptureContent content;
    ShareableContent answer = twoDisplays();
    answer.windows = { foreignWindow(7, QRectF(50, 100, 800, 600)) };
    content.setAnswer(answer);
    // `act` makes the one gesture that ends the pick. It gets the fake as well, because one case
    // changes the answer between the listing and the click.
    struct Case {
        const char* name;
        std::function<void(WindowClickPicker&, FakeCaptureContent&)> act;
    };
    const Case cases[] = {
        { "desktop click",
            [](WindowClickPicker& p, FakeCaptureContent&) {
                // The window ends at (850, 700), so this point hits nothing. Such a click ends the
                // pick without a window; it is not ignored.
                QTest::mouseClick(p.overlayPanels().first(), Qt::LeftButton, {}, QPoint(1500, 1000));
            } },
        { "escape",
            [](WindowClickPicker& p, FakeCaptureContent&) {
                QTest::keyClick(p.overlayPanels().first(), Qt::Key_Escape);
            } },
        { "window gone",
            [](WindowClickPicker& p, FakeCaptureContent& c) {
                c.setAnswer(twoDisplays()); // listed at the start, closed before the click
                // Hits window 7 as it was listed at the start. The click asks for the content
                // again, and since the new answer no longer has id 7, the completion gets no
                // window.
                QTest::mouseClick(p.overlayPanels().first(), Qt::LeftButton, {}, QPoint(100, 150));
            } },
    };
    for (const Case& c : cases) {
        // The last case leaves an answer without windows behind. Setting it anew for every case
        // keeps them independent of their order.
        content.setAnswer(answer);
        WindowResult result;
        // Filled beforehand, so that an empty value afterwards must have come from the completion.
        result.window = foreignWindow(1, {});
        WindowClickPicker picker(content);
        picker.completion = result.recorder();
        startPick(picker);
        c.act(picker, content);
        ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; })) << c.name;
        EXPECT_EQ(result.calls, 1) << c.name;
        EXPECT_FALSE(result.window) << c.name;
        EXPECT_EQ(picker.overlayPanels().size(), 0) << c.name;
        // There is no outer guard in this test, so the stack must be empty once the picker has
        // popped its own cursor.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
    }
}
