/*
 * Stores handlers in two maps under ids from one shared counter and hands back a handle whose
 * destruction erases the entry. Sending a press or key runs the handlers in id order, which is the
 * order they were added.
 */
#include "Platform/Capture/FakeInputMonitor.h"

class FakeInputMonitor::Handle final : public MonitorHandle {
public:
    explicit Handle(std::function<void()> remove)
        : m_remove(std::move(remove))
    {
    }
    ~Handle() override { m_remove(); }

private:
    std::function<void()> m_remove;
};

FakeInputMonitor::FakeInputMonitor() = default;
FakeInputMonitor::~FakeInputMonitor() = default;

std::unique_ptr<MonitorHandle> FakeInputMonitor::addMouseDownMonitor(std::function<void(const MouseDownEvent&)> handler)
{
    const int id = m_nextId++;
    m_mouse[id] = std::move(handler);
    // The handle captures this monitor by bare pointer, so it must be destroyed before the monitor
    // is.
    return std::make_unique<Handle>([this, id] { m_mouse.erase(id); });
}

std::unique_ptr<MonitorHandle> FakeInputMonitor::addKeyMonitor(std::function<void(const KeyEvent&)> handler)
{
    const int id = m_nextId++;
    m_keys[id] = std::move(handler);
    return std::make_unique<Handle>([this, id] { m_keys.erase(id); });
}

std::optional<QRectF> FakeInputMonitor::windowFrame(uint32_t windowId)
{
    const auto found = m_windows.find(windowId);
    return found == m_windows.end() ? std::nullopt : std::optional<QRectF>(found->second);
}

void FakeInputMonitor::setWindowFrame(uint32_t windowId, std::optional<QRectF> frame)
{
    if (frame)
        m_windows[windowId] = *frame;
    else
        m_windows.erase(windowId);
}

void FakeInputMonitor::press(const MouseDownEvent& event)
{
    // Loops over a copy, so a handler may add or remove monitors meanwhile; one removed during
    // this press is still called, one added is not.
    const auto handlers = m_mouse;
    for (const auto& [id, handler] : handlers)
        handler(event);
}

void FakeInputMonitor::key(const KeyEvent& event)
{
    const auto handlers = m_keys;
    for (const auto& [id, handler] : handlers)
        handler(event);
}
