#include <QCoro/QCoroSignal>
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
        break;
    }
    return QStringLiteral("the keyring failed");
}

namespace {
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

// Starts `job` and waits for it on the calling (main) thread's event loop.
QCoro::Task<QKeychain::Error> run(QKeychain::Job& job, const QString& key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}
} // namespace

QCoro::Task<std::expected<SecretItem, SecretStoreError>> KeychainSecretStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(kService);
    const QKeychain::Error error = co_await run(job, key);
    if (error == QKeychain::EntryNotFound)
        co_return SecretItem {};
    if (error != QKeychain::NoError)
        co_return std::unexpected(storeError(error));
    co_return SecretItem { job.binaryData() };
}

QCoro::Task<std::expected<void, SecretStoreError>> KeychainSecretStore::write(QString key, QByteArray value)
{
    QKeychain::WritePasswordJob job(kService);
    QStringDecoder decoder(QStringDecoder::Utf8);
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
    QKeychain::DeletePasswordJob job(kService);
    const QKeychain::Error error = co_await run(job, key);
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        co_return std::unexpected(storeError(error));
    co_return {};
}
