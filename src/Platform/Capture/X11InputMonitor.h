// InputMonitor on X11: XInput 2 raw button and key events on the root window
// (they arrive whatever window has the focus and also during grabs), the core
// pointer query and window geometry.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <memory>
#include <vector>

#include <QRectF>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Capture/InputMonitor.h"

class X11Connection;
class X11EventPump;

class X11InputMonitor final : public InputMonitor {
public:
    // Connects and starts listening. Create on the main thread; every call and
    // every handler runs there.
    static std::expected<std::unique_ptr<X11InputMonitor>, CaptureError> create();
    ~X11InputMonitor() override;

    std::unique_ptr<MonitorHandle> addMouseDownMonitor(std::function<void(const MouseDownEvent&)> handler) override;
    std::unique_ptr<MonitorHandle> addKeyMonitor(std::function<void(const KeyEvent&)> handler) override;
    std::optional<QPointF> pointerLocation() override;
    std::optional<QRectF> firstDisplayFrame() override;
    std::optional<QRectF> windowFrame(uint32_t windowId) override;

private:
    struct Registration;
    class Handle;

    explicit X11InputMonitor(std::unique_ptr<X11Connection> connection);
    void handleEvent(void* event);
    void loadKeyboardMapping();
    void handleRawKey(uint8_t keycode, bool isDown, bool repeatFlag);
    void handleRawButton(uint32_t button);
    bool focusIsOwnWindow();
    bool pointerIsOverOwnWindow();
    bool isOwnTopLevel(uint32_t topLevel);
    ModifierFlags heldModifiers() const;

    std::unique_ptr<X11Connection> m_x;
    std::unique_ptr<X11EventPump> m_pump;
    std::vector<std::shared_ptr<Registration>> m_mouseMonitors;
    std::vector<std::shared_ptr<Registration>> m_keyMonitors;

    uint8_t m_minKeycode = 8;
    uint8_t m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms; // m_keysymsPerKeycode per keycode from m_minKeycode
    std::array<bool, 256> m_keyDown {}; // keys held, as raw events told
    std::optional<QRectF> m_firstDisplay; // refreshed after RandR changes
    bool m_displaysDirty = true;
    double m_displaysCheckedAt = 0;
    std::map<uint32_t, std::pair<bool, double>> m_ownership; // top-level -> (own, checked at)
};
