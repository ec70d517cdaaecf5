// The pickers on the real X server (Xvfb without a window manager), driven
// with XTest: a dragged area and a clicked window come back as the capture
// layer knows them, and the window list's thumbnails are real pictures.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "PickerTestSupport.h"
#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/Pickers/WindowClickPicker.h"
#include "RecorderUI/Pickers/WindowListPicker.h"
#include "ScreenPixels.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {

class PickerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Having DISPLAY set is not enough: under another Qt platform the panels would not be X
        // windows and XTest input would never reach them. A skip in SetUp() keeps the test body
        // from running.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
    }
    // Lets the panels map and Qt handle what XTest sent.
    void settle() { EXPECT_TRUE(driver.settleQt()); }
    // `c` under black at `dim`.
    static QColor dimmed(const QColor& c, double dim)
    {
        // Black at opacity `dim` leaves 1 - dim of each channel, and the 0.5 rounds to the nearest
        // integer. For 200, 120, 40 at 0.3 this gives 140, 84, 28.
        return QColor(
            int(c.red() * (1 - dim) + 0.5), int(c.green() * (1 - dim) + 0.5), int(c.blue() * (1 - dim) + 0.5));
    }
    // Built before SetUp() runs, which is why ok() is checked there. Each test gets a fresh pair.
    X11TestDriver driver;
    X11CaptureContent content;
};

} // namespace

TEST_F(PickerX11Test, DraggedAreaComesBackWithItsDisplay)
{
    AreaResult result;
    AreaSelectionPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    // XTest input goes to whatever window the server has under the pointer, so the panels must be
    // mapped before the drag starts.
    settle();
    // The callback lets Qt work through the events during the gesture, so that the picker sees a
    // drag with movement and not just its end.
    driver.drag({ 300, 200 }, { 500, 300 }, { 700, 450 }, [this] { settle(); });
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.display);
    // In root space, the same coordinates XTest was given: 700 - 300 = 400 and 450 - 200 = 250.
    EXPECT_EQ(result.rect, QRectF(300, 200, 400, 250));
    // Asked again to learn the id the capture layer gives this display, as the server's ids are
    // not known beforehand.
    auto displays = content.shareableContent();
    ASSERT_TRUE(displays);
    EXPECT_EQ(result.display->id, displays->displays.front().id);
    EXPECT_TRUE(picker.overlayPanels().isEmpty());
}

TEST_F(PickerX11Test, EscapeCancelsTheAreaPick)
{
    AreaResult result;
    AreaSelectionPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    settle();
    driver.key(XK_Escape, true);
    // The server keeps the state of its keys, so a key left down would still be pressed for
    // whatever runs next.
    driver.key(XK_Escape, false);
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    EXPECT_FALSE(result.display);
}

TEST_F(PickerX11Test, ClickedWindowComesBack)
{
    // Owned by another process because the picker leaves out the windows of its own.
    const uint32_t target = driver.createWindow(QRect(400, 250, 600, 400), QColor(30, 60, 230),
        X11TestDriver::Owner::OtherProcess, QStringLiteral("Report"), QStringLiteral("Editor"));
    // The window has to be on the server before startPick(), which reads the window list once at
    // its start.
    settle();
    WindowResult result;
    WindowClickPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    settle();
    driver.movePointer({ 20, 20 }); // the desktop
    settle();
    EXPECT_FALSE(picker.highlightFrame());
    driver.movePointer({ 650, 400 });
    settle();
    ASSERT_TRUE(picker.highlightFrame());
    // Flipped to bottom-left space: 1080 - 250 - 400 = 430. The number assumes a screen that is
    // 1080 high.
    EXPECT_EQ(*picker.highlightFrame(), QRectF(400, 1080 - 250 - 400, 600, 400));
    driver.click(1);
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    // Destroyed only once the pick has completed. The click looks the window up again, and one
    // that has vanished by then would come back as none.
    driver.destroyWindow(target);
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.window);
    EXPECT_EQ(result.window->id, target);
    EXPECT_EQ(result.window->title, QStringLiteral("Report"));
}

TEST_F(PickerX11Test, WindowListThumbnailIsAPictureOfTheWindow)
{
    const uint32_t target = driver.createWindow(QRect(100, 100, 400, 300), QColor(20, 200, 60),
        X11TestDriver::Owner::OtherProcess, QStringLiteral("Green"), QStringLiteral("Painter"));
    settle();
    // The real services, except that the permission check is answered with yes; without permission
    // no thumbnail would be taken.
    WindowPickerServices services = WindowPickerServices::system(content, [] { return true; });
    WindowPickerViewModel model(services);
    bool done = false;
    // Connected before the load starts, so the signal cannot be missed.
    QObject::connect(&model, &WindowPickerViewModel::loadFinished, [&] { done = true; });
    model.loadWindows();
    ASSERT_TRUE(processEventsUntil([&] { return done; }, kHangDeadlineMs));
    driver.destroyWindow(target);
    // Looked up by id because the server may show other windows too, and the position in the list
    // is not fixed.
    const WindowItem* item = nullptr;
    for (const WindowItem& candidate : model.windows())
        if (candidate.id() == target)
            item = &candidate;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->thumbnail);
    // 400 x 300 fits the 200 x 150 box exactly at a factor of 0.5.
    EXPECT_EQ(item->thumbnail->size(), QSize(200, 150));
    // The middle of the picture, away from edges where scaling could mix in other colours. The
    // tolerance of 12 allows for small differences in the captured values.
    const QColor centre = item->thumbnail->pixelColor(100, 75);
    EXPECT_NEAR(centre.green(), 200, 12);
    EXPECT_NEAR(centre.red(), 20, 12);
}

// Without a compositing manager (Xvfb has none) the pickers' dimming panels
// would be solid black: the screen stays visible under the dimming, the
// dragged area shows undimmed, and the hint and the window highlight cover
// nothing but themselves.
TEST_F(PickerX11Test, WithoutACompositorThePickersDimAVisibleScreen)
{
    if (WindowPlacement::hasCompositingManager())
        GTEST_SKIP() << "a compositing manager blends the panels";
    const QColor desk(200, 120, 40);
    const QColor blue(30, 60, 230);
    // Covers the whole screen with a known colour, so the expected dimmed values can be computed.
    // It is created first, because a new X window is placed above its siblings and the target must
    // lie on top.
    const uint32_t desktop
        = driver.createWindow(QRect(QPoint(0, 0), driver.screenSize()), desk, X11TestDriver::Owner::OtherProcess);
    const uint32_t target = driver.createWindow(QRect(400, 250, 600, 400), blue, X11TestDriver::Owner::OtherProcess,
        QStringLiteral("Report"), QStringLiteral("Editor"));
    settle();
    // Checks the starting point. If the desktop colour were not on the screen yet, the comparisons
    // below would say nothing about the panels.
    ASSERT_TRUE(screenShows({ 100, 100 }, desk));

    {
        // The inner scope ends the picker's life before the screen is read again below.
        AreaResult result;
        AreaSelectionPicker picker(content);
        picker.completion = result.recorder();
        startPick(picker);
        settle();
        // Outside the target window, so the desktop colour at 70 % is expected: (140, 84, 28).
        // Inside the target it is (21, 42, 161).
        EXPECT_TRUE(screenShows({ 100, 100 }, dimmed(desk, 0.3)));
        EXPECT_TRUE(screenShows({ 700, 450 }, dimmed(blue, 0.3)));
        // Beside the hint, where its shadow would be black.
        const QRectF hint = WindowPlacement::toQtSpace(picker.instructionPanel()->hintFrame());
        EXPECT_TRUE(screenShows(QPoint(int(hint.left()) - 4, int(hint.center().y())), dimmed(desk, 0.3)));

        // While dragging, the area shows as it is and the rest stays dimmed.
        driver.movePointer({ 300, 200 });
        settle();
        // The button is pressed and released by hand here, since the screen has to be read while
        // the drag is still going on.
        driver.button(1, true);
        settle();
        driver.movePointer({ 500, 300 });
        driver.movePointer({ 800, 500 });
        settle();
        // The selection reaches from (300, 200) to (800, 500). This point is in it and in the
        // target; (350, 230) is in it but left of the target, and (900, 600) is in the target but
        // outside the selection.
        EXPECT_TRUE(screenShows({ 600, 400 }, blue));
        EXPECT_TRUE(screenShows({ 350, 230 }, desk));
        EXPECT_TRUE(screenShows({ 900, 600 }, dimmed(blue, 0.3)));
        driver.button(1, false);
        ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
        EXPECT_EQ(result.rect, QRectF(300, 200, 500, 300));
    }
    EXPECT_TRUE(screenShows({ 100, 100 }, desk)) << "the panels are gone";

    {
        WindowResult result;
        WindowClickPicker picker(content);
        picker.completion = result.recorder();
        startPick(picker);
        settle();
        EXPECT_TRUE(screenShows({ 100, 100 }, dimmed(desk, 0.3)));
        driver.movePointer({ 650, 400 });
        settle();
        ASSERT_TRUE(picker.highlightFrame());
        // The highlight is a frame: the window inside it shows (dimmed).
        EXPECT_TRUE(screenShows({ 700, 450 }, dimmed(blue, 0.3)));
        // The window's left edge is at x = 400, so this is one pixel inside it, on the border of
        // the highlight.
        EXPECT_TRUE(screenShows({ 401, 450 }, PickerPanels::accentColor()));
        driver.key(XK_Escape, true);
        driver.key(XK_Escape, false);
        ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    }
    driver.destroyWindow(target);
    driver.destroyWindow(desktop);
}
