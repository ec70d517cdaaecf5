/*
 * Answers the application's quit and reopen questions from the recorder's current phase. A quit
 * request is either answered at once or put off: m_terminationPending is then set, and one of two
 * waiting paths runs, stopping a live recording or waiting for a stop already under way. Both
 * paths end in proceed(), which clears the flag and emits terminationMayProceed(). The recorder is
 * held through a QPointer, so it may disappear at any point and is tested again after each wait.
 */
#include <memory>

#include <QWidget>

#include "App/AppDelegate.h"
#include "App/AppWindow.h"
#include "App/RecorderControl.h"
#include "Platform/Ui/DialogPresenter.h"

AppDelegate::AppDelegate(DialogPresenter& dialogs, QObject* parent)
    : QObject(parent)
    , m_dialogs(dialogs)
{
}

void AppDelegate::setRecorder(RecorderControl* recorder)
{
    m_recorder = recorder;
}

// Closing the last window quits only when the recorder is idle, has no recording left to finish
// and holds no completed session folder. A countdown also keeps the application running, although
// an explicit quit request during one is granted at once.
bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    if (!m_recorder)
        return true;
    switch (m_recorder->phase()) {
    case RecorderControl::Phase::recording:
    case RecorderControl::Phase::countingDown:
    case RecorderControl::Phase::finishing:
        return false;
    case RecorderControl::Phase::idle:
        break;
    }
    if (m_recorder->isFinishingRecording())
        return false;
    // A saved recording waiting for its editor window keeps the application up.
    return m_recorder->completedSessionFolder().isEmpty();
}

bool AppDelegate::applicationShouldHandleReopen(const QList<QWidget*>& windows)
{
    // Null entries are skipped, so a list holding nothing but nulls counts as having no window and
    // returns true.
    for (QWidget* window : windows) {
        if (!window)
            continue;
        bringToFront(window);
        return false;
    }
    return true;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(Interaction interaction, QWidget* alertParent)
{
    // A repeated quit request during the wait joins the first one, with no second alert and no
    // second stop.
    if (m_terminationPending)
        return TerminateReply::terminateLater;
    if (!m_recorder)
        return TerminateReply::terminateNow;

    switch (m_recorder->phase()) {
    case RecorderControl::Phase::idle:
    case RecorderControl::Phase::countingDown:
        return TerminateReply::terminateNow;
    case RecorderControl::Phase::finishing:
        // The stems and "session.json" are being written: quitting now would
        // cut them. Nothing to ask; wait for the stop to return.
        m_terminationPending = true;
        proceedWhenFinished();
        return TerminateReply::terminateLater;
    case RecorderControl::Phase::recording:
        break;
    }

    // When asking is not allowed, the question is skipped and the recording is stopped and saved
    // straight away.
    if (interaction == Interaction::allowed) {
        AlertRequest alert;
        alert.style = AlertRequest::Style::warning;
        alert.message = QStringLiteral("Recording in progress");
        alert.informativeText = QStringLiteral("Quit anyway? Your recording will be stopped and saved.");
        alert.buttons = { QStringLiteral("Cancel"), QStringLiteral("Stop & Quit") };
        const int answer = m_dialogs.runAlert(alert, alertParent);
        if (answer == 0)
            return TerminateReply::cancel;
        // The recorder may have stopped (or gone) while the alert was up.
        if (!m_recorder)
            return TerminateReply::terminateNow;
        // The stop is already running by now, so wait for it rather than starting another.
        if (m_recorder->phase() == RecorderControl::Phase::finishing) {
            m_terminationPending = true;
            proceedWhenFinished();
            return TerminateReply::terminateLater;
        }
        if (m_recorder->phase() != RecorderControl::Phase::recording)
            return TerminateReply::terminateNow;
    }
    // Set before the stop starts, because proceed() does nothing while the flag is false and the
    // stop may return at once.
    m_terminationPending = true;
    stopThenProceed();
    return TerminateReply::terminateLater;
}

// Starts the stop and returns without waiting for it. The recorder's destruction and the stop's
// return can both lead to proceed(); whichever comes first clears the flag, and the other then has
// no effect.
void AppDelegate::stopThenProceed()
{
    // A recorder destroyed mid-stop never completes the stop: proceed then.
    connect(m_recorder, &QObject::destroyed, this, &AppDelegate::proceed);
    // The stop runs as a task of its own; the reply comes once it has returned.
    [](QPointer<AppDelegate> self, QPointer<RecorderControl> recorder) -> QCoro::Task<> {
        // The pointers are parameters rather than captures: a coroutine keeps its parameters in
        // its own frame, while captures would go with the temporary lambda at the first
        // suspension. Being QPointers, they also show whether either object was deleted meanwhile.
        if (recorder)
            co_await recorder->stopRecording();
        if (self)
            self->proceed();
    }(this, m_recorder);
}

void AppDelegate::proceedWhenFinished()
{
    // Shared because the check needs the connections, which are made only after the check itself
    // exists.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto check = [this, connections] {
        // Other signals during the finishing phase are ignored. When the recorder is destroyed,
        // the QPointer is already null as the signal arrives, so the check passes on to proceed().
        if (m_recorder && m_recorder->phase() == RecorderControl::Phase::finishing)
            return;
        for (const auto& connection : *connections)
            disconnect(connection);
        proceed();
    };
    connections->append(connect(m_recorder, &RecorderControl::phaseChanged, this, check));
    connections->append(connect(m_recorder, &QObject::destroyed, this, check));
}

void AppDelegate::proceed()
{
    if (!m_terminationPending)
        return;
    // Cleared before the signal, so a slot that asks about quitting again gets a fresh answer
    // instead of terminateLater.
    m_terminationPending = false;
    emit terminationMayProceed();
}
