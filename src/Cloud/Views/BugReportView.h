// The bug-report sheet: a text editor for what happened and, below it,
// "Cancel" and "Submit", a progress line while the report is sent, a green
// thank-you that closes the sheet after 1.5 s, or the failure in red with
// "Try Again" and "Cancel". The report goes as one authorised JSON POST to
// "/api/bug-report" with the text exactly as typed, the application's version
// and the operating system's. Its buttons are disabled from the click that
// starts a submission until the outcome shows, so one submission sends one
// report however slowly the keyring answers. Escape and closing end the sheet
// in every state, and a reply that arrives after that changes nothing. Main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "Cloud/AccountControl.h"
#include "Cloud/ServiceClient.h"

class Analytics;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class TimerHandle;
class TimerSource;

class BugReportView : public QWidget {
public:
    enum class Status { idle, submitting, success, error };
    static constexpr double kCloseAfterSuccessSeconds = 1.5;

    struct Services {
        QNetworkAccessManager* network = nullptr;
        TimerSource* timers = nullptr;
        Analytics* analytics = nullptr; // null: the report is not counted
        // The application's short version; none leaves "app_version" out.
        std::optional<QString> appVersion;
        // The operating system's human-readable version.
        QString osVersion;
        int timeoutMs = ServiceClient::kTimeoutMs;
    };

    BugReportView(AccountControl& account, std::function<void()> dismiss, Services services, QWidget* parent = nullptr);
    ~BugReportView() override;

    Status status() const { return m_status; }
    QString errorMessage() const { return m_errorMessage; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }

    void submit();

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> runSubmit();
    void setStatus(Status status, const QString& message = {});
    void refreshButtons();
    void applyColors();

    QPointer<AccountControl> m_account;
    std::function<void()> m_dismiss;
    Services m_services;
    ServiceClient m_client;
    Status m_status = Status::idle;
    // From the click that starts a submission until its outcome shows.
    bool m_busy = false;
    QString m_errorMessage;
    std::unique_ptr<TimerHandle> m_closeTimer;

    QPlainTextEdit* m_editor = nullptr;
    QStackedLayout* m_bottom = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_submit = nullptr;
    QLabel* m_successIcon = nullptr;
    QLabel* m_success = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QPushButton* m_errorCancel = nullptr;
};
