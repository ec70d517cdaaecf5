// The account sheet: a header with "Account" and a close button, then the
// sign-in prompt while signed out, or the user's name and e-mail, the storage
// used, "Manage Account" and "Sign Out" while signed in. A fixed 320 x 340
// sheet that follows the account's state in place. Main thread.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "Cloud/AccountControl.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SignInView;
class StorageBar;

class AccountModal : public QWidget {
public:
    AccountModal(AccountControl& account, std::function<void()> dismiss, QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_close; }
    QPushButton* manageButton() const { return m_manage; }
    QPushButton* signOutButton() const { return m_signOut; }
    SignInView* signInView() const { return m_signInView; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* emailLabel() const { return m_email; }
    QWidget* storageBlock() const { return m_storage; }
    StorageBar* storageBar() const { return m_bar; }
    QLabel* storageText() const { return m_storageText; }
    bool showsSignedIn() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();
    QWidget* makeSignedIn();

    QPointer<AccountControl> m_account;
    std::function<void()> m_dismiss;
    QStackedLayout* m_pages = nullptr;
    SignInView* m_signInView = nullptr;
    QWidget* m_signedIn = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_email = nullptr;
    QWidget* m_storage = nullptr;
    StorageBar* m_bar = nullptr;
    QLabel* m_storageText = nullptr;
    QPushButton* m_manage = nullptr;
    QPushButton* m_signOut = nullptr;
};
