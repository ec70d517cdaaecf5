// Fakes of the shell's services: a recorder whose phase and stop the test
// drives, a signed-in or signed-out account, dialogs answered from a script.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QStringList>

#include "App/AccountControl.h"
#include "App/RecorderControl.h"
#include "Platform/Ui/DialogPresenter.h"

// Starting a recording here only logs the call. The test has to move the phase to recording itself
// before a stop takes effect; the stop then goes through finishing to idle on its own.
class FakeRecorder final : public RecorderControl {
    Q_OBJECT
public:
    using RecorderControl::RecorderControl;

    // Every operation called, in order ("resetCaptureMode", "stopRecording"...).
    QStringList calls;
    // When set, stopRecording() stays in the finishing phase until releaseStop().
    bool holdStop = false;
    // The folder a stop publishes.
    QUrl folderToPublish;

    void setPhase(Phase phase);
    void setFinishing(bool finishing);
    void publishCompletedSession(const QUrl& folder);
    // Unlike the phase and finishing setters, this one and the two below emit on every call, even
    // when the value stays the same.
    void setElapsed(const QString& text);
    void setHasPermission(bool allowed);
    void setRecordCamera(bool on);
    // Resumes a stop suspended by holdStop; with no stop waiting it has no effect.
    void releaseStop() { emit stopReleased(); }
    // Counts entries equal to the whole text. After one completed stop and one made while idle,
    // "stopRecording" counts 2 but "stopFinished" counts 1, since the early return skips the
    // second entry.
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

    Phase phase() const override { return m_phase; }
    bool isFinishingRecording() const override { return m_finishing; }
    // Empty until a session is published, and empty again once it is cleared.
    QUrl completedSessionFolder() const override { return m_completed; }
    void clearCompletedSession() override;
    QString elapsedTimeString() const override { return m_elapsed; }
    bool hasPermission() const override { return m_hasPermission; }
    bool recordCamera() const override { return m_recordCamera; }
    bool showFPSPreview() const override { return m_showFPSPreview; }
    void setShowFPSPreview(bool show) override;
    void resetCaptureMode() override { calls << "resetCaptureMode"; }
    void startCameraPreview() override { calls << "startCameraPreview"; }
    void stopCameraPreview() override { calls << "stopCameraPreview"; }
    void startMicLevelMeter() override { calls << "startMicLevelMeter"; }
    void stopMicLevelMeter() override { calls << "stopMicLevelMeter"; }
    void restoreDefaultSettings() override { calls << "restoreDefaultSettings"; }
    QCoro::Task<> checkPermissions() override;
    QCoro::Task<> startRecording() override;
    QCoro::Task<> stopRecording() override;

signals:
    // Awaited inside stopRecording(); it carries no result, so a test sets folderToPublish before
    // releasing the stop.
    void stopReleased();

private:
    // The defaults describe an idle recorder that has permission and no camera, so a test sets up
    // only what differs from that.
    Phase m_phase = Phase::idle;
    bool m_finishing = false;
    QUrl m_completed;
    QString m_elapsed = QStringLiteral("00:00:00");
    bool m_hasPermission = true;
    bool m_recordCamera = false;
    bool m_showFPSPreview = false;
};

// Signing in only logs the URL: the account becomes authenticated when setIsAuthenticated(true) is
// called, by the test or by the application. User, storage and error stay at fixed empty values
// whatever the sign-in state.
class FakeAccount final : public AccountControl {
    Q_OBJECT
public:
    using AccountControl::AccountControl;

    // Entries include their arguments, as in "setIsAuthenticated(false)", so a comparison needs
    // the full text.
    QStringList calls;
    // Returned for whatever key is asked for; the key shows up only in the log. With no value set,
    // the load reports that nothing is stored.
    std::optional<QByteArray> storedToken;
    // Kept apart from calls, so handled callbacks can be compared as URLs and leave no entry in
    // the log.
    QList<QUrl> callbacks;

    bool isAuthenticated() const override { return m_authenticated; }
    void setIsAuthenticated(bool authenticated) override;
    bool showingAccountModal() const override { return m_showingModal; }
    void setShowingAccountModal(bool showing) override;
    // Stays empty even while isAuthenticated() is true, so code under test meets a signed-in
    // account without user details.
    std::optional<AuthUser> currentUser() const override { return std::nullopt; }
    bool isLoading() const override { return false; }
    QString authError() const override { return {}; }
    qint64 storageUsed() const override { return 0; }
    qint64 storageLimit() const override { return 0; }
    // The figures are dropped; both storage getters go on returning 0.
    void setStorage(qint64, qint64) override { }
    ServiceOrigins origins() const override { return ServiceOrigins::production(); }
    QCoro::Task<std::optional<QByteArray>> loadFromKeychain(QString key) override;
    void signIn(const QUrl& url) override { calls << "signIn(" + url.toString() + ")"; }
    void checkAuth() override { calls << "checkAuth"; }
    void handleCallback(const QUrl& url) override { callbacks << url; }
    void signOut() override;
    void openAccountPage() override { calls << "openAccountPage"; }

private:
    bool m_authenticated = false;
    bool m_showingModal = false;
};

// Opens no window and runs no event loop, so answers must be queued before the action that raises
// the alert.
class FakeDialogs final : public DialogPresenter {
public:
    // Pairs each request with the answer it got, including the 0 given when the queue was empty.
    struct Shown {
        AlertRequest request;
        int answer;
    };
    std::vector<Shown> alerts;
    // Answers for the next alerts, in order; 0 (the first button) once empty.
    std::deque<int> answers;
    // What the folder panel returns; none is Cancel.
    std::optional<QString> folderAnswer;
    // Counts the panels asked for, while the two strings below keep the last request only.
    int folderPanels = 0;
    QString lastPanelMessage;
    QString lastPanelStart;
    int runAlert(const AlertRequest& request, QWidget* parent) override;
    std::optional<QString> chooseFolder(const QString& message, const QString& startFolder, QWidget* parent) override;
};
