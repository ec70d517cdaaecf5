// What the application shell needs of the one recording controller: its phase,
// the elapsed time, start and stop, the camera preview and microphone meter
// before a recording, and the folder of a recording that has just been saved.
// The recording engine's controller implements it; the shell never creates a
// recorder itself but asks the factory it was given, once, at start-up.
//
// Every member is called on the main thread. Signals are emitted on the main
// thread after the value has changed.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

class RecorderControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY phaseChanged)
    Q_PROPERTY(bool isFinishingRecording READ isFinishingRecording NOTIFY isFinishingRecordingChanged)
    Q_PROPERTY(QUrl completedSessionFolder READ completedSessionFolder NOTIFY completedSessionFolderChanged)
    Q_PROPERTY(QString elapsedTimeString READ elapsedTimeString NOTIFY elapsedTimeStringChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(bool recordCamera READ recordCamera NOTIFY recordCameraChanged)
    Q_PROPERTY(bool showFPSPreview READ showFPSPreview WRITE setShowFPSPreview NOTIFY showFPSPreviewChanged)

public:
    // Where a recording stands.
    //  idle: nothing is being recorded (also after a stop has fully finished);
    //  countingDown: a start is under way (the 3-2-1 countdown shows; nothing
    //      is written yet);
    //  recording: samples are being written;
    //  finishing: a stop is under way, finishing the stems and writing
    //      "session.json"; the phase returns to idle when the stop has returned.
    enum class Phase { idle, countingDown, recording, finishing };
    Q_ENUM(Phase)

    using QObject::QObject;
    ~RecorderControl() override = default;

    virtual Phase phase() const = 0;
    bool isRecording() const { return phase() == Phase::recording; }
    // Any phase but idle: something the user started is still running.
    bool isBusy() const { return phase() != Phase::idle; }

    // True from the beginning of a stop until the editor window of the saved
    // session has taken it over (clearCompletedSession()); so it outlasts the
    // finishing phase.
    virtual bool isFinishingRecording() const = 0;
    // The folder of a recording that has been saved and that no editor window
    // has taken over yet; empty when there is none.
    virtual QUrl completedSessionFolder() const = 0;
    // The editor window of the completed session is showing: empties
    // completedSessionFolder, then clears isFinishingRecording.
    virtual void clearCompletedSession() = 0;

    // "HH:MM:SS" of the running recording; "00:00:00" when idle.
    virtual QString elapsedTimeString() const = 0;
    // Screen recording is allowed.
    virtual bool hasPermission() const = 0;
    // The camera source is switched on.
    virtual bool recordCamera() const = 0;
    virtual bool showFPSPreview() const = 0;
    virtual void setShowFPSPreview(bool show) = 0;

    // Forgets the chosen capture target (display, window or area), so that the
    // user chooses it again.
    virtual void resetCaptureMode() = 0;
    virtual void startCameraPreview() = 0;
    virtual void stopCameraPreview() = 0;
    virtual void startMicLevelMeter() = 0;
    virtual void stopMicLevelMeter() = 0;
    // Resets the recorder's persisted settings and the stored choices of
    // other parts of the application.
    virtual void restoreDefaultSettings() = 0;

    // Asynchronous operations; each never fails towards the caller (the
    // recorder reports its own failures) and completes on the main thread.
    virtual QCoro::Task<> checkPermissions() = 0;
    virtual QCoro::Task<> startRecording() = 0;
    // Returns once the stems are finished and "session.json" is written (or
    // at once when nothing is being recorded).
    virtual QCoro::Task<> stopRecording() = 0;

signals:
    void phaseChanged();
    void isFinishingRecordingChanged();
    void completedSessionFolderChanged(const QUrl& folder);
    void elapsedTimeStringChanged();
    void hasPermissionChanged();
    void recordCameraChanged();
    void showFPSPreviewChanged();
    // A recording could not start, or stopped before the person stopped it
    // (a full disk, the screen capture lost): what to tell them, once.
    void recordingFailed(const QString& headline, const QString& detail);
};
