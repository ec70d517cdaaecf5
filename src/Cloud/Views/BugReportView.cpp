/*
 * Builds the sheet's widgets once, then shows progress by switching the page below the editor. A
 * click enters submit(), which claims m_busy and starts the coroutine runSubmit(); that reads the
 * session token, posts the report and ends in setStatus(), which moves the page, message and busy
 * flag together. The view can be destroyed while the coroutine waits, so a QPointer is checked
 * after each wait before any member is touched.
 */
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "Cloud/Views/BugReportView.h"
#include "Cloud/Views/CloudViewStyle.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/Icons.h"

using namespace CloudViewStyle;

// m_client is built from m_services and not from the moved-from parameter, so m_services must stay
// declared before m_client in the class.
BugReportView::BugReportView(AccountControl& account, std::function<void()> dismiss, Services services, QWidget* parent)
    : QWidget(parent)
    , m_account(&account)
    , m_dismiss(std::move(dismiss))
    , m_services(std::move(services))
    , m_client(*m_services.network, account.origins(), m_services.timeoutMs)
{
    Q_ASSERT(m_services.network && m_services.timers);
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Report a Bug"), this);
    title->setFont(systemFont(17, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* prompt
        = new QLabel(QStringLiteral("Describe what happened, what you expected, and any steps to reproduce."), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setFont(systemFont(12));
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    m_editor = new QPlainTextEdit(this);
    m_editor->setFont(systemFont(13));
    m_editor->setMinimumHeight(120);
    // Tab leaves the editor for the buttons instead of typing a tab character.
    m_editor->setTabChangesFocus(true);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 8px; }"));
    layout->addWidget(m_editor);

    // The pages must be added in the order of Status (idle 0, submitting 1, success 2, error 3),
    // because setStatus() uses the enum value as the page index.
    m_bottom = new QStackedLayout;
    auto* idle = new QWidget(this);
    auto* idleRow = new QHBoxLayout(idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    idleRow->setSpacing(12);
    idleRow->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), idle);
    m_cancel->setAutoDefault(false);
    m_submit = new QPushButton(QStringLiteral("Submit"), idle);
    m_submit->setDefault(true);
    idleRow->addWidget(m_cancel);
    idleRow->addWidget(m_submit);
    idleRow->addStretch();
    m_bottom->addWidget(idle);

    auto* submitting = new QWidget(this);
    auto* submittingRow = new QHBoxLayout(submitting);
    submittingRow->setContentsMargins(0, 0, 0, 0);
    submittingRow->addStretch();
    auto* spinner = new QProgressBar(submitting);
    // An empty range turns the progress bar into a busy indicator, as the length of the request is
    // unknown.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    submittingRow->addWidget(spinner);
    submittingRow->addWidget(new QLabel(QStringLiteral("Submitting..."), submitting));
    submittingRow->addStretch();
    m_bottom->addWidget(submitting);

    auto* success = new QWidget(this);
    auto* successRow = new QHBoxLayout(success);
    successRow->setContentsMargins(0, 0, 0, 0);
    successRow->setSpacing(6);
    successRow->addStretch();
    m_successIcon = new QLabel(success);
    successRow->addWidget(m_successIcon);
    m_success = new QLabel(QStringLiteral("Bug report sent. Thanks!"), success);
    m_success->setFont(systemFont(13, QFont::Medium));
    successRow->addWidget(m_success);
    successRow->addStretch();
    m_bottom->addWidget(success);

    auto* failed = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->setSpacing(8);
    m_error = new QLabel(failed);
    m_error->setFont(systemFont(12));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // Keeps QLabel from detecting markup in a message and rendering it as rich text.
    m_error->setTextFormat(Qt::PlainText);
    failedColumn->addWidget(m_error);
    auto* failedRow = new QHBoxLayout;
    failedRow->setSpacing(12);
    failedRow->addStretch();
    m_errorCancel = new QPushButton(QStringLiteral("Cancel"), failed);
    m_errorCancel->setAutoDefault(false);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), failed);
    failedRow->addWidget(m_errorCancel);
    failedRow->addWidget(m_tryAgain);
    failedRow->addStretch();
    failedColumn->addLayout(failedRow);
    m_bottom->addWidget(failed);
    layout->addLayout(m_bottom);

    const auto close = [this] {
        if (m_dismiss)
            m_dismiss();
    };
    connect(m_cancel, &QPushButton::clicked, this, close);
    connect(m_errorCancel, &QPushButton::clicked, this, close);
    connect(m_submit, &QPushButton::clicked, this, &BugReportView::submit);
    connect(m_tryAgain, &QPushButton::clicked, this, &BugReportView::submit);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &BugReportView::refreshButtons);
    applyColors();
    // Must come last: it uses the buttons, the error label and the finished stack of pages.
    setStatus(Status::idle);
}

// Defined here because the header only forward-declares TimerHandle, and the unique_ptr in
// m_closeTimer needs the complete type to delete it.
BugReportView::~BugReportView() = default;

void BugReportView::refreshButtons()
{
    // Trimming is just for this test: a text of spaces and newlines counts as empty, while
    // runSubmit() sends the text untrimmed.
    m_submit->setEnabled(!m_busy && !m_editor->toPlainText().trimmed().isEmpty());
    m_tryAgain->setEnabled(!m_busy);
}

void BugReportView::setStatus(Status status, const QString& message)
{
    m_status = status;
    // Recomputed from the status, so an outcome releases the claim made in submit(). It has to be
    // set before refreshButtons(), which reads it.
    m_busy = status == Status::submitting;
    refreshButtons();
    m_errorMessage = message;
    m_error->setText(message);
    m_bottom->setCurrentIndex(static_cast<int>(status));
    // Return now repeats the submission, since the Submit button is on a page that is no longer
    // showing.
    if (status == Status::error)
        m_tryAgain->setDefault(true);
    if (status == Status::success) {
        // The sheet may be closed by hand before the timer fires; the callback then finds a null
        // pointer and does nothing.
        QPointer<BugReportView> self(this);
        m_closeTimer = m_services.timers->start(kCloseAfterSuccessSeconds, false, [self] {
            if (self && self->m_dismiss)
                self->m_dismiss();
        });
    }
}

void BugReportView::submit()
{
    // The sheet stays idle while the keyring answers, which can take a while:
    // a second click or Return meanwhile must not send a second report.
    if (m_busy || !m_account)
        return;
    m_busy = true;
    refreshButtons();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, so the outcome arrives through setStatus().
    runSubmit();
}

QCoro::Task<> BugReportView::runSubmit()
{
    // Lives in the coroutine's frame and turns null when the view is destroyed, which makes it
    // usable after a wait when `this` may not be.
    QPointer<BugReportView> self(this);
    if (!m_account)
        co_return;
    // Only the disabled buttons show that the keyring is being read.
    const std::optional<QString> token = co_await m_account->loadSessionToken();
    if (!self)
        co_return;
    // No token means there is nothing to authorise the request with, so it ends here without
    // contacting the server and "Submitting..." never appears.
    if (!token) {
        setStatus(Status::error, QStringLiteral("You must be signed in to report a bug."));
        co_return;
    }
    setStatus(Status::submitting);
    // The editor is read after the token has arrived, so edits made during that wait are included.
    // toStdString() yields UTF-8, the encoding nlohmann::json needs to serialise a string.
    nlohmann::json body { { "description", m_editor->toPlainText().toStdString() } };
    if (m_services.appVersion)
        body["app_version"] = m_services.appVersion->toStdString();
    body["macos_version"] = m_services.osVersion.toStdString();
    // The path and the token are named locals so that they outlive the wait for the reply in the
    // coroutine's frame, even where a callee holds references to them.
    const QString path = QStringLiteral("/api/bug-report");
    const QString bearer = *token;
    const ServiceResult reply = co_await m_client.postJSON(path, body, bearer);
    // The sheet may have been closed while the report was on its way.
    if (!self)
        co_return;
    if (reply) {
        setStatus(Status::success);
        if (m_services.analytics)
            m_services.analytics->capture(QStringLiteral("bug_report_submitted"));
    } else if (reply.error().kind() == ServiceError::Kind::unauthorized) {
        // Trying again with the same expired session would not help, so this failure asks for a
        // new sign-in instead of a retry.
        setStatus(Status::error, QStringLiteral("Session expired. Please sign in again."));
    } else {
        setStatus(Status::error, QStringLiteral("Failed to submit. Please try again."));
    }
}

void BugReportView::applyColors()
{
    // The icon's colour is baked into its pixmap, so it has to be drawn again whenever the palette
    // changes.
    const QColor green = color(*this, QStringLiteral("systemGreenText"));
    m_successIcon->setPixmap(
        QPixmap::fromImage(Icons::symbolImage(QStringLiteral("checkmark.circle.fill"), 15, green)));
    setTextColor(*m_success, green);
    setTextColor(*m_error, color(*this, QStringLiteral("systemRedText")));
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("prompt")))
        setTextColor(*label, color(*this, QStringLiteral("secondaryLabelColor")));
}

void BugReportView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change before m_success exists is skipped; the constructor applies the colours
    // itself once the widgets are built. applyColors() sets palettes on the labels and not on this
    // view, so it does not trigger itself.
    if (event->type() == QEvent::PaletteChange && m_success)
        applyColors();
}
