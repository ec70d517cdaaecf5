// InputMonitor for tests: the pointer, displays and windows are what the test
// sets, and presses and keys happen when the test sends them. Single-threaded.
#pragma once

#include <map>
#include <vector>

#include "Platform/Capture/InputMonitor.h"

class FakeInputMonitor final : public InputMonitor {
public:
    FakeInputMonitor();
    ~FakeInputMonitor() override;

    std::unique_ptr<MonitorHandle> addMouseDownMonitor(std::function<void(const MouseDownEvent&)> handler) override;
    std::unique_ptr<MonitorHandle> addKeyMonitor(std::function<void(const KeyEvent&)> handler) override;
    std::optional<QPointF> pointerLocation() override { return m_pointer; }
    std::optional<QRectF> firstDisplayFrame() override { return m_firstDisplay; }
    std::optional<QRectF> windowFrame(uint32_t windowId) override;

    void setPointerLocation(std::optional<QPointF> location) { m_pointer = location; }
    void setFirstDisplayFrame(std::optional<QRectF> frame) { m_firstDisplay = frame; }
    void setWindowFrame(uint32_t windowId, std::optional<QRectF> frame);

    // Delivers to every installed monitor, as the window system would.
    void press(const MouseDownEvent& event);
    void key(const KeyEvent& event);

    int mouseMonitorCount() const { return static_cast<int>(m_mouse.size()); }
    int keyMonitorCount() const { return static_cast<int>(m_keys.size()); }

private:
    class Handle;
    std::map<int, std::function<void(const MouseDownEvent&)>> m_mouse;
    std::map<int, std::function<void(const KeyEvent&)>> m_keys;
    int m_nextId = 0;
    std::optional<QPointF> m_pointer = QPointF(0, 0);
    std::optional<QRectF> m_firstDisplay = QRectF(0, 0, 1920, 1080);
    std::map<uint32_t, QRectF> m_windows;
};
