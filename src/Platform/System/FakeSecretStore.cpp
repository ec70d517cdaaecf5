/*
 * Imitates a keyring with a map. Each operation takes a weak handle to the store, gives up one
 * turn of the event loop, and checks the handle before it touches a member. It then logs itself
 * and either returns the failure a test has set or works on the map.
 */
#include <QCoro/QCoroTimer>
#include <QTimer>

#include "Platform/System/FakeSecretStore.h"

namespace {
// One turn of the event loop, so callers never see a synchronous answer.
QCoro::Task<> nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}
} // namespace

QCoro::Task<std::expected<SecretItem, SecretStoreError>> FakeSecretStore::read(QString key)
{
    // Copied into the coroutine's frame while `this` is still valid. After the wait the store may
    // be gone, and only this local can tell.
    const std::weak_ptr<int> alive = m_alive;
    co_await nextTurn();
    if (alive.expired())
        co_return std::unexpected(SecretStoreError::failed);
    // Logged before the failure check, so operations that are told to fail are listed too.
    m_operations.push_back(QStringLiteral("read:") + key);
    if (m_failure)
        co_return std::unexpected(*m_failure);
    // An unknown key is no error: the item then holds the empty optional from value().
    co_return SecretItem { value(key) };
}

QCoro::Task<std::expected<void, SecretStoreError>> FakeSecretStore::write(QString key, QByteArray value)
{
    const std::weak_ptr<int> alive = m_alive;
    co_await nextTurn();
    if (alive.expired())
        co_return std::unexpected(SecretStoreError::failed);
    m_operations.push_back(QStringLiteral("write:") + key);
    if (m_failure)
        co_return std::unexpected(*m_failure);
    m_items[key] = value;
    co_return {};
}

QCoro::Task<std::expected<void, SecretStoreError>> FakeSecretStore::remove(QString key)
{
    const std::weak_ptr<int> alive = m_alive;
    co_await nextTurn();
    if (alive.expired())
        co_return std::unexpected(SecretStoreError::failed);
    m_operations.push_back(QStringLiteral("remove:") + key);
    if (m_failure)
        co_return std::unexpected(*m_failure);
    // Erasing an absent key changes nothing and still succeeds.
    m_items.erase(key);
    co_return {};
}

std::optional<QByteArray> FakeSecretStore::value(const QString& key) const
{
    const auto it = m_items.find(key);
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}
