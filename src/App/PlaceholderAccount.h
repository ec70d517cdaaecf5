// The account the application runs with until the account subsystem's manager
// is plugged in: always signed out. A sign-in callback is acknowledged in the
// log (never its URL, which carries the token) and otherwise ignored.
#pragma once

#include "App/AccountControl.h"

class PlaceholderAccount final : public AccountControl {
    Q_OBJECT
public:
    using AccountControl::AccountControl;

    bool isAuthenticated() const override { return false; }
    void setIsAuthenticated(bool) override { }
    bool showingAccountModal() const override { return m_showingAccountModal; }
    void setShowingAccountModal(bool showing) override;
    std::optional<QByteArray> loadFromKeychain(const QString&) override { return std::nullopt; }
    void checkAuth() override { }
    void handleCallback(const QUrl& url) override;
    void signOut() override { }

private:
    bool m_showingAccountModal = false;
};
