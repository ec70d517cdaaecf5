// Displays, windows and pictures of the real X server the tests run on (Xvfb
// without a window manager).
#include <optional>
#include <unistd.h>
#include <vector>

#include <QColor>
#include <QDeadlineTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "Platform/Capture/DisplayServer.h"
#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Capture/X11ScreenGrabber.h"
#include "Support/OwnXServer.h"
#include "Support/Wait.h"
#include "X11DisplayFixture.h"

namespace {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    QColor at(int x, int y) const
    {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        return QColor((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24);
    }
};

Frame grab(X11ScreenGrabber& grabber, int width, int height)
{
    Frame frame { width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height) };
    auto result
        = grabber.grab(reinterpret_cast<uint8_t*>(frame.pixels.data()), width, height, static_cast<size_t>(width) * 4);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().debugDescription());
    return frame;
}

class X11CaptureTest : public X11DisplayFixture { };

} // namespace

TEST_F(X11CaptureTest, ListsDisplaysAndNormalWindowsFrontToBack)
{
    EXPECT_TRUE(display.isPrimary);
    EXPECT_EQ(display.frame, QRectF(QPointF(0, 0), QSizeF(driver.screenSize())));
    EXPECT_EQ(display.scale, 1.0);

    const uint32_t back = driver.createWindow(QRect(40, 50, 300, 200), kRed, X11TestDriver::Owner::OtherProcess,
        QStringLiteral("Back \u00e9"), QStringLiteral("Editor"));
    const uint32_t front = driver.createWindow(QRect(100, 120, 200, 100), kBlue, X11TestDriver::Owner::ThisProcess,
        QStringLiteral("Bubble"), QStringLiteral("Norvella"));
    auto content = X11CaptureContent().shareableContent();
    ASSERT_TRUE(content.has_value());
    int backIndex = -1, frontIndex = -1;
    for (int i = 0; i < static_cast<int>(content->windows.size()); ++i) {
        const WindowInfo& window = content->windows[i];
        if (window.id == back) {
            backIndex = i;
            EXPECT_EQ(window.frame, QRectF(40, 50, 300, 200));
            EXPECT_EQ(window.title, QStringLiteral("Back \u00e9"));
            EXPECT_EQ(window.applicationName, QStringLiteral("Editor"));
            EXPECT_EQ(window.processId, 1);
            EXPECT_FALSE(window.isOwnWindow);
        }
        if (window.id == front) {
            frontIndex = i;
            EXPECT_EQ(window.processId, ::getpid());
            EXPECT_TRUE(window.isOwnWindow);
        }
    }
    ASSERT_GE(backIndex, 0);
    ASSERT_GE(frontIndex, 0);
    EXPECT_LT(frontIndex, backIndex);

    driver.destroyWindow(back);
    content = X11CaptureContent().shareableContent();
    ASSERT_TRUE(content.has_value());
    for (const WindowInfo& window : content->windows)
        EXPECT_NE(window.id, back);
}

TEST_F(X11CaptureTest, DisplayPictureShowsAWindowWhereItIsAndFollowsIt)
{
    const QRect rect = display.pixelFrame();
    auto grabber = X11ScreenGrabber::create({ X11ScreenGrabber::Target::Kind::Display, display.id, {}, 0 });
    ASSERT_TRUE(grabber.has_value());
    EXPECT_EQ((*grabber)->sourceSize(), rect.size());

    const uint32_t window = driver.createWindow(QRect(200, 150, 320, 240), kRed, X11TestDriver::Owner::OtherProcess);
    Frame frame = grab(**grabber, rect.width(), rect.height());
    EXPECT_EQ(frame.at(360, 270), kRed);
    EXPECT_EQ(frame.at(200, 150), kRed);
    EXPECT_NE(frame.at(199, 150), kRed);
    EXPECT_NE(frame.at(520, 390), kRed);
    EXPECT_EQ(frame.at(360, 270).alpha(), 255);

    driver.moveWindow(window, QPoint(900, 600));
    frame = grab(**grabber, rect.width(), rect.height());
    EXPECT_NE(frame.at(360, 270), kRed);
    EXPECT_EQ(frame.at(1000, 700), kRed);

    // A smaller frame gets the whole display scaled down.
    frame = grab(**grabber, rect.width() / 2, rect.height() / 2);
    EXPECT_EQ(frame.at(530, 380), kRed);
}

// Only windows marked as left out of capture are painted out, whoever made
// them; this process's other windows (an editor) are recorded like any other.
TEST_F(X11CaptureTest, OnlyWindowsMarkedLeftOutOfCaptureArePaintedOut)
{
    using Capture = X11TestDriver::Capture;
    const QRect rect = display.pixelFrame();
    auto grabber = X11ScreenGrabber::create({ X11ScreenGrabber::Target::Kind::Display, display.id, {}, 0 });
    ASSERT_TRUE(grabber.has_value());
    ASSERT_TRUE((*grabber)->paintsOutExcludedWindows()) << "the test server offers Composite";

    const QColor kYellow(230, 210, 40);
    driver.createWindow(QRect(400, 300, 400, 300), kGreen, X11TestDriver::Owner::OtherProcess);
    const uint32_t editor
        = driver.createWindow(QRect(100, 600, 300, 200), kYellow, X11TestDriver::Owner::ThisProcess, {}, {});
    // A marked panel, on top, half over the green window and half over the desktop.
    const uint32_t panel = driver.createWindow(
        QRect(740, 350, 120, 100), kBlue, X11TestDriver::Owner::ThisProcess, {}, {}, Capture::LeftOut);
    const uint32_t above = driver.createWindow(QRect(760, 420, 20, 20), kRed, X11TestDriver::Owner::OtherProcess);
    // Another process's marked window (another instance's bubble), over the editor.
    const uint32_t otherBubble = driver.createWindow(
        QRect(150, 650, 60, 60), kBlue, X11TestDriver::Owner::OtherProcess, {}, {}, Capture::LeftOut);

    Frame frame = grab(**grabber, rect.width(), rect.height());
    EXPECT_EQ(frame.at(750, 360), kGreen); // under the panel: what lies beneath
    EXPECT_EQ(frame.at(799, 449), kGreen);
    EXPECT_EQ(frame.at(770, 430), kRed); // a window above the panel stays
    EXPECT_NE(frame.at(830, 400), kBlue); // beside the green window: the desktop
    EXPECT_EQ(frame.at(600, 450), kGreen);
    for (int y = 350; y < 450; y += 7)
        for (int x = 740; x < 860; x += 7)
            ASSERT_NE(frame.at(x, y), kBlue) << x << "," << y;
    // This process's unmarked window is in the picture, and so is its part
    // under the other process's marked window.
    EXPECT_EQ(frame.at(101, 601), kYellow);
    EXPECT_EQ(frame.at(399, 799), kYellow);
    EXPECT_EQ(frame.at(180, 680), kYellow);

    // An area around the panel is painted the same way.
    auto area = X11ScreenGrabber::create(
        { X11ScreenGrabber::Target::Kind::Display, display.id, QRectF(700, 340, 200, 120), 0 });
    ASSERT_TRUE(area.has_value());
    frame = grab(**area, 200, 120);
    EXPECT_EQ(frame.at(60, 30), kGreen);
    EXPECT_NE(frame.at(150, 60), kBlue);

    driver.moveWindow(panel, QPoint(500, 320));
    driver.moveWindow(editor, QPoint(1200, 100));
    frame = grab(**grabber, rect.width(), rect.height());
    EXPECT_EQ(frame.at(550, 360), kGreen);
    EXPECT_EQ(frame.at(1300, 200), kYellow);
    driver.destroyWindow(above);
    driver.destroyWindow(otherBubble);
}

TEST_F(X11CaptureTest, WindowPictureFollowsTheWindowAndStaysWholeUnderOthers)
{
    const uint32_t window = driver.createWindow(QRect(100, 100, 200, 160), kGreen, X11TestDriver::Owner::OtherProcess);
    auto grabber = X11ScreenGrabber::create({ X11ScreenGrabber::Target::Kind::Window, 0, {}, window });
    ASSERT_TRUE(grabber.has_value());
    EXPECT_EQ((*grabber)->sourceSize(), QSize(200, 160));

    Frame frame = grab(**grabber, 200, 160);
    EXPECT_EQ(frame.at(0, 0), kGreen);
    EXPECT_EQ(frame.at(199, 159), kGreen);

    // Covered by another window and moved partly off the screen: still whole.
    driver.createWindow(QRect(80, 80, 100, 100), kRed, X11TestDriver::Owner::OtherProcess);
    driver.moveWindow(window, QPoint(driver.screenSize().width() - 50, 300));
    frame = grab(**grabber, 200, 160);
    EXPECT_EQ(frame.at(10, 10), kGreen);
    EXPECT_EQ(frame.at(190, 150), kGreen);

    // Grown to twice the size: shrunk to fit, never stretched.
    driver.moveWindow(window, QPoint(300, 300));
    driver.resizeWindow(window, QSize(400, 320));
    frame = grab(**grabber, 200, 160);
    EXPECT_EQ(frame.at(199, 159), kGreen);
    driver.resizeWindow(window, QSize(100, 80));
    frame = grab(**grabber, 200, 160);
    EXPECT_EQ(frame.at(50, 40), kGreen);
    EXPECT_EQ(frame.at(150, 120), QColor(0, 0, 0));

    driver.destroyWindow(window);
    uint32_t pixel = 0;
    auto gone = (*grabber)->grab(reinterpret_cast<uint8_t*>(&pixel), 1, 1, 4);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind, CaptureError::Kind::WindowNotFound);
}

TEST_F(X11CaptureTest, UnknownTargetsAreRefused)
{
    auto display = X11ScreenGrabber::create({ X11ScreenGrabber::Target::Kind::Display, 0xdead, {}, 0 });
    ASSERT_FALSE(display.has_value());
    EXPECT_EQ(display.error().kind, CaptureError::Kind::DisplayNotFound);
    auto window = X11ScreenGrabber::create({ X11ScreenGrabber::Target::Kind::Window, 0, {}, 0x1fffff });
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error().kind, CaptureError::Kind::WindowNotFound);
}

// A server that resets when its last client leaves (a bare Xvfb, the display
// of an xinit session) refuses the connections made during the reset. A
// program asks whether its display answers and then connects for good (Qt's
// platform): the probe, held until then, must not be that last client
// leaving. Without the hold, the connection straight after fails in about
// two tries of three.
TEST(DisplayServerTest, AHeldProbeKeepsAServerThatResetsFromRefusingTheNextConnection)
{
    OwnXServer server(QStringLiteral("320x240x24"), /*resetsWhenLastClientLeaves=*/true);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QByteArray ownDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display().toUtf8());
    int refused = 0;
    for (int round = 0; round < 30; ++round) {
        // The reset the last round's leaving began may still run: the probe
        // is tried until it is through, as a program started then would be.
        std::optional<DisplayServer::Connection> probe;
        QDeadlineTimer deadline(kHangDeadlineMs);
        while (!probe && !deadline.hasExpired()) {
            if (auto reached = DisplayServer::reach())
                probe = std::move(*reached);
        }
        ASSERT_TRUE(probe) << "round " << round;
        xcb_connection_t* next = xcb_connect(server.display().toUtf8().constData(), nullptr);
        if (xcb_connection_has_error(next))
            ++refused;
        xcb_disconnect(next);
    }
    qputenv("DISPLAY", ownDisplay);
    EXPECT_EQ(refused, 0) << "of 30 connections made while the probe was held";
}
