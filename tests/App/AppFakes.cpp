/*
 * Carries out the fakes' state changes and logs the operations asked of them. Setters store the
 * value before emitting, so a slot that reads it back through the getter sees the new state. A
 * stop runs through the same setters a test can call directly, and can be suspended midway until
 * the test releases it. Alerts are answered at once from a queue filled beforehand.
 */
#include <QCoroSignal>

#include "AppFakes.h"

void FakeRecorder::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void FakeRecorder::setFinishing(bool finishing)
{
    if (m_finishing == finishing)
        return;
    m_finishing = finishing;
    emit isFinishingRecordingChanged();
}

void FakeRecorder::publishCompletedSession(const QUrl& folder)
{
    m_completed = folder;
    emit completedSessionFolderChanged(folder);
}

void FakeRecorder::setElapsed(const QString& text)
{
    m_elapsed = text;
    emit elapsedTimeStringChanged();
}

void FakeRecorder::setHasPermission(bool allowed)
{
    m_hasPermission = allowed;
    emit hasPermissionChanged();
}

void FakeRecorder::setRecordCamera(bool on)
{
    m_recordCamera = on;
    emit recordCameraChanged();
}

// stopRecording() raises the finishing flag but leaves it up when the phase returns to idle; this
// call lowers it. The empty URL is announced too, even if no session was published.
void FakeRecorder::clearCompletedSession()
{
    calls << "clearCompletedSession";
    publishCompletedSession({});
    setFinishing(false);
}

void FakeRecorder::setShowFPSPreview(bool show)
{
    if (m_showFPSPreview == show)
        return;
    m_showFPSPreview = show;
    emit showFPSPreviewChanged();
}

QCoro::Task<> FakeRecorder::checkPermissions()
{
    calls << "checkPermissions";
    co_return;
}

QCoro::Task<> FakeRecorder::startRecording()
{
    calls << "startRecording";
    co_return;
}

QCoro::Task<> FakeRecorder::stopRecording()
{
    calls << "stopRecording";
    // A stop outside the recording phase is still logged, but changes no state and emits nothing.
    if (m_phase != Phase::recording)
        co_return;
    setFinishing(true);
    setPhase(Phase::finishing);
    // A release is not remembered: stopReleased() emitted before this wait begins leaves the stop
    // suspended until the next one.
    if (holdStop)
        co_await qCoro(this, &FakeRecorder::stopReleased);
    calls << "stopFinished";
    // Published before the phase turns idle, so a slot reacting to idle already finds the folder.
    if (!folderToPublish.isEmpty())
        publishCompletedSession(folderToPublish);
    setPhase(Phase::idle);
}

void FakeAccount::setIsAuthenticated(bool authenticated)
{
    // Logged before the equality check, so signing out twice logs both attempts but emits one
    // change at most.
    calls << QStringLiteral("setIsAuthenticated(%1)").arg(authenticated ? "true" : "false");
    if (m_authenticated == authenticated)
        return;
    m_authenticated = authenticated;
    emit isAuthenticatedChanged();
}

void FakeAccount::setShowingAccountModal(bool showing)
{
    if (m_showingModal == showing)
        return;
    m_showingModal = showing;
    emit showingAccountModalChanged();
}

QCoro::Task<std::optional<QByteArray>> FakeAccount::loadFromKeychain(QString key)
{
    calls << "loadFromKeychain(" + key + ")";
    co_return storedToken;
}

void FakeAccount::signOut()
{
    calls << "signOut";
    setIsAuthenticated(false);
}

int FakeDialogs::runAlert(const AlertRequest& request, QWidget*)
{
    int answer = 0;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    alerts.push_back({ request, answer });
    return answer;
}

std::optional<QString> FakeDialogs::chooseFolder(const QString& message, const QString& startFolder, QWidget*)
{
    ++folderPanels;
    lastPanelMessage = message;
    lastPanelStart = startFolder;
    // The answer is not used up: later panels get it too until the test changes it.
    return folderAnswer;
}
