// Secrets kept in the user's keyring: the session token of the Norvella
// service. Items are generic passwords of the service "digital.zarne.norvella"
// keyed by name ("session_token"). The real store speaks to the desktop's
// Secret Service through QtKeychain with its plain-text fallback off: without
// a keyring nothing is stored anywhere and the caller is told so.
//
// Before each operation the real store asks the bus whether a Secret Service
// is there (owns its name, or can be started by the bus): without one the
// operation fails with noKeyring within about 2 seconds instead of waiting
// for the keyring library's own time-outs.
//
// Every operation is asynchronous (the keyring answers over D-Bus and may ask
// the user to unlock it): start it on the main thread and co_await it there;
// it completes on the main thread. Operations on one store run in the order
// they were started.
#pragma once

#include <expected>
#include <map>
#include <optional>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

enum class SecretStoreError {
    noKeyring, // no Secret Service answered
    denied, // the keyring refused (locked, or the user declined)
    failed, // anything else
};
// A short user-readable reason ("no keyring available").
QString message(SecretStoreError error);

// What a read found: the item's bytes, or none when no item of that name exists.
struct SecretItem {
    std::optional<QByteArray> value;
};

class SecretStore {
public:
    static inline const QString kService = QStringLiteral("digital.zarne.norvella");

    virtual ~SecretStore() = default;

    // The stored item.
    virtual QCoro::Task<std::expected<SecretItem, SecretStoreError>> read(QString key) = 0;
    // Replaces the item's value.
    virtual QCoro::Task<std::expected<void, SecretStoreError>> write(QString key, QByteArray value) = 0;
    // Deleting a missing item succeeds.
    virtual QCoro::Task<std::expected<void, SecretStoreError>> remove(QString key) = 0;
};

// The desktop keyring (Secret Service) through QtKeychain. Values that are
// UTF-8 text are stored as text, so `secret-tool lookup server
// digital.zarne.norvella user session_token` prints them as they are.
class KeychainSecretStore final : public SecretStore {
public:
    // `busAddress`: the bus asked for the Secret Service; empty for the
    // session bus. (QtKeychain itself always speaks to the session bus: only
    // tests pass another address, to see a bus without a keyring.)
    explicit KeychainSecretStore(QString busAddress = {});

    QCoro::Task<std::expected<SecretItem, SecretStoreError>> read(QString key) override;
    QCoro::Task<std::expected<void, SecretStoreError>> write(QString key, QByteArray value) override;
    QCoro::Task<std::expected<void, SecretStoreError>> remove(QString key) override;

    // How long the bus is given to say whether a Secret Service is there.
    static constexpr int kBusAnswerMs = 2000;

private:
    // Whether a Secret Service owns its name on the bus or the bus can start
    // one; false also when the bus does not answer in time.
    QCoro::Task<bool> keyringOnBus() const;

    QString m_busAddress;
};
