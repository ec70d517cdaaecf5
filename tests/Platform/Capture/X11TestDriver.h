// Test-only driver of the X display the tests run on: plain windows of one
// colour, their geometry, and pointer and key input through XTest. Keeps the
// XCB headers out of the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "Support/Wait.h"

class X11TestDriver {
public:
    X11TestDriver();
    ~X11TestDriver();
    bool ok() const; // connected, with XTest

    QSize screenSize() const;

    enum class Owner { ThisProcess, OtherProcess };
    enum class Capture { Recorded, LeftOut };
    // A mapped top-level window filled with `color`, stacked on top. Windows
    // of ThisProcess carry this process's _NET_WM_PID; LeftOut windows carry
    // the mark of windows left out of capture from before they are mapped.
    uint32_t createWindow(const QRect& rect, const QColor& color, Owner owner, const QString& title = {},
        const QString& applicationClass = {}, Capture capture = Capture::Recorded);
    // Fills a window of createWindow() with `color` and returns when the
    // server did so, read from the server's own clock rather than this
    // process's: the times of its events are milliseconds of
    // CLOCK_MONOTONIC, std::chrono's steady_clock. A capture sees the new
    // colour from then on. Nullopt when the server's times are on another
    // clock.
    std::optional<std::chrono::steady_clock::time_point> fillWindow(uint32_t window, const QColor& color);
    void moveWindow(uint32_t window, const QPoint& topLeft);
    void resizeWindow(uint32_t window, const QSize& size);
    // The mapped top-level windows of the display, front to back, as the
    // server stacks them.
    std::vector<uint32_t> stackingOrder();
    // Where the server shows a window, in root coordinates; empty when it
    // has no such window.
    QRect geometryOf(uint32_t window);
    void destroyWindow(uint32_t window);
    // Gives the window a cursor named `name` for XFixes (a core glyph cursor).
    void setNamedCursor(uint32_t window, const std::string& name);
    void setInputFocus(uint32_t window);
    // The window that has the input focus: 0 for none, 1 for PointerRoot
    // (keys go to the window under the pointer).
    uint32_t inputFocus();
    // The names of the window's _NET_WM_WINDOW_TYPE atoms, most specific
    // first ("_NET_WM_WINDOW_TYPE_POPUP_MENU", ...); empty when it has none.
    std::vector<std::string> windowTypes(uint32_t window);
    // Whether the window bypasses the window manager (menus, popups and
    // tooltips do).
    bool overridesRedirect(uint32_t window);

    void movePointer(const QPoint& rootPixels);
    void button(int button, bool press);
    void key(uint32_t keysym, bool press);
    void click(int button)
    {
        this->button(button, true);
        this->button(button, false);
    }

    // Presses button 1 at `from`, moves through `via` to `to` and lets go.
    // `settle` runs between the steps so that the window under the pointer
    // sees each of them.
    void drag(const QPoint& from, const QPoint& via, const QPoint& to, const std::function<void()>& settle)
    {
        movePointer(from);
        settle();
        button(1, true);
        settle();
        movePointer(via);
        movePointer(to);
        settle();
        button(1, false);
    }

    // Waits until the server has handled every request sent so far.
    void sync();
    // Waits until this process's Qt event loop has handled every event that
    // the server sent it for the requests made so far, by this driver and by
    // Qt (maps of new windows, XTest input over Qt's windows). Main thread,
    // on Qt's xcb platform; false when the events did not arrive in time.
    bool settleQt(int timeoutMs = kHangDeadlineMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
