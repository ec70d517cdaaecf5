// The window-placement helper on the Xvfb display: the flip between the
// bottom-left screen space and Qt's, the all-desktops mark of a panel, and no
// compositing manager on a bare X server.
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "Platform/Ui/WindowPlacement.h"
#include "Support/TestHome.h"

TEST(WindowPlacement, FlipIsItsOwnInverse)
{
    const QRectF rect(100, 200, 400, 300);
    EXPECT_EQ(WindowPlacement::flipped(rect, 1117), QRectF(100, 617, 400, 300));
    EXPECT_EQ(WindowPlacement::flipped(WindowPlacement::flipped(rect, 1080), 1080), rect);
    EXPECT_EQ(WindowPlacement::flipped(QPointF(5, 80), 1080), QPointF(5, 1000));
}

TEST(WindowPlacement, PanelsAreMarkedForEveryDesktop)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display (run under scripts/with-test-services.sh)";
    EXPECT_FALSE(WindowPlacement::hasCompositingManager()); // Xvfb runs none
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.resize(200, 100);
    panel.winId();
    EXPECT_FALSE(WindowPlacement::isOnAllDesktops(panel.windowHandle()));
    WindowPlacement::setOnAllDesktops(panel.windowHandle());
    EXPECT_TRUE(WindowPlacement::isOnAllDesktops(panel.windowHandle()));
    panel.show();
    WindowPlacement::setOnAllDesktops(panel.windowHandle()); // shown: asks the window manager too
    EXPECT_TRUE(WindowPlacement::isOnAllDesktops(panel.windowHandle()));
    const QRectF first = WindowPlacement::screenFrames().value(0);
    EXPECT_EQ(first.topLeft(), QPointF(0, 0));
}
