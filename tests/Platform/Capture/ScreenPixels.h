// What the X server shows, read back for tests of our own windows on the
// test display: one pixel of the root window, and an assertion that waits for
// Qt to paint and the server to show a colour there. Main thread, on Qt's xcb
// platform.
#pragma once

#include <cstdlib>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>

#include <gtest/gtest.h>

#include "Support/TestHome.h"
#include "Support/Wait.h"

// The pixel at `p` (root pixels) as the screen shows it now.
inline QColor shownAt(const QPoint& p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Waits until the screen shows `expected` at `p`, within 12 in every channel.
inline ::testing::AssertionResult screenShows(const QPoint& p, const QColor& expected)
{
    QColor seen;
    const auto near = [&] {
        seen = shownAt(p);
        return std::abs(seen.red() - expected.red()) <= 12 && std::abs(seen.green() - expected.green()) <= 12
            && std::abs(seen.blue() - expected.blue()) <= 12;
    };
    if (processEventsUntil(near, kHangDeadlineMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << p.x() << ", " << p.y() << ") the screen shows "
                                         << seen.name().toStdString() << ", not " << expected.name().toStdString();
}
