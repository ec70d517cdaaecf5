// The account as the rest of the application sees it: the sign-in state of
// the Norvella service (signed in, the user, a running check, the last
// sign-in error, the storage figures), the flag that presents the account
// sheet, and the operations on it. AuthManager (src/Auth) is the one real
// implementation; views and models take this interface so tests can give
// them a fake. Main thread only.
//
// The session token is never held by callers: every authorised call reads it
// with loadSessionToken() just before it is sent.
#pragma once

#include <optional>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include "Cloud/CloudRecords.h"
#include "Cloud/ServiceOrigins.h"

class AccountControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool showingAccountModal READ showingAccountModal WRITE setShowingAccountModal NOTIFY
            showingAccountModalChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString authError READ authError NOTIFY authErrorChanged)
    Q_PROPERTY(qint64 storageUsed READ storageUsed NOTIFY storageChanged)
    Q_PROPERTY(qint64 storageLimit READ storageLimit NOTIFY storageChanged)

public:
    static inline const QString kSessionTokenKey = QStringLiteral("session_token");

    using QObject::QObject;
    ~AccountControl() override = default;

    virtual bool isAuthenticated() const = 0;
    // Start-up uses this to mark the user signed out when no usable token is stored.
    virtual void setIsAuthenticated(bool authenticated) = 0;

    // While true the recorder window presents the account sheet; the sheet
    // sets it back to false when it is dismissed.
    virtual bool showingAccountModal() const = 0;
    virtual void setShowingAccountModal(bool showing) = 0;

    // The user of the last successful check; none before one, after sign-out,
    // and while signed in on a cached token whose check failed.
    virtual std::optional<AuthUser> currentUser() const = 0;
    // A check of the stored token is running.
    virtual bool isLoading() const = 0;
    // The message of the last failed sign-in; empty when none.
    virtual QString authError() const = 0;
    // Bytes used and allowed on the service; 0 until a video list tells them.
    virtual qint64 storageUsed() const = 0;
    virtual qint64 storageLimit() const = 0;
    virtual void setStorage(qint64 used, qint64 limit) = 0;

    // The service's addresses this account talks to.
    virtual ServiceOrigins origins() const = 0;

    // The secret stored under `key`; none when the lookup fails or finds nothing.
    virtual QCoro::Task<std::optional<QByteArray>> loadFromKeychain(QString key) = 0;
    // The stored session token when it reads as UTF-8 text and is a plain
    // bearer token (ServiceClient::isBearerToken).
    QCoro::Task<std::optional<QString>> loadSessionToken();

    // Opens `loginUrl` (the web-site origin followed by the login path) in the
    // browser; the token comes back through handleCallback().
    virtual void signIn(const QUrl& loginUrl) = 0;
    // Re-reads the stored token and fetches the signed-in user, or signs out.
    virtual void checkAuth() = 0;
    // A "norvella:" URL the application was asked to open (the browser's
    // sign-in callback). Never fails towards the caller. The URL carries a
    // secret: it must never be logged.
    virtual void handleCallback(const QUrl& url) = 0;
    virtual void signOut() = 0;
    // Opens the web-site's account page in the browser.
    virtual void openAccountPage() = 0;

    // `bytes` as UTF-8 text; none when they are not valid UTF-8.
    static std::optional<QString> utf8Text(const QByteArray& bytes);

signals:
    void isAuthenticatedChanged();
    void showingAccountModalChanged();
    void currentUserChanged();
    void isLoadingChanged();
    void authErrorChanged();
    void storageChanged();
    // Emitted by every signOut(): outcomes of requests started before it are
    // to be dropped.
    void signedOut();
};
