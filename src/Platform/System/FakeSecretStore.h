// A keyring in memory for tests. It answers after one turn of the event loop,
// as a real keyring does (an answer due after the store is gone fails), and can be told that no keyring exists or that
// it refuses. It counts writes and removals so tests can see the replace order.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Platform/System/SecretStore.h"

class FakeSecretStore final : public SecretStore {
public:
    QCoro::Task<std::expected<SecretItem, SecretStoreError>> read(QString key) override;
    QCoro::Task<std::expected<void, SecretStoreError>> write(QString key, QByteArray value) override;
    QCoro::Task<std::expected<void, SecretStoreError>> remove(QString key) override;

    // Every following operation fails with `error`; none restores the store.
    void setFailure(std::optional<SecretStoreError> error) { m_failure = error; }

    // Direct access, without the asynchronous hop.
    std::optional<QByteArray> value(const QString& key) const;
    void setValue(const QString& key, const QByteArray& value) { m_items[key] = value; }

    // "write:<key>", "remove:<key>", "read:<key>" in the order they ran.
    const std::vector<QString>& operations() const { return m_operations; }

private:
    std::map<QString, QByteArray> m_items;
    std::optional<SecretStoreError> m_failure;
    std::vector<QString> m_operations;
    // An answer due after the store has gone touches nothing of it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
