// What the recorder interface asks of the rest of the application: the
// account's signed-in state with the account sheet and sign-out, and the
// shell's windows and sheets (open an earlier session, "My Videos", the
// keyboard shortcuts, the update check). The application shell provides both
// when it makes the recorder window's content. Main thread.
#pragma once

#include <functional>

#include <QObject>

class AccountStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
public:
    using QObject::QObject;
    ~AccountStatus() override = default;

    // A user is signed in.
    virtual bool isAuthenticated() const = 0;
    // Has the main window show the account sheet (sign-in or account).
    virtual void showAccount() = 0;
    // Signs the user out; isAuthenticated() is false afterwards.
    virtual void signOut() = 0;

signals:
    void isAuthenticatedChanged();
};

// Nobody is signed in and there is no account sheet: the stand-in while the
// application has no account service.
class SignedOutAccount final : public AccountStatus {
    Q_OBJECT
public:
    using AccountStatus::AccountStatus;
    bool isAuthenticated() const override { return false; }
    void showAccount() override { }
    void signOut() override { }
};

struct RecorderShell {
    // Asks for an earlier session folder and opens it in an editor; returns at once.
    std::function<void()> openPreviousSession;
    // Opens the "My Videos" window or brings it to the front.
    std::function<void()> openMyVideos;
    // Presents the keyboard-shortcuts sheet on the recorder window.
    std::function<void()> showKeyboardShortcuts;
    // Asks the updater to check for updates; empty when there is no updater.
    std::function<void()> checkForUpdates;
};
