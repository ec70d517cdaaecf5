// Input to a process's own widgets through XTest, as a person gives it: one
// driver for the test program, a settle after each step so the events have
// arrived and been handled, and clicks that wait for the pointer to be there.
#pragma once

#include <cstdint>
#include <optional>

#include <QCursor>
#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include "Support/Wait.h"
#include "X11TestDriver.h"

namespace x11input {

// One for the program, never destroyed: it holds a Qt window (settleQt's
// marker), which cannot go after the application object has.
inline X11TestDriver& driver()
{
    static X11TestDriver* const instance = new X11TestDriver;
    return *instance;
}

// The server has taken what was sent, and the events have been handled.
inline void settle()
{
    EXPECT_TRUE(driver().settleQt());
}

// Clicks `widget` at `at` (its centre by default) with the pointer; a
// widget that is not shown fails the test.
inline void click(QWidget* widget, std::optional<QPoint> at = std::nullopt)
{
    ASSERT_TRUE(widget && widget->isVisible());
    widget->window()->activateWindow();
    const QPoint target = widget->mapToGlobal(at.value_or(widget->rect().center()));
    driver().movePointer(target);
    settle();
    // The press goes where the server has the pointer: wait until it is there.
    processEventsUntil([&] { return QCursor::pos() == target; });
    driver().click(1);
    settle();
}

inline void typeKey(uint32_t keysym)
{
    driver().key(keysym, true);
    driver().key(keysym, false);
    settle();
}

} // namespace x11input
