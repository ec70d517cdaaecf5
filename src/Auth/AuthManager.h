// The application's one holder of the sign-in to the Norvella service. Sign-in
// opens the service's login page in the user's browser; the page hands the
// session token back through the "norvella:" URL scheme, which a later launch
// forwards to the running application and handleCallback() receives. The
// token is kept only in the keyring, as the item "session_token"; it is
// re-checked against "/api/auth/me", which gives the signed-in user.
//
// Any page or local program can open a "norvella:" URL, so a callback is
// accepted only when it carries the random `state` that the latest sign-in
// put on the login page, within ten minutes, and only once. Outcomes of user
// checks started before the latest signOut() are dropped, so a late reply
// cannot sign the user in again. Neither the token nor a callback URL is ever
// logged.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>

#include "Cloud/AccountControl.h"
#include "Cloud/ServiceClient.h"

class Analytics;
class Clock;
class QNetworkAccessManager;
class SecretStore;

class AuthManager final : public AccountControl {
    Q_OBJECT
public:
    static constexpr double kStateLifetimeSeconds = 600;
    static inline const QString kInvalidResponseMessage = QStringLiteral("Invalid authentication response");

    struct Services {
        SecretStore* secrets = nullptr;
        QNetworkAccessManager* network = nullptr;
        ServiceOrigins origins = ServiceOrigins::production();
        // Null: sign-ins and sign-outs are not reported.
        Analytics* analytics = nullptr;
        // Opens a page in the user's browser.
        std::function<void(const QUrl&)> openUrl;
        const Clock* clock = nullptr;
        int timeoutMs = ServiceClient::kTimeoutMs;
    };

    explicit AuthManager(Services services, QObject* parent = nullptr);

    bool isAuthenticated() const override { return m_isAuthenticated; }
    void setIsAuthenticated(bool authenticated) override;
    bool showingAccountModal() const override { return m_showingAccountModal; }
    void setShowingAccountModal(bool showing) override;
    std::optional<AuthUser> currentUser() const override { return m_currentUser; }
    bool isLoading() const override { return m_isLoading; }
    QString authError() const override { return m_authError; }
    qint64 storageUsed() const override { return m_storageUsed; }
    qint64 storageLimit() const override { return m_storageLimit; }
    void setStorage(qint64 used, qint64 limit) override;
    ServiceOrigins origins() const override { return m_services.origins; }

    QCoro::Task<std::optional<QByteArray>> loadFromKeychain(QString key) override;
    void signIn(const QUrl& loginUrl) override;
    void checkAuth() override;
    void handleCallback(const QUrl& url) override;
    void signOut() override;
    void openAccountPage() override;

    // The first item named `name` of a URL's query, percent-decoded ("+"
    // stays "+"); none when there is no such item or it has no "=" value.
    static std::optional<QString> queryValue(const QUrl& url, const QString& name);

private:
    QCoro::Task<> runCheckAuth();
    QCoro::Task<> fetchUser(QString token);
    QCoro::Task<> acceptCallback(QString token);
    QCoro::Task<bool> hasReadableToken();
    void setIsLoading(bool loading);
    void setAuthError(const QString& message);
    void setCurrentUser(std::optional<AuthUser> user);

    Services m_services;
    ServiceClient m_client;
    bool m_isAuthenticated = false;
    std::optional<AuthUser> m_currentUser;
    bool m_isLoading = false;
    QString m_authError;
    qint64 m_storageUsed = 0;
    qint64 m_storageLimit = 0;
    bool m_showingAccountModal = false;

    // The state the latest signIn() put on the login page, and when.
    QString m_pendingState;
    double m_pendingStateIssuedAt = 0;
    // Counts sign-outs: a check started under an older count is dropped.
    quint64 m_signOutCount = 0;
    int m_checksInFlight = 0;
};
