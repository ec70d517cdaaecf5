/*
 * Runs the browser sign-in and keeps the account state that observers see. signIn opens the login
 * page with a random state; handleCallback accepts the answer only with that state, and its token
 * is stored and then checked against the service. fetchUser turns the reply into a signed-in user,
 * a sign-out or a kept sign-in. Since these steps wait in coroutines, they compare m_signOutCount
 * before and after, so that a sign-out in between wins over a late reply.
 */
#include <QRandomGenerator>
#include <QUrlQuery>

#include "Auth/AuthManager.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Log.h"
#include "Platform/System/SecretStore.h"

AuthManager::AuthManager(Services services, QObject* parent)
    : AccountControl(parent)
    , m_services(std::move(services))
    , m_client(*m_services.network, m_services.origins, m_services.timeoutMs)
{
    Q_ASSERT(m_services.secrets && m_services.network && m_services.clock);
    // A user check still waiting for the service when the manager goes ends
    // with it (the network manager may go next, without ending the reply).
    m_client.endCallsWith(this);
}

// Like the setters below, stores first and signals only a real change, so slots read the new value
// and a repeated one notifies nobody.
void AuthManager::setIsAuthenticated(bool authenticated)
{
    if (m_isAuthenticated == authenticated)
        return;
    m_isAuthenticated = authenticated;
    emit isAuthenticatedChanged();
}

void AuthManager::setShowingAccountModal(bool showing)
{
    if (m_showingAccountModal == showing)
        return;
    m_showingAccountModal = showing;
    emit showingAccountModalChanged();
}

// Both numbers are set before the one signal, so no observer sees a new usage with an old limit.
void AuthManager::setStorage(qint64 used, qint64 limit)
{
    if (m_storageUsed == used && m_storageLimit == limit)
        return;
    m_storageUsed = used;
    m_storageLimit = limit;
    emit storageChanged();
}

void AuthManager::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AuthManager::setAuthError(const QString& message)
{
    if (m_authError == message)
        return;
    m_authError = message;
    emit authErrorChanged();
}

void AuthManager::setCurrentUser(std::optional<AuthUser> user)
{
    if (m_currentUser == user)
        return;
    m_currentUser = std::move(user);
    emit currentUserChanged();
}

// A failed read is logged and gives the same result as a missing value. The key is taken by value
// because it must outlast the wait.
QCoro::Task<std::optional<QByteArray>> AuthManager::loadFromKeychain(QString key)
{
    const auto stored = co_await m_services.secrets->read(key);
    if (!stored) {
        qCWarning(Log::auth) << "Could not read the keyring:" << message(stored.error());
        co_return std::nullopt;
    }
    co_return stored->value;
}

void AuthManager::signIn(const QUrl& loginUrl)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString state;
    // Zero-padded to eight hex digits per word (42 gives "0000002a"), so the state always has 32
    // characters.
    for (quint32 word : words)
        state += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    // A second sign-in replaces the pending state; the callback of the earlier one is then
    // ignored.
    m_pendingState = state;
    m_pendingStateIssuedAt = m_services.clock->monotonicSeconds();

    QUrl url = loginUrl;
    // Starts from the login URL's own query, so items already in it are kept.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    if (m_services.openUrl)
        m_services.openUrl(url);
}

// Splits the still encoded query and decodes afterwards, so an encoded "&" stays inside its value:
// "a%26b" gives "a&b". The first item with the name decides: "state=" gives an empty string, a
// bare "state" gives nothing.
std::optional<QString> AuthManager::queryValue(const QUrl& url, const QString& name)
{
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(key) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1));
    }
    return std::nullopt;
}

void AuthManager::handleCallback(const QUrl& url)
{
    if (url.scheme() != QLatin1String("norvella")) {
        qCInfo(Log::auth) << "Ignoring an opened URL that is not a sign-in callback";
        return;
    }
    const std::optional<QString> state = queryValue(url, QStringLiteral("state"));
    // Measured on the monotonic clock, so changing the system time neither extends nor shortens
    // the wait.
    const bool expired = m_services.clock->monotonicSeconds() - m_pendingStateIssuedAt > kStateLifetimeSeconds;
    // The empty check matters: with no sign-in pending, a callback carrying "state=" would
    // otherwise compare equal. A callback refused here leaves the pending state in place, so the
    // right one can still arrive.
    if (m_pendingState.isEmpty() || expired || !state || *state != m_pendingState) {
        qCWarning(Log::auth) << "Ignoring a sign-in callback that no sign-in of this application asked for";
        return;
    }
    // Each state works once. It is used up even when the token below is refused, and opening the
    // same URL again does nothing.
    m_pendingState.clear();

    // A token that is no plain bearer token (one with a line break, say) is
    // refused like a missing one: it is neither stored nor sent.
    const std::optional<QString> token = queryValue(url, QStringLiteral("token"));
    if (!token || !ServiceClient::isBearerToken(*token)) {
        setAuthError(kInvalidResponseMessage);
        return;
    }
    acceptCallback(*token);
}

QCoro::Task<> AuthManager::acceptCallback(QString token)
{
    // The manager can be destroyed during the wait, so self is tested before any member is
    // touched.
    QPointer<AuthManager> self(this);
    const QByteArray bytes = token.toUtf8();
    // Stored before checkAuth, which is given no token and loads the session token itself.
    const auto stored = co_await m_services.secrets->write(kSessionTokenKey, bytes);
    if (!self)
        co_return;
    if (!stored) {
        qCWarning(Log::auth) << "Could not store the sign-in:" << message(stored.error());
        setAuthError(QStringLiteral("Could not store the sign-in (%1)").arg(message(stored.error())));
        co_return;
    }
    checkAuth();
}

void AuthManager::checkAuth()
{
    runCheckAuth();
}

QCoro::Task<> AuthManager::runCheckAuth()
{
    QPointer<AuthManager> self(this);
    // A sign-out while the token loads makes that token stale; the changed count ends the check.
    const quint64 signOuts = m_signOutCount;
    const std::optional<QString> token = co_await loadSessionToken();
    if (!self || signOuts != m_signOutCount)
        co_return;
    if (!token) {
        signOut();
        co_return;
    }
    setIsLoading(true);
    co_await fetchUser(*token);
}

QCoro::Task<bool> AuthManager::hasReadableToken()
{
    co_return (co_await loadSessionToken()).has_value();
}

// Asks the service who the token belongs to. A decoded user signs in; an unauthorized reply signs
// out and removes the token; any other failure, an undecodable reply included, keeps the current
// user and stays authenticated as long as a token can be read.
QCoro::Task<> AuthManager::fetchUser(QString token)
{
    QPointer<AuthManager> self(this);
    const quint64 signOuts = m_signOutCount;
    // Every path below that finds the manager alive must take this back exactly once.
    ++m_checksInFlight;
    const QByteArray method = "GET";
    const QString path = QStringLiteral("/api/auth/me");
    const ServiceResult reply = co_await m_client.api(method, path, token);
    if (!self)
        co_return;
    // True when a sign-out came after the start; it then also gives up this check's place in the
    // count. Loading ends only with the last check: if a newer one is running, the count falls
    // from 2 to 1 and loading stays on.
    const auto dropped = [&] {
        if (signOuts == m_signOutCount)
            return false;
        qCInfo(Log::auth) << "Dropping the outcome of a user check started before signing out";
        if (--m_checksInFlight == 0)
            setIsLoading(false);
        return true;
    };
    if (dropped())
        co_return;

    if (reply) {
        // A reply that does not decode falls through to the failure handling below.
        if (const std::optional<AuthUser> user = CloudRecords::decodeMeResponse(reply->body)) {
            --m_checksInFlight;
            setCurrentUser(*user);
            setIsAuthenticated(true);
            setIsLoading(false);
            if (m_services.analytics)
                m_services.analytics->identify(QString::number(user->id),
                    { { QStringLiteral("email"), user->email }, { QStringLiteral("name"), user->name } });
            co_return;
        }
    } else if (reply.error().kind() == ServiceError::Kind::unauthorized) {
        // The count is lowered here directly, since signOut changes m_signOutCount and dropped
        // would then be true.
        --m_checksInFlight;
        signOut();
        setIsLoading(false);
        co_return;
    }

    const ServiceError failure = reply ? ServiceError::decoding() : reply.error();
    if (failure.kind() == ServiceError::Kind::httpError)
        qCCritical(Log::auth).noquote() << "Auth check failed (server error, staying authenticated on cache):"
                                        << failure.description();
    else
        qCCritical(Log::auth).noquote() << "Failed to fetch user:" << failure.description();
    const bool stillStored = co_await hasReadableToken();
    // Tested a second time because reading the token is another wait in which a sign-out can
    // happen.
    if (!self || dropped())
        co_return;
    --m_checksInFlight;
    setIsAuthenticated(stillStored);
    setIsLoading(false);
}

void AuthManager::signOut()
{
    // Raised first, so checks already waiting see the change when they resume and leave the
    // cleared state alone.
    ++m_signOutCount;
    // The store is passed as a parameter, which the coroutine keeps; a capture would die with the
    // temporary lambda. Nothing here uses the manager, so the removal may finish after it is gone,
    // and the state below is cleared without waiting for it.
    [](SecretStore* secrets) -> QCoro::Task<> {
        const auto removed = co_await secrets->remove(kSessionTokenKey);
        if (!removed)
            qCWarning(Log::auth) << "Could not remove the sign-in from the keyring:" << message(removed.error());
    }(m_services.secrets);
    setIsAuthenticated(false);
    setCurrentUser(std::nullopt);
    if (m_services.analytics)
        m_services.analytics->reset();
    setAuthError(QString());
    setStorage(0, 0);
    // Emitted last, so listeners find the user, error and storage already cleared.
    emit signedOut();
}

void AuthManager::openAccountPage()
{
    // Without an openUrl handler the request does nothing.
    if (m_services.openUrl)
        m_services.openUrl(m_services.origins.webUrl(ServiceOrigins::kAccountPath));
}
