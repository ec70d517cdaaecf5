// Global mouse and key monitors, the pointer location and window geometry:
// what the cursor, keystroke and window-frame trackers observe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointF>
#include <QRectF>

#include "Platform/Capture/KeyCodeMap.h"

enum class MouseButton { Left, Right, Other };

struct MouseDownEvent {
    MouseButton button = MouseButton::Left;
    // The press landed on one of this process's windows.
    bool inOwnWindow = false;
};

struct KeyEvent {
    bool isDown = true;
    uint16_t keyCode = 0; // the stored key code (see KeyCodeMap)
    std::string charactersIgnoringModifiers; // UTF-8
    ModifierFlags modifiers = 0; // held when the key went down or up
    bool isRepeat = false; // an auto-repeated key-down
    // The key went to one of this process's windows (it had the focus).
    bool inOwnWindow = false;
};

// A registered monitor; destroying it removes the monitor.
class MonitorHandle {
public:
    virtual ~MonitorHandle() = default;
};

class InputMonitor {
public:
    virtual ~InputMonitor() = default;

    // Every mouse-button press anywhere on the screen (wheel steps are not
    // presses). Handlers run on the monitor's thread (the main thread), in
    // the order of the presses, and must not block.
    virtual std::unique_ptr<MonitorHandle> addMouseDownMonitor(std::function<void(const MouseDownEvent&)> handler) = 0;
    // Every key-down and key-up anywhere, modifier keys included; keys the key
    // table does not know are left out. Same thread rules.
    virtual std::unique_ptr<MonitorHandle> addKeyMonitor(std::function<void(const KeyEvent&)> handler) = 0;

    // Where the pointer is now, in root-space points; none when the pointer is
    // on another X screen or the display server is gone. Blocks for one round trip.
    virtual std::optional<QPointF> pointerLocation() = 0;
    // The frame of the first display (the primary one, which holds the origin
    // of recorded coordinates), in root-space points; none without displays.
    virtual std::optional<QRectF> firstDisplayFrame() = 0;
    // A window's frame in root-space points, frame extents included; none when
    // the window no longer exists.
    virtual std::optional<QRectF> windowFrame(uint32_t windowId) = 0;
};
