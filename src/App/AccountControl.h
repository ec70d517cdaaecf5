// What the application shell needs of the account manager: the signed-in
// flag, the flag that presents the account sheet, the sign-in callback, sign
// out and the stored session token. The account subsystem's manager
// implements it. Main thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class AccountControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool showingAccountModal READ showingAccountModal WRITE setShowingAccountModal NOTIFY
            showingAccountModalChanged)

public:
    using QObject::QObject;
    ~AccountControl() override = default;

    virtual bool isAuthenticated() const = 0;
    // Start-up uses this to mark the user signed out when no usable token is stored.
    virtual void setIsAuthenticated(bool authenticated) = 0;

    // While true the recorder window presents the account sheet; the sheet
    // sets it back to false when it is dismissed.
    virtual bool showingAccountModal() const = 0;
    virtual void setShowingAccountModal(bool showing) = 0;

    // The secret stored under `key` ("session_token"); none when the lookup
    // fails or finds nothing.
    virtual std::optional<QByteArray> loadFromKeychain(const QString& key) = 0;
    // Re-reads the stored token and fetches the signed-in user, or signs out.
    virtual void checkAuth() = 0;
    // A "norvella:" URL the application was asked to open (the browser's
    // sign-in callback). Never fails towards the caller. The URL carries a
    // secret: it must never be logged.
    virtual void handleCallback(const QUrl& url) = 0;
    virtual void signOut() = 0;

signals:
    void isAuthenticatedChanged();
    void showingAccountModalChanged();
};
