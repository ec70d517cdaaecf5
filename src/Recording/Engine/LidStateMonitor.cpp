/*
 * Reads two lid properties from UPower with blocking D-Bus calls and turns its change signal into
 * a fresh read. The monitor's constructor drives the backend in a fixed order: connect, read the
 * first state, subscribe. When connecting fails the backend is dropped and nothing more is asked
 * of it. After that, each signal runs the stored callback into refresh(), which compares with the
 * last known state before it emits.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include "Platform/System/Log.h"
#include "Recording/Engine/LidStateMonitor.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");
// The same text as the service name but another role: this one goes into the Get call as the
// interface that owns the property.
const QString kInterface = QStringLiteral("org.freedesktop.UPower");
constexpr int kCallTimeoutMs = 2000;

// A QObject because the string-based D-Bus connect() needs a receiver with a slot.
class UPowerLidStateBackend final : public QObject, public LidStateBackend {
    Q_OBJECT
public:
    bool connectService() override
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        const auto registered = bus.interface()->isServiceRegistered(kService);
        if (!registered.isValid() || !registered.value()) {
            // UPower may be activatable rather than running.
            const auto activatable = bus.interface()->activatableServiceNames();
            if (!activatable.isValid() || !activatable.value().contains(kService))
                return false;
        }
        // A failed call gives an invalid variant, whose type is not Bool, so an unanswered
        // question ends the same way as a missing lid.
        const QVariant present = property(QStringLiteral("LidIsPresent"));
        return present.typeId() == QMetaType::Bool && present.toBool();
    }

    bool readLidIsClosed() override
    {
        const QVariant closed = property(QStringLiteral("LidIsClosed"));
        return closed.typeId() == QMetaType::Bool && closed.toBool();
    }

    bool watch(std::function<void()> changed) override
    {
        m_changed = std::move(changed);
        // The signal's arguments are left out of the slot's signature, which Qt allows; the state
        // is read again instead of being taken from them.
        return QDBusConnection::systemBus().connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged()));
    }

public slots:
    void propertiesChanged()
    {
        if (m_changed)
            m_changed();
    }

private:
    QVariant property(const QString& name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << kInterface << name;
        // Holds up the calling thread for at most 2 seconds; a timeout arrives as an error message
        // and so becomes an invalid variant below.
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    std::function<void()> m_changed;
};

} // namespace

std::unique_ptr<LidStateBackend> makeUPowerLidStateBackend()
{
    return std::make_unique<UPowerLidStateBackend>();
}

LidStateMonitor::LidStateMonitor(std::unique_ptr<LidStateBackend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    if (!m_backend)
        return;
    if (!m_backend->connectService()) {
        qCDebug(Log::recording(), "LidStateMonitor: no lid reported by UPower (likely a desktop computer)");
        m_backend.reset();
        return;
    }
    m_isClamshellClosed = m_backend->readLidIsClosed();
    // The lambda may keep a bare `this`, as the backend storing it belongs to this monitor.
    // Without a subscription the state read above stays, and isActive() stays false.
    if (!m_backend->watch([this] { refresh(); })) {
        qCCritical(Log::recording(), "LidStateMonitor: subscribing to UPower property changes failed");
        return;
    }
    m_active = true;
}

LidStateMonitor::~LidStateMonitor() = default;

void LidStateMonitor::refresh()
{
    const bool closed = m_backend->readLidIsClosed();
    // A change to some other UPower property ends here.
    if (closed == m_isClamshellClosed)
        return;
    m_isClamshellClosed = closed;
    emit isClamshellClosedChanged(closed);
}

#include "LidStateMonitor.moc"
