// The one recording controller: what the recorder interface shows and edits
// before, during and after a recording (source toggles, device and display
// lists with their choices, the bubble's corner and position, permission
// mirrors, the status line, the elapsed time, the countdown, the folder of
// the last completed session), the start with its 3-2-1 countdown, the stop
// that finishes every stem and writes "session.json", and the recorder
// settings saved 500 ms after the last change.
//
// Main thread only; asynchronous operations resume on it. The capture
// threads reach the stem writers directly, never this object.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "Model/CameraPiPCorner.h"
#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Capture/CaptureTypes.h"
#include "Recording/Devices/AudioInputDevice.h"
#include "Recording/Devices/CameraDevice.h"
#include "Recording/Engine/PermissionServices.h"
#include "Recording/Engine/RecordingSession.h"
#include "Recording/Engine/RecordingSettings.h"
#include "Recording/Engine/ScreenRecorderServices.h"
#include "Recording/Engine/SessionManager.h"
#include "Recording/Engine/SoundEventWording.h"
#include "Recording/Trackers/CaptureMode.h"

class AudioEngineMicCapture;
struct CaptureFilter;
struct CaptureStreamConfiguration;
class AudioStemRecorder;
class CameraBubblePresenter;
class CameraCapture;
class CameraMaskRecorder;
class CameraPiPTracker;
class CameraPreview;
class CameraStemRecorder;
class CombinedStreamOutput;
class CursorTracker;
class KeystrokeTracker;
class MicLevelMeter;
class MicrophoneCapture;
class PermissionManager;
class TimerHandle;
class VideoStemRecorder;
class WindowFrameTracker;

class ScreenRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool recordSystemAudio READ recordSystemAudio WRITE setRecordSystemAudio NOTIFY recordSystemAudioChanged)
    Q_PROPERTY(bool recordMicrophone READ recordMicrophone WRITE setRecordMicrophone NOTIFY recordMicrophoneChanged)
    Q_PROPERTY(bool recordCamera READ recordCamera WRITE setRecordCamera NOTIFY recordCameraChanged)
    Q_PROPERTY(bool recordKeystrokes READ recordKeystrokes WRITE setRecordKeystrokes NOTIFY recordKeystrokesChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY hasPermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool hasCameraPermission READ hasCameraPermission NOTIFY hasCameraPermissionChanged)
    Q_PROPERTY(QString elapsedTimeString READ elapsedTimeString NOTIFY elapsedTimeStringChanged)
    Q_PROPERTY(QUrl completedSessionFolder READ completedSessionFolder NOTIFY completedSessionFolderChanged)
    Q_PROPERTY(bool isFinishingRecording READ isFinishingRecording NOTIFY isFinishingRecordingChanged)
    Q_PROPERTY(bool echoCancellation READ echoCancellation WRITE setEchoCancellation NOTIFY echoCancellationChanged)
    Q_PROPERTY(bool realtimeSegmentation READ realtimeSegmentation WRITE setRealtimeSegmentation NOTIFY
            realtimeSegmentationChanged)
    Q_PROPERTY(bool clamshellClearedMic READ clamshellClearedMic NOTIFY clamshellClearedMicChanged)
    Q_PROPERTY(bool clamshellClearedCamera READ clamshellClearedCamera NOTIFY clamshellClearedCameraChanged)
    Q_PROPERTY(bool showFPSPreview READ showFPSPreview WRITE setShowFPSPreview NOTIFY showFPSPreviewChanged)

public:
    // Where a recording stands: idle; starting (set-up and countdown, nothing
    // written yet); recording; finishing (a stop is under way).
    enum class Phase { idle, starting, recording, finishing };

    explicit ScreenRecorder(const ScreenRecorderServices& services, QObject* parent = nullptr);
    // A start still counting down is given up (its devices stopped, its stems
    // removed). A running recording is not saved: stop it first.
    ~ScreenRecorder() override;

    // Published state.
    bool isRecording() const { return m_isRecording; }
    bool recordScreen() const { return m_recordScreen; }
    bool recordSystemAudio() const { return m_recordSystemAudio; }
    bool recordMicrophone() const { return m_recordMicrophone; }
    const std::vector<AudioInputDevice>& availableMicrophones() const { return m_availableMicrophones; }
    const std::optional<AudioInputDevice>& selectedMicrophone() const { return m_selectedMicrophone; }
    bool recordCamera() const { return m_recordCamera; }
    bool recordKeystrokes() const { return m_recordKeystrokes; }
    const std::vector<CameraDevice>& availableCameras() const { return m_availableCameras; }
    const std::optional<CameraDevice>& selectedCamera() const { return m_selectedCamera; }
    QPointF cameraPiPNormalizedPosition() const { return m_cameraPiPNormalizedPosition; }
    QString status() const { return m_status; }
    bool hasError() const { return m_hasError; }
    bool hasPermission() const { return m_hasPermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasCameraPermission() const { return m_hasCameraPermission; }
    // Whether microphones and cameras are there and usable, and what to do
    // when refused; announced with the permission flags' signals.
    const CaptureDeviceAccess& microphoneAccess() const { return m_microphoneAccess; }
    const CaptureDeviceAccess& cameraAccess() const { return m_cameraAccess; }
    const std::optional<QString>& sessionFolderPath() const { return m_sessionFolderPath; }
    QString elapsedTimeString() const { return m_elapsedTimeString; }
    QUrl completedSessionFolder() const { return m_completedSessionFolder; }
    bool isFinishingRecording() const { return m_isFinishingRecording; }
    std::optional<int> countdownNumber() const { return m_countdownNumber; }
    const std::optional<CaptureMode>& captureMode() const { return m_captureMode; }
    const std::vector<DisplayInfo>& availableDisplays() const { return m_availableDisplays; }
    const std::optional<DisplayInfo>& selectedDisplay() const { return m_selectedDisplay; }
    bool echoCancellation() const { return m_echoCancellation; }
    bool realtimeSegmentation() const { return m_realtimeSegmentation; }
    bool clamshellClearedMic() const { return m_clamshellClearedMic; }
    bool clamshellClearedCamera() const { return m_clamshellClearedCamera; }
    bool showFPSPreview() const { return m_showFPSPreview; }
    Phase phase() const { return m_phase; }
    // Of the sources switched on for the running or last recording, those
    // that are not being recorded, or not as asked, each with why ("camera
    // off: no camera connected"); the status line carries them too.
    const QStringList& sourceNotes() const { return m_sourceNotes; }

    // Choices of the recorder interface.
    void setRecordScreen(bool value);
    void setRecordSystemAudio(bool value);
    void setRecordMicrophone(bool value);
    void setRecordCamera(bool value);
    void setRecordKeystrokes(bool value);
    void setSelectedMicrophone(std::optional<AudioInputDevice> device);
    void setSelectedCamera(std::optional<CameraDevice> device);
    void setCameraPiPCorner(CameraPiPCorner corner);
    void setCameraPiPNormalizedPosition(QPointF position);
    void setCaptureMode(std::optional<CaptureMode> mode);
    void setSelectedDisplay(std::optional<DisplayInfo> display);
    void setEchoCancellation(bool value);
    void setRealtimeSegmentation(bool value);
    void setShowFPSPreview(bool value);
    // An editor window has taken over the completed session.
    void clearCompletedSession();

    // Owned components.
    PermissionManager& permissionManager() { return *m_permissionManager; }
    CameraBubblePresenter& cameraPiP() { return *m_cameraPiP; }
    RecordingOverlayPresenter& overlays() { return *m_overlays; }
    const std::optional<RecordingSession>& currentSession() const { return m_currentSession; }
    int displayWidth() const { return m_displayWidth; }
    int displayHeight() const { return m_displayHeight; }
    int displayScaleFactor() const { return m_displayScaleFactor; }

    // Devices and settings.
    virtual void refreshMicrophones();
    virtual void refreshCameras();
    virtual void loadSettings();
    virtual void restoreDefaultSettings();
    virtual void saveSettings();
    virtual void observeSettingsChanges();
    virtual void observeLidState();
    virtual void applyLidState();
    // The screen the recording refers to (bottom-left origin, points).
    virtual QRectF currentScreenFrame() const;

    // Camera preview and microphone meter before a recording; the meter does
    // not start from a take's start to its end.
    virtual void startCameraPreview();
    virtual void stopCameraPreview();
    virtual void startMicLevelMeter();
    virtual void stopMicLevelMeter();

    // A recording. A start is refused unless the recorder is idle; a stop
    // does nothing unless a recording runs. Neither fails towards the caller.
    virtual QCoro::Task<> startRecording();
    virtual QCoro::Task<> stopRecording();

    virtual void positionCameraPiPOverlay();
    virtual void updateElapsedTime();
    virtual void reportError(const QString& message);

    // Permissions and displays.
    QCoro::Task<> checkPermissions();
    QCoro::Task<> requestCameraPermission();
    QCoro::Task<> requestMicrophonePermission();
    void refreshPermissionFlags();

    // The capture stream stopped on its own (any thread).
    void streamDidStop(const CaptureError& error);
    // The display went away under a running recording, and the process's
    // own connection with it (Qt's X11 platform then ends the process): the
    // recording is finished here and now, without touching a window or
    // waiting on the event loop, and kept as any stopped take is. Returns
    // the sentence that tells it, naming the folder; none when no recording
    // runs. Main thread; blocks while the stems are finished.
    std::optional<QString> finishAfterLostDisplay();

    // "%02d:%02d:%02d" of whole seconds; hours have no upper bound.
    static QString formatElapsedTime(double seconds);
    // The bubble's place for each corner (y from the top).
    static QPointF positionForCorner(CameraPiPCorner corner);
    // Whether a real-time mask of `maskFrames` frames beside `cameraFrames`
    // camera frames is worth keeping.
    static bool isMaskSparse(int64_t maskFrames, int64_t cameraFrames);

signals:
    void isRecordingChanged();
    void recordSystemAudioChanged();
    void recordMicrophoneChanged();
    void availableMicrophonesChanged();
    void selectedMicrophoneChanged();
    void recordCameraChanged();
    void recordKeystrokesChanged();
    void availableCamerasChanged();
    void selectedCameraChanged();
    void statusChanged();
    void hasPermissionChanged();
    void hasAccessibilityPermissionChanged();
    void hasMicrophonePermissionChanged();
    void hasCameraPermissionChanged();
    void elapsedTimeStringChanged();
    void completedSessionFolderChanged(const QUrl& folder);
    void isFinishingRecordingChanged();
    void countdownNumberChanged();
    void captureModeChanged();
    void availableDisplaysChanged();
    void selectedDisplayChanged();
    void echoCancellationChanged();
    void realtimeSegmentationChanged();
    void clamshellClearedMicChanged();
    void clamshellClearedCameraChanged();
    void showFPSPreviewChanged();
    void phaseChanged();
    // A start failed, a recording stopped before it was asked to, or a
    // saved recording lacks something the person would not notice at once
    // (a microphone that could not start or delivered nothing, echo
    // cancellation that could not start, a source that stopped delivering):
    // a headline and the reason, for the person. The status
    // line says it too, but nothing shows the status line while the
    // recorder window is away.
    void recordingFailed(const QString& headline, const QString& detail);
    // The settings were handed to the store (after the debounce).
    void settingsSaved();

public:
    // One wait of the start's countdown (internal).
    struct PendingWait;

private:
    struct Target;

    void setStatus(const QString& status);
    void setHasError(bool value);
    void setIsRecording(bool value);
    void setPhase(Phase phase);
    void setCountdownNumber(std::optional<int> number);
    void setElapsedTimeString(const QString& text);
    void setClamshellClearedMic(bool value);
    void setClamshellClearedCamera(bool value);
    // Shows a level measured on an audio thread in the bubble's bar (main thread).
    std::function<void(float)> micLevelHandler();
    void setAvailableDisplays(std::vector<DisplayInfo> displays);
    void noteSettingsChange();
    void bubbleMoved();

    // Start helpers.
    std::optional<Target> resolveTarget(const ShareableContent& content);
    QCoro::Task<bool> wait(double seconds);
    void abandonStart(const QString& message);
    // Removes the mask, the start's manifest and, unless their writers
    // already did (a cancelled start), the stems from `folder`; then the
    // folder when nothing else is in it.
    enum class StemFiles { remove, removedByTheirWriters };
    void removeSessionFiles(const QString& folder, StemFiles stems);
    // After a stem failure: removes from `folder` each stem being recorded
    // that does not open and names it among the unsaved. Blocks for the disk.
    void dropUnwrittenStems(const QString& folder);
    // The steps of startRecording(), in order. A step that returns false has
    // ended the start (abandonStart()) or found the recorder gone.
    void resetForStart();
    // Keeps the resolved target's geometry for the recording and its manifest.
    void takeTarget(const Target& target);
    bool createSession();
    CaptureStreamConfiguration streamConfiguration(const Target& target) const;
    bool openScreenStem(const QString& folder, const Target& target);
    bool openSystemAudioStem(const QString& folder);
    // The microphone's stem and capture; a microphone that cannot start is
    // noted as off and the recording goes on.
    QCoro::Task<bool> openMicrophone(QString folder);
    // Likewise the camera's stem, mask and capture.
    bool openCamera(const QString& folder);
    bool writeStartManifest();
    void connectStream(const CaptureFilter& filter, const CaptureStreamConfiguration& configuration);
    QCoro::Task<bool> startStream();
    QCoro::Task<> goLive(Target target);
    void startTrackers(const Target& target);

    // The steps of stopRecording(), in order. A step that returns false found
    // the recorder gone.
    void beginStop();
    std::vector<std::shared_ptr<AudioStemRecorder>> audioStemWriters() const;
    // Ends every stem now on the sample clock; false without one.
    bool endStemsNow(const std::vector<std::shared_ptr<AudioStemRecorder>>& audioWriters);
    void stopTrackers();
    void closeRecordingOverlays();
    static QCoro::Task<> waitForLateSound(std::vector<std::shared_ptr<AudioStemRecorder>> audioWriters);
    // Stops the microphone and the camera; returns the camera's capture size.
    QSizeF stopDevices();
    QCoro::Task<bool> stopStream();
    QCoro::Task<bool> finishStems();
    // Notes lost sound and the sources that left no stem (dropping their
    // writers), and logs the screen stem's counts.
    void reviewStems();
    QCoro::Task<bool> finishMask();
    // The session's end and media duration; a session whose screen stem does
    // not open is removed.
    QCoro::Task<bool> measureSession();
    // The final manifest, the analytics and the mask of a kept session.
    void completeSession(QSizeF cameraSize);
    void releaseRecording();
    void reportStopped();
    // Why a switched-on camera or microphone cannot be recorded now.
    QString cameraUnavailableReason() const;
    QString microphoneUnavailableReason() const;
    void noteSourceOff(const QString& note);
    // A source noted (noteSourceOff()) whose shortfall the person is also
    // told once the recording is saved, in `sentence`.
    void noteSourceShortfall(const QString& note, const QString& sentence);
    // The microphone asked for is not recorded from the start, for `reason`:
    // noted, and told after the stop.
    void noteMicrophoneNotRecorded(const QString& reason);
    // Notes each audio source that stopped delivering well before the stop,
    // unless what befell it is known (noteSoundEvents()).
    void noteSilentEnds();
    // What befalls `source`'s capture, passed on to the main thread.
    std::function<void(const AudioCaptureEvent&)> soundEventHandler(SoundSource source);
    // Shows at once in the panel what befell `source`'s capture: a microphone
    // that is no longer recorded, and one that is again (the server back).
    void showSoundEvent(SoundSource source, const AudioCaptureEvent& event);
    void setMicrophoneNotRecorded(bool notRecorded);
    // A recording tick: shows the microphone as not recorded while it
    // delivers no sound for longer than kStoppedDeliveringSeconds, and as
    // recorded again once its sound comes.
    void checkMicrophoneDelivering();
    // Notes and tells what befell the sound sources during the recording (a
    // microphone gone, the sound server gone and back, an output followed;
    // worded by wordSoundEvents()), and keeps it for the manifest. After the
    // stems are finished.
    void noteSoundEvents();
    // The microphone's name as the person is told it.
    QString microphoneName() const;
    // `status` with the notes of the sources that are off.
    QString withSourceNotes(const QString& status) const;
    // A recording tick: a stem writer that failed stops the recording; a
    // camera that went away is noted.
    void checkRunningSources();
    ManifestConfig manifestConfig(QSizeF cameraSize) const;

    // Geometry of the display list.
    QRectF screenFrame(const DisplayInfo& display) const;
    double primaryHeight() const;
    std::optional<DisplayInfo> displayForScreenPoint(const QPointF& rootPoint) const;
    QRectF recordedSpace(const QRectF& rootRect) const;

    ScreenRecorderServices m_services;
    RecordingSettingsStore m_settingsStore;

    bool m_isRecording = false;
    bool m_recordScreen = true;
    bool m_recordSystemAudio = false;
    bool m_recordMicrophone = true;
    std::vector<AudioInputDevice> m_availableMicrophones;
    std::optional<AudioInputDevice> m_selectedMicrophone;
    bool m_recordCamera = false;
    bool m_recordKeystrokes = false;
    std::vector<CameraDevice> m_availableCameras;
    std::optional<CameraDevice> m_selectedCamera;
    CameraPiPCorner m_cameraPiPCorner = CameraPiPCorner::bottomRight;
    QPointF m_cameraPiPNormalizedPosition { 0.88, 0.88 };
    QString m_status = QStringLiteral("Checking permissions...");
    bool m_hasError = false;
    bool m_hasPermission = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasMicrophonePermission = false;
    bool m_hasCameraPermission = false;
    CaptureDeviceAccess m_microphoneAccess;
    CaptureDeviceAccess m_cameraAccess;
    std::optional<QString> m_sessionFolderPath;
    QString m_elapsedTimeString = QStringLiteral("00:00:00");
    QUrl m_completedSessionFolder;
    bool m_isFinishingRecording = false;
    std::optional<int> m_countdownNumber;
    std::optional<CaptureMode> m_captureMode;
    std::vector<DisplayInfo> m_availableDisplays;
    std::optional<DisplayInfo> m_selectedDisplay;
    bool m_echoCancellation = false;
    bool m_realtimeSegmentation = false;
    bool m_clamshellClearedMic = false;
    bool m_clamshellClearedCamera = false;
    Phase m_phase = Phase::idle;

    std::unique_ptr<PermissionManager> m_permissionManager;
    std::unique_ptr<PermissionServices> m_ownedPermissionServices;
    std::unique_ptr<Analytics> m_ownedAnalytics;
    SessionManager m_sessionManager;
    std::unique_ptr<RecordingOverlayPresenter> m_ownedOverlays;
    RecordingOverlayPresenter* m_overlays = nullptr;
    std::unique_ptr<CameraBubblePresenter> m_ownedCameraPiP;
    CameraBubblePresenter* m_cameraPiP = nullptr;
    LidStateMonitor* m_lidState = nullptr;

    // Per recording.
    std::unique_ptr<MicrophoneCapture> m_microphoneCapture;
    std::unique_ptr<AudioEngineMicCapture> m_audioEngineMicCapture;
    std::unique_ptr<CameraCapture> m_cameraCapture;
    std::unique_ptr<CaptureStream> m_stream;
    std::optional<double> m_recordingStartTime; // monotonic seconds
    std::unique_ptr<TimerHandle> m_timer;
    std::shared_ptr<VideoStemRecorder> m_screenRecorder;
    std::shared_ptr<AudioStemRecorder> m_systemAudioRecorder;
    std::shared_ptr<AudioStemRecorder> m_micRecorder;
    std::shared_ptr<CameraStemRecorder> m_cameraRecorder;
    std::shared_ptr<CombinedStreamOutput> m_streamOutputHandler;
    std::unique_ptr<CursorTracker> m_cursorTracker;
    std::unique_ptr<WindowFrameTracker> m_windowFrameTracker;
    std::unique_ptr<KeystrokeTracker> m_keystrokeTracker;
    std::unique_ptr<CameraPiPTracker> m_cameraPiPTracker;
    bool m_cameraPiPTrackerRunning = false;
    std::shared_ptr<CameraMaskRecorder> m_cameraMaskRecorder;
    // The mode as the start took it; the stop and the manifest use this one.
    std::optional<CaptureMode> m_recordedCaptureMode;
    QStringList m_sourceNotes;
    QStringList m_shortfalls; // sentences for the person, told after the stop
    // The input the microphone stem records: the chosen one, or the one in
    // its place when the chosen one was not connected at the start.
    std::optional<AudioInputDevice> m_recordedMicrophone;
    // Echo cancellation asked for: whether the microphone is recorded with it.
    std::optional<bool> m_micEchoCancelled;
    // Why the running or last recording was stopped by a failing stem writer
    // ("No space left on device"), or why nothing of it was kept (its screen
    // stem does not open).
    std::optional<QString> m_stemFailure;
    QStringList m_unsavedStems; // "screen", "camera"...: stems the failure left without a file
    // Why the capture ended under a running recording, told once the stop
    // that followed is done.
    std::optional<QString> m_interruption;
    bool m_cameraLost = false; // the camera went away during the recording
    std::vector<SoundSourceEvent> m_soundEvents; // as they came
    // Where the stems begin and end on the sample clock.
    std::optional<MediaTime> m_liveSampleTime;
    std::optional<MediaTime> m_endSampleTime;
    std::vector<SoundSilence> m_micSilences;
    std::vector<SoundSilence> m_systemAudioSilences;
    std::vector<OutputChange> m_outputChanges;
    std::optional<ClockOutOfReach> m_micClockOutOfReach;
    std::optional<ClockOutOfReach> m_systemAudioClockOutOfReach;
    // The microphone asked for is not being recorded now (it went away, the
    // sound server is gone, it could not start, or it delivers no sound): the
    // panel says so.
    bool m_microphoneNotRecorded = false;
    bool m_microphoneGone = false; // it could not start, went away, or its server did
    bool m_microphoneSilent = false; // delivering nothing (checkMicrophoneDelivering())
    std::optional<QRectF> m_recordedCaptureRect; // recorded space
    QRectF m_captureScreenFrame;
    QPointF m_captureDisplayOriginCG;
    std::optional<RecordingSession> m_currentSession;
    bool m_startManifestWritten = false; // "session.json" of m_currentSession, by this start
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_displayScaleFactor = 1;
    std::unique_ptr<CameraCapture> m_cameraPreview;
    std::shared_ptr<CameraPreview> m_cameraPreviewLayer;
    std::unique_ptr<MicLevelMeter> m_micLevelMeter;
    bool m_showFPSPreview = false;

    bool m_observingSettings = false;
    bool m_observingLid = false;
    std::unique_ptr<TimerHandle> m_settingsDebounce;
    std::shared_ptr<PendingWait> m_pendingWait; // the countdown's current wait
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
