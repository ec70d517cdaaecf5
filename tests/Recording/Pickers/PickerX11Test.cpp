// The pickers on the real X server (Xvfb without a window manager), driven
// with XTest: a dragged area and a clicked window come back as the capture
// layer knows them, and the window list's thumbnails are real pictures.
#include <QGuiApplication>
#include <QTest>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "PickerTestSupport.h"
#include "Platform/Capture/X11CaptureContent.h"
#include "Recording/Pickers/AreaSelectionPicker.h"
#include "Recording/Pickers/WindowClickPicker.h"
#include "Recording/Pickers/WindowListPicker.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {

class PickerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test reaches the driver or
        // a picker without an X display behind Qt.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        // This has to be a fatal assertion: after it fails, gtest does not run the test body,
        // which would otherwise use a driver that is not ready.
        ASSERT_TRUE(driver.ok());
    }
    // Lets the panels map and Qt handle what XTest sent.
    void settle() { EXPECT_TRUE(driver.settleQt()); }
    X11TestDriver driver;
    X11CaptureContent content;
};

} // namespace

TEST_F(PickerX11Test, DraggedAreaComesBackWithItsDisplay)
{
    // The result is declared before the picker and so outlives it, since the recorder fills it in
    // when the pick completes.
    AreaResult result;
    AreaSelectionPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    settle();
    // The drag runs from (300, 200) to (700, 450) by way of a middle point, so the expected
    // rectangle is 700 - 300 = 400 wide and 450 - 200 = 250 high. Settling during the drag lets Qt
    // handle the pointer events while it is under way.
    driver.drag({ 300, 200 }, { 500, 300 }, { 700, 450 }, [this] { settle(); });
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    // The wait ends at the first call, and this check catches a completion that has been called
    // more than once by then.
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.display);
    EXPECT_EQ(result.rect, QRectF(300, 200, 400, 250));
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
    driver.key(XK_Escape, false);
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    // A cancelled pick still calls the completion, but with no display. That is how a caller tells
    // it from a finished one.
    EXPECT_FALSE(result.display);
}

TEST_F(PickerX11Test, ClickedWindowComesBack)
{
    const uint32_t target = driver.createWindow(QRect(400, 250, 600, 400), QColor(30, 60, 230),
        X11TestDriver::Owner::OtherProcess, QStringLiteral("Report"), QStringLiteral("Editor"));
    settle();
    WindowResult result;
    WindowClickPicker picker(content);
    picker.completion = result.recorder();
    startPick(picker);
    settle();
    // The point (20, 20) lies outside the test window, which starts at (400, 250), so nothing may
    // be highlighted yet. Without this step, a highlight that ignores the pointer would go
    // unnoticed.
    driver.movePointer({ 20, 20 }); // the desktop
    settle();
    EXPECT_FALSE(picker.highlightFrame());
    driver.movePointer({ 650, 400 });
    settle();
    ASSERT_TRUE(picker.highlightFrame());
    // The highlight's y is measured from the bottom of a 1080 high screen, while the window was
    // created with y from the top: 1080 - 250 - 400 = 430. The test depends on that screen height.
    EXPECT_EQ(*picker.highlightFrame(), QRectF(400, 1080 - 250 - 400, 600, 400));
    driver.click(1);
    ASSERT_TRUE(processEventsUntil([&] { return result.calls > 0; }));
    // The window goes away before the assertions below, so a fatal one among them cannot leave it
    // on the server for the next test.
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
    WindowPickerServices services = WindowPickerServices::system(content, [] { return true; });
    WindowPickerViewModel model(services);
    bool done = false;
    // The signal is connected before loading starts, so the end of the load cannot be missed
    // however soon it comes.
    QObject::connect(&model, &WindowPickerViewModel::loadFinished, [&] { done = true; });
    model.loadWindows();
    ASSERT_TRUE(processEventsUntil([&] { return done; }, 10000));
    driver.destroyWindow(target);
    const WindowItem* item = nullptr;
    for (const WindowItem& candidate : model.windows())
        if (candidate.id() == target)
            item = &candidate;
    // A fatal check, because the lines below dereference the item.
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->thumbnail);
    // The 400 x 300 window comes back at half its size, with its proportions kept.
    EXPECT_EQ(item->thumbnail->size(), QSize(200, 150));
    // The middle of the 200 x 150 picture is far from any border. A tolerance of 12 leaves room
    // for small colour changes, yet a black picture fails on green and a white one on red.
    const QColor centre = item->thumbnail->pixelColor(100, 75);
    EXPECT_NEAR(centre.green(), 200, 12);
    EXPECT_NEAR(centre.red(), 20, 12);
}
