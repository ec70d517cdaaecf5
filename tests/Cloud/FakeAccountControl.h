// An account for view and model tests: its state is set directly, its token
// is held in memory and answered after one turn of the event loop (as the
// keyring does) or after `keyringDelayMs` (a keyring that answers slowly), and
// it records what the views asked of it.
#pragma once

#include <QCoro/QCoroTimer>
#include <QStringList>
#include <QTimer>

#include "Cloud/AccountControl.h"

class FakeAccountControl final : public AccountControl {
public:
    explicit FakeAccountControl(
        ServiceOrigins origins = { QStringLiteral("http://127.0.0.1:9"), QStringLiteral("https://web.example") })
        : m_origins(std::move(origins))
    {
    }

    std::optional<QByteArray> token;
    int keyringDelayMs = 0;
    QList<QUrl> signInUrls;
    int signOutCount = 0;
    int accountPageCount = 0;

    bool isAuthenticated() const override { return m_authenticated; }
    void setIsAuthenticated(bool authenticated) override
    {
        if (std::exchange(m_authenticated, authenticated) != authenticated)
            emit isAuthenticatedChanged();
    }
    bool showingAccountModal() const override { return m_showing; }
    void setShowingAccountModal(bool showing) override
    {
        if (std::exchange(m_showing, showing) != showing)
            emit showingAccountModalChanged();
    }
    std::optional<AuthUser> currentUser() const override { return m_user; }
    void setCurrentUser(std::optional<AuthUser> user)
    {
        m_user = std::move(user);
        emit currentUserChanged();
    }
    bool isLoading() const override { return m_loading; }
    void setIsLoading(bool loading)
    {
        m_loading = loading;
        emit isLoadingChanged();
    }
    QString authError() const override { return m_error; }
    void setAuthError(const QString& error)
    {
        m_error = error;
        emit authErrorChanged();
    }
    qint64 storageUsed() const override { return m_used; }
    qint64 storageLimit() const override { return m_limit; }
    void setStorage(qint64 used, qint64 limit) override
    {
        m_used = used;
        m_limit = limit;
        emit storageChanged();
    }
    ServiceOrigins origins() const override { return m_origins; }

    QCoro::Task<std::optional<QByteArray>> loadFromKeychain(QString) override
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(keyringDelayMs);
        co_await turn;
        // A copy: GCC 12 moves a member named in co_return, which would empty
        // the stored token for every later read.
        std::optional<QByteArray> copy = token;
        co_return copy;
    }
    void signIn(const QUrl& loginUrl) override { signInUrls << loginUrl; }
    void checkAuth() override { }
    void handleCallback(const QUrl&) override { }
    void signOut() override
    {
        ++signOutCount;
        token.reset();
        setIsAuthenticated(false);
        setCurrentUser(std::nullopt);
        setStorage(0, 0);
        emit signedOut();
    }
    void openAccountPage() override { ++accountPageCount; }

    void signInAs(const QString& name, const QString& email, QByteArray withToken = "tok")
    {
        token = std::move(withToken);
        setCurrentUser(AuthUser { 7, std::nullopt, email, name, std::nullopt });
        setIsAuthenticated(true);
    }

private:
    ServiceOrigins m_origins;
    bool m_authenticated = false;
    bool m_showing = false;
    std::optional<AuthUser> m_user;
    bool m_loading = false;
    QString m_error;
    qint64 m_used = 0;
    qint64 m_limit = 0;
};
