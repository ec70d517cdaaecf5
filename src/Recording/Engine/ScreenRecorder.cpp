// The controller's state, device lists, settings, lid reaction, preview and
// meter, clock, error report, bubble placement and permissions. The start
// and the stop of a recording are in ScreenRecorderRecording.cpp.
#include <cmath>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Capture/CaptureContent.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Platform/Ui/WindowPlacement.h"
#include "Recording/Devices/AudioDeviceManager.h"
#include "Recording/Devices/AudioEngineMicCapture.h"
#include "Recording/Devices/CameraBubbleGeometry.h"
#include "Recording/Devices/CameraCapture.h"
#include "Recording/Devices/CameraMaskRecorder.h"
#include "Recording/Devices/CameraPiPTracker.h"
#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Devices/MicrophoneCapture.h"
#include "Recording/Engine/AudioStemRecorder.h"
#include "Recording/Engine/CameraBubblePresenter.h"
#include "Recording/Engine/CameraStemRecorder.h"
#include "Recording/Engine/CombinedStreamOutput.h"
#include "Recording/Engine/LidStateMonitor.h"
#include "Recording/Engine/PermissionManager.h"
#include "Recording/Engine/RecordingOverlayPresenter.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Recording/Engine/VideoStemRecorder.h"
#include "Recording/Trackers/CursorTracker.h"
#include "Recording/Trackers/KeystrokeTracker.h"
#include "Recording/Trackers/WindowFrameTracker.h"

namespace {

// Blocking content queries run on a worker thread so the main loop goes on.
QCoro::Task<std::expected<ShareableContent, CaptureError>> fetchContent(CaptureContent* content)
{
    // The job is its own statement: GCC 12 mishandles temporaries inside co_await expressions.
    auto job = QtConcurrent::run([content] { return content->shareableContent(); });
    // The job holds a bare pointer, so the capture service must outlive the query, even when the
    // recorder that asked for it is destroyed in the meantime.
    co_return co_await job;
}

} // namespace

// Fills the gaps in the given services before anything uses them. A substitute made here is owned
// by a member, and the working pointer is set to it, so later code uses given and substituted
// services alike. Analytics has to come before the permission manager, which is handed a reference
// to it.
ScreenRecorder::ScreenRecorder(const ScreenRecorderServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_settingsStore(services.settingsFolder.isEmpty() ? RecordingSettingsStore()
                                                        : RecordingSettingsStore(services.settingsFolder))
    , m_sessionManager(*services.clock, services.recordingsFolder)
{
    Q_ASSERT(m_services.clock && m_services.timers && m_services.notifications);
    if (!m_services.analytics) {
        m_ownedAnalytics = std::make_unique<NullAnalytics>();
        m_services.analytics = m_ownedAnalytics.get();
    }
    PermissionServices* permissions = m_services.permissions;
    if (!permissions) {
        // The lambda reads the keystroke switch at the time of each call instead of copying its
        // value now. setRecordKeystrokes() builds on this when it asks for the accessibility state
        // again right after the switch has changed.
        m_ownedPermissionServices = makeLinuxPermissionServices(*m_services.captureContent, *m_services.audioDirectory,
            *m_services.cameraBackend, [this] { return m_recordKeystrokes; });
        permissions = m_ownedPermissionServices.get();
        m_services.permissions = permissions;
    }
    // The callback captures this local pointer rather than the recorder, so running it does not
    // touch the recorder.
    CaptureContent* content = m_services.captureContent;
    m_permissionManager = std::make_unique<PermissionManager>(
        *permissions, [content] { return fetchContent(content); }, *m_services.analytics);
    if (m_services.overlays) {
        m_overlays = m_services.overlays;
    } else {
        m_ownedOverlays = std::make_unique<NullRecordingOverlayPresenter>();
        m_overlays = m_ownedOverlays.get();
    }
    if (m_services.cameraBubble) {
        m_cameraPiP = m_services.cameraBubble;
    } else {
        m_ownedCameraPiP = std::make_unique<NullCameraBubblePresenter>();
        m_cameraPiP = m_ownedCameraPiP.get();
    }
    // A monitor made here has the recorder as its Qt parent and is deleted with it; one that was
    // passed in stays the caller's.
    m_lidState = m_services.lidState ? m_services.lidState : new LidStateMonitor(nullptr, this);

    // Leaves before devices are listed, settings are read and the lid or the bubble is connected.
    // The setters then schedule no save until observeSettingsChanges() is called.
    if (!m_services.setUpAtConstruction) {
        setStatus(QStringLiteral("Running under tests"));
        return;
    }
    setStatus(QStringLiteral("Click 'Check Permission' or 'Start Recording'"));
    // The order of these calls matters. The device lists must be filled before loadSettings(),
    // which looks the stored identifiers up in them. Observing starts after loading, so that
    // putting the stored values back does not schedule a save for each of them. The lid comes
    // last, so that a closed lid overrules a built-in device that was just selected.
    refreshMicrophones();
    refreshCameras();
    loadSettings();
    observeSettingsChanges();
    observeLidState();
    applyLidState();

    // The presenter can belong to the caller and outlive the recorder. The callbacks therefore
    // hold a QPointer, which turns null when the recorder is destroyed, and do nothing from then
    // on.
    QPointer<ScreenRecorder> guard(this);
    m_cameraPiP->onPositionChanged = [guard](QPointF) {
        if (guard)
            guard->bubbleMoved();
    };
    m_cameraPiP->onStopRequested = [guard] {
        if (guard)
            guard->stopRecording();
    };
}

// ---- Published fields ------------------------------------------------------

void ScreenRecorder::setStatus(const QString& status)
{
    m_status = status;
    emit statusChanged();
}

// Emits nothing. reportError() and checkPermissions() call it just before setStatus(), so a
// listener of statusChanged already finds the matching error flag; keep that order.
void ScreenRecorder::setHasError(bool value)
{
    m_hasError = value;
}

void ScreenRecorder::setIsRecording(bool value)
{
    m_isRecording = value;
    emit isRecordingChanged();
}

void ScreenRecorder::setPhase(Phase phase)
{
    // Setting the current phase again is silent, unlike setStatus() or setIsRecording(), which
    // emit on every call.
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void ScreenRecorder::setCountdownNumber(std::optional<int> number)
{
    m_countdownNumber = number;
    emit countdownNumberChanged();
}

void ScreenRecorder::setElapsedTimeString(const QString& text)
{
    m_elapsedTimeString = text;
    emit elapsedTimeStringChanged();
}

void ScreenRecorder::setClamshellClearedMic(bool value)
{
    m_clamshellClearedMic = value;
    emit clamshellClearedMicChanged();
}

void ScreenRecorder::setClamshellClearedCamera(bool value)
{
    m_clamshellClearedCamera = value;
    emit clamshellClearedCameraChanged();
}

void ScreenRecorder::setAvailableDisplays(std::vector<DisplayInfo> displays)
{
    m_availableDisplays = std::move(displays);
    emit availableDisplaysChanged();
}

void ScreenRecorder::setRecordScreen(bool value)
{
    m_recordScreen = value;
    noteSettingsChange();
}

void ScreenRecorder::setRecordSystemAudio(bool value)
{
    m_recordSystemAudio = value;
    emit recordSystemAudioChanged();
    noteSettingsChange();
}

void ScreenRecorder::setRecordMicrophone(bool value)
{
    m_recordMicrophone = value;
    emit recordMicrophoneChanged();
    noteSettingsChange();
}

void ScreenRecorder::setRecordCamera(bool value)
{
    m_recordCamera = value;
    emit recordCameraChanged();
    noteSettingsChange();
}

void ScreenRecorder::setRecordKeystrokes(bool value)
{
    m_recordKeystrokes = value;
    emit recordKeystrokesChanged();
    // Whether input outside our windows may be read can follow the switch
    // itself: read it again now rather than at the next permission check.
    if (m_services.permissions) {
        const bool trusted = m_services.permissions->isAccessibilityTrusted();
        if (trusted != m_hasAccessibilityPermission) {
            m_hasAccessibilityPermission = trusted;
            emit hasAccessibilityPermissionChanged();
        }
    }
    noteSettingsChange();
}

void ScreenRecorder::setSelectedMicrophone(std::optional<AudioInputDevice> device)
{
    m_selectedMicrophone = std::move(device);
    emit selectedMicrophoneChanged();
    // Choosing a device withdraws the notice that the closed lid took the microphone away, while
    // clearing the selection leaves the notice alone. applyLidState() clears the selection and
    // then raises the notice. Before the lid is observed, as during loadSettings(), the notice is
    // not touched.
    if (m_observingLid && m_selectedMicrophone)
        setClamshellClearedMic(false);
    noteSettingsChange();
}

void ScreenRecorder::setSelectedCamera(std::optional<CameraDevice> device)
{
    m_selectedCamera = std::move(device);
    emit selectedCameraChanged();
    // The same rule as for the microphone: a chosen camera withdraws the notice, an empty
    // selection does not.
    if (m_observingLid && m_selectedCamera)
        setClamshellClearedCamera(false);
    noteSettingsChange();
}

void ScreenRecorder::setCameraPiPCorner(CameraPiPCorner corner)
{
    m_cameraPiPCorner = corner;
    noteSettingsChange();
}

// Schedules no save, because the settings hold only the corner and not the exact position. A
// bubble dragged elsewhere therefore starts from its stored corner after a restart, as
// loadSettings() derives the position from it.
void ScreenRecorder::setCameraPiPNormalizedPosition(QPointF position)
{
    m_cameraPiPNormalizedPosition = position;
}

void ScreenRecorder::setCaptureMode(std::optional<CaptureMode> mode)
{
    m_captureMode = std::move(mode);
    emit captureModeChanged();
    noteSettingsChange();
}

void ScreenRecorder::setSelectedDisplay(std::optional<DisplayInfo> display)
{
    m_selectedDisplay = std::move(display);
    emit selectedDisplayChanged();
    noteSettingsChange();
}

void ScreenRecorder::setEchoCancellation(bool value)
{
    m_echoCancellation = value;
    emit echoCancellationChanged();
    noteSettingsChange();
}

void ScreenRecorder::setRealtimeSegmentation(bool value)
{
    m_realtimeSegmentation = value;
    emit realtimeSegmentationChanged();
    noteSettingsChange();
}

void ScreenRecorder::setShowFPSPreview(bool value)
{
    m_showFPSPreview = value;
    emit showFPSPreviewChanged();
    noteSettingsChange();
}

void ScreenRecorder::clearCompletedSession()
{
    // The finishing flag is lowered only after the first signal, so a directly connected listener
    // that gets the empty URL still finds the flag as it was.
    m_completedSessionFolder = QUrl();
    emit completedSessionFolderChanged(m_completedSessionFolder);
    m_isFinishingRecording = false;
    emit isFinishingRecordingChanged();
}

// ---- Devices and settings ---------------------------------------------------

void ScreenRecorder::refreshMicrophones()
{
    AudioDeviceManager devices(*m_services.audioDirectory, *m_services.analytics);
    m_availableMicrophones = devices.inputDevices();
    emit availableMicrophonesChanged();
    // A selection already made is kept, even if its device is not in the new list. Otherwise the
    // system's default input is taken if it is listed, then the first device. With A and B listed,
    // a default of B selects B, while a default that is not listed selects A. An empty list leaves
    // the selection empty.
    if (!m_selectedMicrophone) {
        std::optional<AudioInputDevice> choice;
        if (const auto defaultUid = devices.defaultInputDeviceUID()) {
            for (const AudioInputDevice& device : m_availableMicrophones)
                if (device.uid == *defaultUid) {
                    choice = device;
                    break;
                }
        }
        if (!choice && !m_availableMicrophones.empty())
            choice = m_availableMicrophones.front();
        if (choice)
            setSelectedMicrophone(choice);
    }
}

void ScreenRecorder::refreshCameras()
{
    m_availableCameras = CameraDevice::availableCameras(*m_services.cameraBackend);
    emit availableCamerasChanged();
    // No default camera is asked for: the first one listed is taken, and only when none is
    // selected yet.
    if (!m_selectedCamera && !m_availableCameras.empty())
        setSelectedCamera(m_availableCameras.front());
}

// The result is the bubble's centre as fractions of the screen, with y counted down from the top.
// On a screen 1000 wide and 500 high, topRight means 880 from the left and 60 below the top edge.
// The bottomRight case shares the final return with any value outside the enumeration.
QPointF ScreenRecorder::positionForCorner(CameraPiPCorner corner)
{
    switch (corner) {
    case CameraPiPCorner::topLeft:
        return { 0.12, 0.12 };
    case CameraPiPCorner::topRight:
        return { 0.88, 0.12 };
    case CameraPiPCorner::bottomLeft:
        return { 0.12, 0.88 };
    case CameraPiPCorner::bottomRight:
        break;
    }
    return { 0.88, 0.88 };
}

// Goes through the setters, so views are told of the restored values. A stored microphone or
// camera counts only if it is in the current list; otherwise the choice made by the refresh calls
// stands. No display is selected here, since checkPermissions() is what lists the displays.
void ScreenRecorder::loadSettings()
{
    const RecordingSettings settings = m_settingsStore.load();
    setRecordScreen(settings.recordScreen);
    setRecordSystemAudio(settings.recordSystemAudio);
    setRecordMicrophone(settings.recordMicrophone);
    setRecordCamera(settings.recordCamera);
    setRecordKeystrokes(settings.recordKeystrokes);
    setCameraPiPCorner(settings.cameraPiPCorner);
    setCameraPiPNormalizedPosition(positionForCorner(settings.cameraPiPCorner));
    setShowFPSPreview(settings.showFPSPreview);
    setEchoCancellation(settings.echoCancellation);
    setRealtimeSegmentation(settings.realtimeSegmentation);
    if (settings.selectedMicrophoneUID) {
        for (const AudioInputDevice& device : m_availableMicrophones)
            if (device.uid == *settings.selectedMicrophoneUID) {
                setSelectedMicrophone(device);
                break;
            }
    }
    if (settings.selectedCameraID) {
        for (const CameraDevice& camera : m_availableCameras)
            if (camera.uniqueID == *settings.selectedCameraID) {
                setSelectedCamera(camera);
                break;
            }
    }
}

void ScreenRecorder::saveSettings()
{
    RecordingSettings settings;
    settings.recordScreen = m_recordScreen;
    settings.recordSystemAudio = m_recordSystemAudio;
    settings.recordMicrophone = m_recordMicrophone;
    settings.recordCamera = m_recordCamera;
    settings.recordKeystrokes = m_recordKeystrokes;
    if (m_selectedMicrophone)
        settings.selectedMicrophoneUID = m_selectedMicrophone->uid;
    if (m_selectedCamera)
        settings.selectedCameraID = m_selectedCamera->uniqueID;
    settings.cameraPiPCorner = m_cameraPiPCorner;
    // No chosen mode counts as full screen. Any other kind of mode is stored just as false,
    // without what it points at.
    settings.captureModeIsFullScreen = !m_captureMode || m_captureMode->kind() == CaptureMode::Kind::fullScreen;
    if (m_selectedDisplay)
        settings.selectedDisplayID = m_selectedDisplay->id;
    settings.showFPSPreview = m_showFPSPreview;
    settings.echoCancellation = m_echoCancellation;
    settings.realtimeSegmentation = m_realtimeSegmentation;
    m_settingsStore.save(settings);
    emit settingsSaved();
}

void ScreenRecorder::observeSettingsChanges()
{
    m_observingSettings = true;
    // Subscribing delivers the current values once, so a first save follows.
    noteSettingsChange();
}

void ScreenRecorder::noteSettingsChange()
{
    if (!m_observingSettings)
        return;
    // The callback reads the fields when the timer fires, half a second later, so it saves the
    // values of that moment and not those of the change that started it. It tests the weak pointer
    // before it touches the recorder, which may have been destroyed during the wait.
    std::weak_ptr<bool> alive = m_alive;
    m_settingsDebounce = m_services.timers->start(0.5, false, [this, alive] {
        if (!alive.expired())
            saveSettings();
    });
}

// Removing the file is not the last word on it: once settings are observed, the setters below
// schedule a save, so about half a second later a new file with the then current values is
// written.
void ScreenRecorder::restoreDefaultSettings()
{
    m_settingsStore.deleteSettings();
    const RecordingSettings defaults;
    setRecordScreen(defaults.recordScreen);
    setRecordSystemAudio(defaults.recordSystemAudio);
    setRecordMicrophone(defaults.recordMicrophone);
    setRecordCamera(defaults.recordCamera);
    setRecordKeystrokes(defaults.recordKeystrokes);
    setCameraPiPCorner(defaults.cameraPiPCorner);
    setCameraPiPNormalizedPosition(positionForCorner(defaults.cameraPiPCorner));
    setShowFPSPreview(defaults.showFPSPreview);
    setEchoCancellation(defaults.echoCancellation);
    setRealtimeSegmentation(defaults.realtimeSegmentation);
    // Takes the first listed device, or none when the list is empty. The system's default input is
    // not consulted here, as it is in refreshMicrophones().
    setSelectedMicrophone(
        m_availableMicrophones.empty() ? std::nullopt : std::optional(m_availableMicrophones.front()));
    setSelectedCamera(m_availableCameras.empty() ? std::nullopt : std::optional(m_availableCameras.front()));
    setSelectedDisplay(m_availableDisplays.empty() ? std::nullopt : std::optional(m_availableDisplays.front()));
    setCaptureMode(std::nullopt);
    // Each of these hooks may be left empty by the caller. They run after the fields have been
    // reset, with the sign-out last.
    if (m_services.clearCursorPackCache)
        m_services.clearCursorPackCache();
    if (m_services.clearBackgroundCache)
        m_services.clearBackgroundCache();
    if (m_services.forgetOnboarding)
        m_services.forgetOnboarding();
    if (m_services.signOut)
        m_services.signOut();
}

void ScreenRecorder::observeLidState()
{
    connect(m_lidState, &LidStateMonitor::isClamshellClosedChanged, this, [this](bool) { applyLidState(); });
    m_observingLid = true;
}

// Can be called at any time, because it reads the lid from the monitor instead of relying on the
// signal's argument. During a recording it changes nothing and remembers nothing; a call after the
// recording works from the lid as it is then.
void ScreenRecorder::applyLidState()
{
    if (m_isRecording)
        return;
    if (m_lidState->isClamshellClosed()) {
        if (m_selectedMicrophone && m_selectedMicrophone->isBuiltIn) {
            // Clear first, raise the notice second: the notice then explains a selection that is
            // already empty. External devices pass the built-in test and stay selected.
            setSelectedMicrophone(std::nullopt);
            setClamshellClearedMic(true);
        }
        if (m_selectedCamera && m_selectedCamera->isBuiltIn) {
            setSelectedCamera(std::nullopt);
            setClamshellClearedCamera(true);
        }
    } else {
        // Opening the lid only withdraws the notices; the devices that were cleared are not
        // selected again here.
        if (m_clamshellClearedMic)
            setClamshellClearedMic(false);
        if (m_clamshellClearedCamera)
            setClamshellClearedCamera(false);
    }
}

// ---- Screens ---------------------------------------------------------------

double ScreenRecorder::primaryHeight() const
{
    // The cast tells whether a GUI application is running, since QGuiApplication::screens() is of
    // use only then. Without one, the height of the first listed display is used, or 0 while none
    // is listed.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !QGuiApplication::screens().isEmpty())
        return WindowPlacement::firstScreenHeight();
    return m_availableDisplays.empty() ? 0 : m_availableDisplays.front().frame.height();
}

// Display frames use root coordinates, whereas the overlays expect a bottom-left origin. Use this
// whenever a display's frame goes to one of the presenters; displayForScreenPoint() works on the
// unflipped frames.
QRectF ScreenRecorder::screenFrame(const DisplayInfo& display) const
{
    return CameraBubbleGeometry::flipped(display.frame, primaryHeight());
}

QRectF ScreenRecorder::recordedSpace(const QRectF& rootRect) const
{
    return recordedSpaceRect(rootRect, m_availableDisplays);
}

// QRectF::contains() counts the edges as inside, so a point on a shared border belongs to the
// display listed first. With displays from x = 0 to 1920 and from 1920 to 3840, a point at x =
// 1920 finds the first one. A point outside all displays gives nullopt.
std::optional<DisplayInfo> ScreenRecorder::displayForScreenPoint(const QPointF& rootPoint) const
{
    for (const DisplayInfo& display : m_availableDisplays)
        if (display.frame.contains(rootPoint))
            return display;
    return std::nullopt;
}

// Chooses the screen that bubble positions are fractions of. While recording, the frame kept for
// the recording wins, so a new selection or a new display list does not shift the meaning of those
// fractions; a width of 0 means that no such frame is there. The selected display is looked up by
// its id, so that the frame comes from the current list and not from the copy made when it was
// selected. With no display and no GUI screen the result is an empty rectangle.
QRectF ScreenRecorder::currentScreenFrame() const
{
    if (m_isRecording && m_captureScreenFrame.width() > 0)
        return m_captureScreenFrame;
    if (m_selectedDisplay) {
        for (const DisplayInfo& display : m_availableDisplays)
            if (display.id == m_selectedDisplay->id)
                return screenFrame(display);
    }
    if (!m_availableDisplays.empty())
        return screenFrame(m_availableDisplays.front());
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return CameraBubbleGeometry::flipped(QRectF(screen->geometry()), primaryHeight());
    return {};
}

// ---- Camera preview and microphone meter -------------------------------------

void ScreenRecorder::startCameraPreview()
{
    if (m_cameraPreview)
        return;
    if (!m_hasCameraPermission || !m_selectedCamera)
        return;
    // Held in a local until the start has succeeded. A failed start destroys it and leaves
    // m_cameraPreview empty, so a later call is not turned away by the first test and can try
    // again.
    auto capture = std::make_unique<CameraCapture>(*m_services.cameraBackend, *m_services.analytics);
    auto started = capture->start(*m_selectedCamera, nullptr);
    if (!started) {
        qCCritical(Log::recording(), "Camera preview failed to start: %s",
            qUtf8Printable(localizedDescription(started.error())));
        // The error is a variant, and the visitor is compiled once for each kind it can hold.
        // CameraCaptureError is wrapped before it is reported; the other kinds are passed on as
        // they are.
        std::visit(
            [](const auto& error) {
                if constexpr (std::is_same_v<std::decay_t<decltype(error)>, CameraCaptureError>)
                    captureError(CameraCaptureErrorValue { error }, QStringLiteral("camera_preview_setup"));
                else
                    captureError(error, QStringLiteral("camera_preview_setup"));
            },
            started.error());
        return;
    }
    m_cameraPreview = std::move(capture);
    m_cameraPreviewLayer = m_cameraPreview->previewLayer();
    // The bubble is opened before the meter starts, because the meter's levels are shown in it.
    // Without a layer no bubble is opened, but the capture is kept and the meter still starts.
    if (m_cameraPreviewLayer)
        m_cameraPiP->showPreview(m_cameraPreviewLayer, m_cameraPiPNormalizedPosition, currentScreenFrame());
    startMicLevelMeter();
}

// Takes things down in the reverse order of the start: the meter that feeds the bubble, then the
// bubble that shows the camera, then the camera. It can also be called without a running preview;
// the bubble is closed in any case.
void ScreenRecorder::stopCameraPreview()
{
    stopMicLevelMeter();
    m_cameraPiP->close();
    if (m_cameraPreview)
        m_cameraPreview->stop();
    m_cameraPreview.reset();
    m_cameraPreviewLayer.reset();
}

void ScreenRecorder::startMicLevelMeter()
{
    // Before a take only: from its start to its end the microphone is the
    // take's, recorded or not (openMicrophone()).
    if (m_micLevelMeter || m_phase != Phase::idle)
        return;
    if (!m_recordMicrophone || !m_selectedMicrophone)
        return;
    // As with the camera preview, the meter becomes a member only after it has started, so a
    // failure is logged and the next call can try again.
    auto meter = std::make_unique<MicLevelMeter>(*m_services.audioDirectory, *m_services.audioBackend);
    meter->onLevel = micLevelHandler();
    auto started = meter->start(m_selectedMicrophone->uid);
    if (!started) {
        qCCritical(Log::recording(), "Mic level meter failed: %s", started.error().message().c_str());
        return;
    }
    m_micLevelMeter = std::move(meter);
    qCDebug(Log::recording(), "Mic meter: started for %s, micLevelView=%d", qUtf8Printable(m_selectedMicrophone->name),
        m_cameraPiP->hasMicLevel());
}

// On the calling thread the handler only posts; the recorder is neither tested nor used there.
// Both happen later in one step on the main loop, so the recorder cannot disappear between the
// test and the use.
std::function<void(float)> ScreenRecorder::micLevelHandler()
{
    QPointer<ScreenRecorder> guard(this);
    return [guard](float level) {
        postToMain([guard, level] {
            if (!guard)
                return;
            guard->m_cameraPiP->showMicLevel(level);
        });
    };
}

void ScreenRecorder::stopMicLevelMeter()
{
    if (m_micLevelMeter)
        m_micLevelMeter->stop();
    m_micLevelMeter.reset();
}

// Works the other way round from positionCameraPiPOverlay(): the panel's place becomes a fraction
// of the current screen frame. Without a position the last one is kept. The tracker gets the move
// only while it runs, so dragging the bubble before that changes its position but records nothing.
void ScreenRecorder::bubbleMoved()
{
    const auto position = m_cameraPiP->normalizedPosition(currentScreenFrame());
    if (!position)
        return;
    setCameraPiPNormalizedPosition(*position);
    if (m_cameraPiPTracker && m_cameraPiPTrackerRunning)
        m_cameraPiPTracker->record(position->x(), position->y());
}

// ---- Clock, error report, bubble placement -------------------------------------

QString ScreenRecorder::formatElapsedTime(double seconds)
{
    // Negative, infinite and NaN values become 0 before the cast, which is undefined for values
    // that do not fit the integer. Fractions are cut off, not rounded: 3725.9 gives 3725, so 1
    // hour, (3725 - 3600) / 60 = 2 minutes and 3725 - 60 * 62 = 5 seconds, "01:02:05". Hours do
    // not wrap at 24 and take a third digit from 100 on.
    const long long total = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
    const long long hours = total / 3600;
    const long long minutes = (total - 3600 * hours) / 60;
    const long long secs = total - 60 * (total / 60);
    return QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, secs);
}

void ScreenRecorder::updateElapsedTime()
{
    // Without a start time the last text stays as it is. The start must come from the same
    // monotonic clock, which a change of the system time does not move; a wall-clock value would
    // give a meaningless difference.
    if (!m_recordingStartTime)
        return;
    setElapsedTimeString(formatElapsedTime(m_services.clock->monotonicSeconds() - *m_recordingStartTime));
    m_cameraPiP->showElapsedTime(m_elapsedTimeString);
}

// Updates only what is published: it releases no device and leaves the phase alone, so a caller
// that fails in the middle of a recording has to do that itself. The message is shown as the
// status and also sent with the analytics event.
void ScreenRecorder::reportError(const QString& message)
{
    setHasError(true);
    setStatus(message);
    setIsRecording(false);
    m_services.analytics->capture(QStringLiteral("recording_error"), { { QStringLiteral("error_message"), message } });
}

// Moves an open panel to the stored position and keeps its size. The position counts y from the
// top while the frame has its origin at the bottom, hence the 1 - y. On a 1920 by 1080 screen at
// the origin, (0.88, 0.12) puts the centre at (1689.6, 950.4), so a panel of 200 by 200 starts at
// (1589.6, 850.4).
void ScreenRecorder::positionCameraPiPOverlay()
{
    const QPointF p = m_cameraPiPNormalizedPosition;
    const QRectF f = currentScreenFrame();
    if (!m_cameraPiP->hasPanel())
        return;
    const QRectF frame = m_cameraPiP->panelFrame();
    const double centreX = f.x() + p.x() * f.width();
    const double centreY = f.y() + (1 - p.y()) * f.height();
    const QRectF moved(centreX - frame.width() / 2, centreY - frame.height() / 2, frame.width(), frame.height());
    m_cameraPiP->movePanel(moved);
}

// ---- Permissions and displays ----------------------------------------------------

QCoro::Task<> ScreenRecorder::checkPermissions()
{
    // The recorder can be destroyed while this coroutine is suspended. The weak pointer lives in
    // the coroutine's own frame and is tested after each wait, before any member is touched; a
    // further co_await needs the same test.
    std::weak_ptr<bool> alive = m_alive;
    co_await m_permissionManager->checkPermissions();
    if (alive.expired())
        co_return;
    const PermissionManager& manager = *m_permissionManager;
    m_hasPermission = manager.hasScreenCapturePermission();
    emit hasPermissionChanged();
    m_hasAccessibilityPermission = manager.hasAccessibilityPermission();
    emit hasAccessibilityPermissionChanged();
    m_hasMicrophonePermission = manager.hasMicrophonePermission();
    m_microphoneAccess = manager.microphoneAccess();
    emit hasMicrophonePermissionChanged();
    m_hasCameraPermission = manager.hasCameraPermission();
    m_cameraAccess = manager.cameraAccess();
    emit hasCameraPermissionChanged();
    setHasError(manager.hasError());
    setStatus(manager.status());

    // Displays are listed only once screen capture is permitted. If the query fails, the failure
    // is logged and the previous list and selection stay.
    if (m_hasPermission) {
        const auto content = co_await fetchContent(m_services.captureContent);
        if (alive.expired())
            co_return;
        if (content) {
            setAvailableDisplays(content->displays);
            // A display already selected is kept. Otherwise the id in the settings file is tried
            // if there is one, then the first listed display; an empty list selects nothing.
            if (!m_selectedDisplay) {
                const RecordingSettings stored = m_settingsStore.load();
                std::optional<DisplayInfo> choice;
                if (stored.selectedDisplayID)
                    for (const DisplayInfo& display : m_availableDisplays)
                        if (display.id == *stored.selectedDisplayID) {
                            choice = display;
                            break;
                        }
                if (!choice && !m_availableDisplays.empty())
                    choice = m_availableDisplays.front();
                if (choice)
                    setSelectedDisplay(choice);
            }
        } else {
            qCCritical(Log::recording(), "Failed to fetch shareable content: %s", content.error().message().c_str());
        }
    }
    // The set-up's previews only: a check during a take leaves the devices to
    // the take, which holds them.
    if (m_phase == Phase::idle && m_hasCameraPermission && m_recordCamera)
        startCameraPreview();
    // Covers the case without a camera preview. If startCameraPreview() has just started the
    // meter, this call finds it and returns at once.
    if (m_phase == Phase::idle && m_recordMicrophone)
        startMicLevelMeter();
    // Comes after the selection above, so that the display just selected is the one left undimmed.
    if (m_availableDisplays.size() > 1)
        m_overlays->flashOtherScreens(currentScreenFrame());
}

QCoro::Task<> ScreenRecorder::requestCameraPermission()
{
    std::weak_ptr<bool> alive = m_alive;
    co_await m_permissionManager->requestCameraPermission();
    if (alive.expired())
        co_return;
    m_hasCameraPermission = m_permissionManager->hasCameraPermission();
    m_cameraAccess = m_permissionManager->cameraAccess();
    // A camera found by looking again (plugged in, or access given) is listed.
    if (m_cameraAccess.state == CaptureDeviceAccess::State::usable && m_availableCameras.empty())
        refreshCameras();
    // Emitted after the camera list may have been refreshed, so a listener that reacts to the
    // permission already finds the new cameras.
    emit hasCameraPermissionChanged();
    if (m_hasCameraPermission && m_recordCamera)
        startCameraPreview();
}

QCoro::Task<> ScreenRecorder::requestMicrophonePermission()
{
    std::weak_ptr<bool> alive = m_alive;
    co_await m_permissionManager->requestMicrophonePermission();
    if (alive.expired())
        co_return;
    m_hasMicrophonePermission = m_permissionManager->hasMicrophonePermission();
    m_microphoneAccess = m_permissionManager->microphoneAccess();
    if (m_microphoneAccess.state == CaptureDeviceAccess::State::usable && m_availableMicrophones.empty())
        refreshMicrophones();
    emit hasMicrophonePermissionChanged();
    if (m_hasMicrophonePermission && m_recordMicrophone && m_phase == Phase::idle) {
        // startMicLevelMeter() returns at once while a meter exists, so the old one has to go
        // first for the new access to take effect. The test for the idle phase keeps this away
        // from a take.
        stopMicLevelMeter();
        startMicLevelMeter();
    }
}

// Asks the permission services directly and at once, without the manager's coroutine. Status text,
// error flag, display list and previews are left as they are; checkPermissions() is the call that
// updates those.
void ScreenRecorder::refreshPermissionFlags()
{
    PermissionServices& services = *m_services.permissions;
    // Screen capture permission can only be gained here: once the flag is true it is not asked for
    // again, so withdrawing it goes unnoticed by this method.
    if (!m_hasPermission) {
        m_hasPermission = services.screenCapturePreflight();
        emit hasPermissionChanged();
    }
    m_hasAccessibilityPermission = services.isAccessibilityTrusted();
    emit hasAccessibilityPermissionChanged();
    m_microphoneAccess = services.deviceAccess(CaptureDeviceKind::audio);
    // Every state but refused counts as permission. This is wider than the usable state that the
    // two request coroutines demand before they list devices again, so a true flag does not
    // promise a working device.
    m_hasMicrophonePermission = m_microphoneAccess.state != CaptureDeviceAccess::State::refused;
    emit hasMicrophonePermissionChanged();
    m_cameraAccess = services.deviceAccess(CaptureDeviceKind::video);
    m_hasCameraPermission = m_cameraAccess.state != CaptureDeviceAccess::State::refused;
    emit hasCameraPermissionChanged();
}
