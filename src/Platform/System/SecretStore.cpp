/*
 * Keeps secrets in the desktop's keyring through QtKeychain. Each operation first asks the bus
 * daemon whether a secret service is running or can be started, and reports noKeyring if not.
 * Otherwise it sets up a job in its own coroutine frame, lets run() wait for it without blocking
 * the event loop, and translates the job's error into a SecretStoreError.
 */
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

#include "Platform/System/SecretStore.h"

QString message(SecretStoreError error)
{
    switch (error) {
    case SecretStoreError::noKeyring:
        return QStringLiteral("no keyring available");
    case SecretStoreError::denied:
        return QStringLiteral("the keyring refused access");
    case SecretStoreError::failed:
        // Leaves the switch for the return below, which also gives a text for a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("the keyring failed");
}

namespace {
// Folds QtKeychain's errors into the three kinds callers know. EntryNotFound would end up as
// failed here, so read() and remove() deal with it before calling this.
SecretStoreError storeError(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStoreError::noKeyring;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStoreError::denied;
    default:
        return SecretStoreError::failed;
    }
}

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

// Addresses the bus daemon itself, not the keyring, so asking does not start a keyring. The time
// limit keeps a silent bus from holding up the caller for long.
QDBusPendingCall askBusDaemon(const QDBusConnection& bus, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return bus.asyncCall(call, KeychainSecretStore::kBusAnswerMs);
}

// The first value of the bus daemon's answer; none for an error or no
// answer in time.
QCoro::Task<std::optional<QVariant>> answerOf(QDBusPendingCall call)
{
    // The watcher reports on the next turn of the event loop also when the
    // answer is already there.
    QDBusPendingCallWatcher watcher(call);
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    // The second test protects constFirst(), which must not be called on an empty list.
    if (watcher.isError() || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply.arguments().constFirst();
}

// Starts `job` and waits for it on the calling (main) thread's event loop.
QCoro::Task<QKeychain::Error> run(QKeychain::Job& job, const QString& key)
{
    // The job is a local of the calling coroutine, so it must not delete itself; its error and
    // data are also read after it has finished.
    job.setAutoDelete(false);
    // Without a usable keyring the job fails instead of storing the secret as plain text.
    job.setInsecureFallback(false);
    job.setKey(key);
    // start() only schedules the job on the event loop, so `finished` cannot fire before the next
    // line waits for it.
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}
} // namespace

KeychainSecretStore::KeychainSecretStore(QString busAddress)
    : m_busAddress(std::move(busAddress))
{
}

QCoro::Task<bool> KeychainSecretStore::keyringOnBus() const
{
    // An empty address means the user's session bus. Any other gets a connection named after the
    // address, so later calls with the same address find the open connection again instead of
    // making a new one.
    const QDBusConnection bus = m_busAddress.isEmpty()
        ? QDBusConnection::sessionBus()
        : QDBusConnection::connectToBus(m_busAddress, QStringLiteral("norvella-secret-store ") + m_busAddress);
    if (!bus.isConnected())
        co_return false;
    // Both questions go out at once, so the answer takes one time-out at most.
    const QDBusPendingCall owned = askBusDaemon(bus, QStringLiteral("NameHasOwner"), { kSecretServiceName });
    const QDBusPendingCall activatable = askBusDaemon(bus, QStringLiteral("ListActivatableNames"), {});
    const std::optional<QVariant> running = co_await answerOf(owned);
    // No answer to the first question counts as no keyring, and the second answer is not waited
    // for.
    if (!running)
        co_return false;
    if (running->toBool())
        co_return true;
    // A keyring that the bus starts on first use counts as there.
    const std::optional<QVariant> startable = co_await answerOf(activatable);
    // A missing answer gives false, as does a list without the service.
    co_return startable && startable->toStringList().contains(kSecretServiceName);
}

QCoro::Task<std::expected<SecretItem, SecretStoreError>> KeychainSecretStore::read(QString key)
{
    if (!co_await keyringOnBus())
        co_return std::unexpected(SecretStoreError::noKeyring);
    QKeychain::ReadPasswordJob job(kService);
    const QKeychain::Error error = co_await run(job, key);
    // A key that was never stored is a success with an empty item, so callers can tell "nothing
    // saved" from a keyring that failed.
    if (error == QKeychain::EntryNotFound)
        co_return SecretItem {};
    if (error != QKeychain::NoError)
        co_return std::unexpected(storeError(error));
    co_return SecretItem { job.binaryData() };
}

QCoro::Task<std::expected<void, SecretStoreError>> KeychainSecretStore::write(QString key, QByteArray value)
{
    if (!co_await keyringOnBus())
        co_return std::unexpected(SecretStoreError::noKeyring);
    QKeychain::WritePasswordJob job(kService);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works only when its result is turned into a QString, so this must come before
    // hasError(). Valid UTF-8 such as "abc" is stored as text; a byte like 0xFF that cannot be
    // decoded sends the original value down the binary path unchanged.
    const QString text = decoder.decode(value);
    if (decoder.hasError())
        job.setBinaryData(value);
    else
        job.setTextData(text);
    const QKeychain::Error error = co_await run(job, key);
    if (error != QKeychain::NoError)
        co_return std::unexpected(storeError(error));
    co_return {};
}

QCoro::Task<std::expected<void, SecretStoreError>> KeychainSecretStore::remove(QString key)
{
    if (!co_await keyringOnBus())
        co_return std::unexpected(SecretStoreError::noKeyring);
    QKeychain::DeletePasswordJob job(kService);
    const QKeychain::Error error = co_await run(job, key);
    // Removing what is not there counts as done, so a removal can be repeated without an error.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        co_return std::unexpected(storeError(error));
    co_return {};
}
