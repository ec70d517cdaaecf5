// The sign-in prompt: an icon, "Sign in to Norvella", the "Sign In" button
// that opens the service's login page, a progress indicator while a check
// runs and the last sign-in error in red. It follows the account's state in
// place. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "Cloud/AccountControl.h"

class QLabel;
class QProgressBar;
class QPushButton;

class SignInView : public QWidget {
public:
    explicit SignInView(AccountControl& account, QWidget* parent = nullptr);

    QPushButton* signInButton() const { return m_signIn; }
    QProgressBar* progress() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColors();

    QPointer<AccountControl> m_account;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_signIn = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
};
