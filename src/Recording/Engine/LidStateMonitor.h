// Whether the laptop's lid is closed, published for the recorder (which
// deselects the built-in microphone and camera while it is) and the
// recording bar. Read from UPower's "LidIsClosed" over the system D-Bus and
// refreshed whenever UPower announces a property change; without a lid or
// without UPower the lid counts as open for good. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

// Where the lid state comes from.
class LidStateBackend {
public:
    virtual ~LidStateBackend() = default;
    // Connects to the service; false when there is no lid to watch (no lid,
    // no service), in which case nothing else is asked.
    virtual bool connectService() = 0;
    // The lid state now: true when closed. A value that cannot be read as a
    // Boolean reads as open.
    virtual bool readLidIsClosed() = 0;
    // Calls `changed` on the main thread whenever the state may have changed;
    // false when the subscription could not be made.
    virtual bool watch(std::function<void()> changed) = 0;
};

class LidStateMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isClamshellClosed READ isClamshellClosed NOTIFY isClamshellClosedChanged)
public:
    // Null backend: inactive, the lid counts as open.
    explicit LidStateMonitor(std::unique_ptr<LidStateBackend> backend, QObject* parent = nullptr);
    ~LidStateMonitor() override;

    bool isClamshellClosed() const { return m_isClamshellClosed; }
    bool isActive() const { return m_active; }

signals:
    void isClamshellClosedChanged(bool closed);

private:
    void refresh();

    std::unique_ptr<LidStateBackend> m_backend;
    bool m_isClamshellClosed = false;
    bool m_active = false;
};

// UPower on the system bus.
std::unique_ptr<LidStateBackend> makeUPowerLidStateBackend();
