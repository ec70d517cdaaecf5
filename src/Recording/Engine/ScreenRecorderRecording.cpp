// The start of a recording (set-up, countdown, going live), its stop, and the
// reaction to a capture stream that stopped on its own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <thread>
#include <utility>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Platform/Capture/CaptureContent.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Platform/System/Notifications.h"
#include "Recording/Devices/AudioEngineMicCapture.h"
#include "Recording/Devices/CameraBubbleGeometry.h"
#include "Recording/Devices/CameraCapture.h"
#include "Recording/Devices/CameraMaskRecorder.h"
#include "Recording/Devices/CameraPiPTracker.h"
#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Devices/MicrophoneCapture.h"
#include "Recording/Devices/VoiceProcessingFallback.h"
#include "Recording/Engine/AudioStemRecorder.h"
#include "Recording/Engine/CameraBubblePresenter.h"
#include "Recording/Engine/CameraStemRecorder.h"
#include "Recording/Engine/CombinedStreamOutput.h"
#include "Recording/Engine/PermissionManager.h"
#include "Recording/Engine/RecordingOverlayPresenter.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Recording/Engine/SoundEventWording.h"
#include "Recording/Engine/VideoStemRecorder.h"
#include "Recording/Trackers/CursorTracker.h"
#include "Recording/Trackers/KeystrokeTracker.h"
#include "Recording/Trackers/WindowFrameTracker.h"

namespace {

// Two overloads give the start's steps one way to turn either error type into text: a capture
// error through message(), a media error through localizedDescription(). The abandonStart()
// callers put the result behind "Failed to start: ".
QString describe(const CaptureError& error)
{
    return QString::fromStdString(error.message());
}

QString describe(const MediaError& error)
{
    return QString::fromStdString(error.localizedDescription());
}

// The stem names are passed as plain ASCII literals, so the Latin-1 conversion loses nothing. The
// same names are repeated where stems are opened, checked and removed; a renamed stem has to
// change in each of those places.
QString filePath(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

} // namespace

// What the start resolved about the capture target.
struct ScreenRecorder::Target {
    // What the capture stream is asked to deliver: one window, or a whole display. An area also
    // uses a display filter; the cut down to the area happens later, in the writer of the screen
    // stem.
    CaptureFilter filter;
    int width = 0; // points
    int height = 0;
    // Pixels per point, a whole number of at least 1. A display reporting 1.5 is taken as 1,
    // because resolveTarget() truncates before it applies the minimum.
    int scale = 1;
    QRectF screenFrame; // bottom-left origin
    std::optional<QPointF> originCG; // recorded space; not in window mode
    std::optional<WindowInfo> window; // window mode: the window as resolved
    QRectF displayBounds; // area mode: the display's root-space frame
    std::optional<QRectF> recordedRect; // the area or the window, recorded space

    // Multiplies points by the scale: 1440 x 900 points at scale 2 give 2880 x 1800 pixels. The
    // area path makes width and height even beforehand, so its pixel size is even at any scale.
    int pixelWidth() const { return width * scale; }
    int pixelHeight() const { return height * scale; }
};

// One wait of the countdown, resumed by its timer or cancelled when the
// recorder goes away.
struct ScreenRecorder::PendingWait {
    // The suspended wait() coroutine. Resuming it runs wait() to its end and then goes on in
    // goLive(), all inside the call to resume().
    std::coroutine_handle<> handle;
    std::unique_ptr<TimerHandle> timer;
    bool cancelled = false;
    bool done = false;

    // Ends the wait at most once, whether the timer or the destructor gets here first. The caller
    // must hold its own shared_ptr to this object, because the resumed coroutine may let go of the
    // other owners before handle.resume() returns.
    void resume(bool cancel)
    {
        if (done || !handle)
            return;
        // Set before the coroutine runs: code reached from handle.resume() may come back to this
        // object, and a second resume of the same handle would be undefined behaviour.
        done = true;
        cancelled = cancel;
        handle.resume();
    }
};

namespace {

// Connects a co_await to a timer. The state is shared between the coroutine frame, through this
// awaiter, and the recorder's slot, so the destructor can find and cancel a wait that it did not
// start.
struct WaitAwaiter {
    std::shared_ptr<ScreenRecorder::PendingWait>* slot;
    TimerSource& timers;
    double seconds;
    std::shared_ptr<ScreenRecorder::PendingWait> state = std::make_shared<ScreenRecorder::PendingWait>();

    // Suspends even for a wait of zero seconds, so the continuation runs from the main thread's
    // queue and not inside the caller.
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The handle is in place before the state is published in the slot and before the timer
        // starts; resume() on a state without a handle does nothing and would leave the coroutine
        // suspended.
        state->handle = handle;
        *slot = state;
        // The state owns the timer and the timer owns this callback, so a strong pointer here
        // would form a cycle that keeps both alive. With a weak one, a resumption queued for a
        // state already released finds nothing and is dropped.
        std::weak_ptr<ScreenRecorder::PendingWait> weak = state;
        // The timer's own callback only schedules the resumption, so the
        // timer is never torn down from inside itself.
        state->timer = timers.start(seconds, false, [weak] {
            postToMain([weak] {
                if (auto pending = weak.lock())
                    pending->resume(false);
            });
        });
    }
    // True when the time ran out, false when the wait was cancelled; goLive() takes false as the
    // order to abandon the start.
    bool await_resume() const { return !state->cancelled; }
};

} // namespace

// There is a single slot for the pending wait, so waits must follow one another. A second wait
// begun during a first would take over the slot, and the destructor could then no longer cancel
// the first. The result is false when the wait was cancelled.
QCoro::Task<bool> ScreenRecorder::wait(double seconds)
{
    const bool elapsed = co_await WaitAwaiter { &m_pendingWait, *m_services.timers, seconds };
    co_return elapsed;
}

ScreenRecorder::~ScreenRecorder()
{
    // A start waiting in its countdown gives up now, while every member is
    // still alive, so that it leaves no device running and no stem behind.
    if (auto pending = m_pendingWait) {
        // The slot is emptied first and the local pointer keeps the state alive, since the
        // coroutine resumed below leaves its frame, and with it the awaiter's share, before
        // resume() returns.
        m_pendingWait.reset();
        // Without its timer the wait can no longer be ended as elapsed, so cancelling is the one
        // outcome left.
        pending->timer.reset();
        // Runs goLive() on from its wait within this call, down to abandonStart(). m_alive must
        // still be set here: were it released earlier, goLive() would see alive.expired() during
        // the countdown and return without stopping devices or cancelling writers.
        pending->resume(true);
    }
    *m_alive = false;
    // From this point alive.expired() is true in the coroutines that wait for a worker job. When
    // such a job ends later, they return without touching a member.
    m_alive.reset();
    stopMicLevelMeter();
    if (m_cameraPreview)
        m_cameraPreview->stop();
    // The sources hand samples to the writers from their own threads: they
    // stop before any writer goes (a writer still writing then completes its
    // file as it is destroyed).
    m_cameraCapture.reset();
    m_microphoneCapture.reset();
    m_audioEngineMicCapture.reset();
    m_stream.reset();
}

// Turns the chosen mode into one consistent set of filter, size, scale and frames, preferring what
// the system lists now over what was stored when the choice was made. Window and area mode fall
// back to the stored values when the listing lacks their target; full screen returns nullopt when
// no display is chosen and none is listed. Window and area mode require the capture mode to carry
// its window or display, which is dereferenced unchecked.
std::optional<ScreenRecorder::Target> ScreenRecorder::resolveTarget(const ShareableContent& content)
{
    Target target;
    // Returns a pointer into content.displays, so it is valid only as long as the content passed
    // in. Null means that the display is not listed at present.
    const auto findDisplay = [&](uint32_t id) -> const DisplayInfo* {
        for (const DisplayInfo& display : content.displays)
            if (display.id == id)
                return &display;
        return nullptr;
    };
    // With no mode set, the start behaves as for full screen.
    const CaptureMode::Kind kind = m_captureMode ? m_captureMode->kind() : CaptureMode::Kind::fullScreen;

    if (kind == CaptureMode::Kind::window) {
        WindowInfo window = *m_captureMode->window();
        for (const WindowInfo& listed : content.windows)
            if (listed.id == window.id) {
                // The listed entry replaces the stored one because the window may have moved or
                // been resized since it was picked. If it is not listed, the stored frame is used.
                window = listed;
                break;
            }
        target.filter = CaptureFilter::window(window.id);
        target.width = int(window.frame.width());
        target.height = int(window.frame.height());
        target.screenFrame = CameraBubbleGeometry::flipped(window.frame, primaryHeight());
        // The scale is that of the display under the window's centre, so a window lying across two
        // displays takes the scale of the one holding its middle. If the centre is on no display,
        // the first listed display decides, and with none listed the scale stays 1.
        target.scale = 1;
        if (auto display = displayForScreenPoint(window.frame.center()))
            target.scale = std::max(1, int(display->scale));
        else if (!content.displays.empty())
            target.scale = std::max(1, int(content.displays.front().scale));
        target.recordedRect = recordedSpace(window.frame);
        target.window = window;
    } else if (kind == CaptureMode::Kind::area) {
        const DisplayInfo& modeDisplay = *m_captureMode->display();
        const QRectF rect = m_captureMode->rect();
        const DisplayInfo* display = findDisplay(modeDisplay.id);
        // The listed display gives the current frame; the one stored in the mode stands in when it
        // is not listed. The frame matters because the crop of the area is measured from its
        // corner.
        const DisplayInfo& bounds = display ? *display : modeDisplay;
        target.filter = CaptureFilter::display(modeDisplay.id);
        // Clearing the lowest bit rounds down to an even number of points: 801.7 becomes 801 and
        // then 800. The absolute value accepts a rectangle whose size is negative.
        target.width = int(std::abs(rect.width())) & ~1;
        target.height = int(std::abs(rect.height())) & ~1;
        target.screenFrame = CameraBubbleGeometry::flipped(rect, primaryHeight());
        target.originCG = recordedSpace(rect).topLeft();
        if (display)
            target.scale = std::max(1, int(display->scale));
        else if (!content.displays.empty())
            target.scale = std::max(1, int(content.displays.front().scale));
        target.displayBounds = bounds.frame;
        target.recordedRect = recordedSpace(rect);
    } else {
        // The display is chosen in this order: the one in the capture mode, the one selected, the
        // first one listed.
        std::optional<DisplayInfo> display;
        if (m_captureMode && m_captureMode->display())
            display = *m_captureMode->display();
        else if (m_selectedDisplay)
            display = m_selectedDisplay;
        else if (!content.displays.empty())
            display = content.displays.front();
        if (!display)
            return std::nullopt;
        const DisplayInfo* match = findDisplay(display->id);
        // Filter and size come from the chosen display, while scale and screen frame come from its
        // listed entry. If the display is not listed, the first listed one supplies those two.
        target.filter = CaptureFilter::display(display->id);
        target.width = int(display->frame.width());
        target.height = int(display->frame.height());
        if (match) {
            target.scale = std::max(1, int(match->scale));
            target.screenFrame = screenFrame(*match);
        } else if (!content.displays.empty()) {
            target.scale = std::max(1, int(content.displays.front().scale));
            target.screenFrame = screenFrame(content.displays.front());
        }
        target.originCG = recordedSpace(match ? match->frame : display->frame).topLeft();
    }
    return target;
}

// Removes what the session's writers do not remove themselves, and the stems as well when asked
// to. abandonStart() leaves the stems to the writers it has just cancelled; measureSession() asks
// for them to be removed, because there the writers have finished and their files stay.
void ScreenRecorder::removeSessionFiles(const QString& folder, StemFiles stems)
{
    if (stems == StemFiles::remove)
        for (const char* stem : { "screen.mov", "system_audio.m4a", "mic.m4a", "camera.mov" })
            QFile::remove(filePath(folder, stem));
    QFile::remove(filePath(folder, "camera_mask.mov"));
    // Only the manifest this start wrote: a folder of the same name made
    // earlier (within the same second) keeps its own.
    if (m_startManifestWritten)
        QFile::remove(filePath(folder, "session.json"));
    // Cleared once the manifest is gone, so that a later call cannot delete a session.json that
    // this start did not write.
    m_startManifestWritten = false;
    // Removed only when nothing else is in it.
    QDir().rmdir(folder);
}

// The common way out for a start that fails at any step. It accepts a start that got only part of
// the way: each device, writer and stream is checked before use. A step that returns false after a
// failure has already called this, so its caller just returns; calling it again would report the
// failure twice.
void ScreenRecorder::abandonStart(const QString& message)
{
    // Everything this start set going is stopped, and every stem it opened is
    // removed: a failed start leaves no running device and no partial file.
    if (m_stream)
        m_stream->stop();
    if (m_cameraCapture)
        m_cameraCapture->stop();
    if (m_microphoneCapture)
        m_microphoneCapture->stop();
    if (m_audioEngineMicCapture)
        m_audioEngineMicCapture->stop();
    // Sources are stopped before their writers are cancelled, so no device is still handing over
    // samples while the files are taken away.
    for (BaseStemRecorder* writer : { static_cast<BaseStemRecorder*>(m_screenRecorder.get()),
             static_cast<BaseStemRecorder*>(m_systemAudioRecorder.get()),
             static_cast<BaseStemRecorder*>(m_micRecorder.get()),
             static_cast<BaseStemRecorder*>(m_cameraRecorder.get()) })
        if (writer)
            writer->cancel();
    m_stream.reset();
    m_streamOutputHandler.reset();
    m_cameraCapture.reset();
    m_microphoneCapture.reset();
    m_audioEngineMicCapture.reset();
    m_screenRecorder.reset();
    m_systemAudioRecorder.reset();
    m_micRecorder.reset();
    m_cameraRecorder.reset();
    // Without a started session the mask writer leaves no file behind, and
    // neither does the start: no folder is left that would not open.
    m_cameraMaskRecorder.reset();
    if (m_currentSession)
        removeSessionFiles(m_currentSession->folderPath, StemFiles::removedByTheirWriters);
    m_recordedCaptureMode.reset();
    m_recordedCaptureRect.reset();
    setCountdownNumber(std::nullopt);
    m_cameraPiP->close();
    reportError(message);
    emit recordingFailed(QStringLiteral("Recording Could Not Start"), message);
    // The phase goes back to idle after the signal. A listener that reacts to recordingFailed
    // directly by starting again is still refused by startRecording(), because the phase is then
    // still starting.
    setPhase(Phase::idle);
}

// Runs the steps of a start in order on the main thread and leaves blocking calls to worker jobs.
// After each co_await the recorder may be gone, so alive is checked before any member is used. A
// step returning false has either cleaned up and reported or found the recorder gone; nothing
// remains to be done here.
QCoro::Task<> ScreenRecorder::startRecording()
{
    if (m_phase != Phase::idle) {
        qCInfo(Log::recording(), "Start refused: a recording is already starting, running or finishing");
        co_return;
    }
    // Set before the first co_await: a second call that comes while this one is suspended finds a
    // phase other than idle and is refused.
    setPhase(Phase::starting);
    // A weak pointer held in the coroutine frame remains usable after the recorder is destroyed,
    // which a member would not.
    std::weak_ptr<bool> alive = m_alive;
    resetForStart();

    // The job gets the service pointer and not this, so the worker thread reads no member of the
    // recorder.
    CaptureContent* contentService = m_services.captureContent;
    auto contentJob = QtConcurrent::run([contentService] { return contentService->shareableContent(); });
    const auto content = co_await contentJob;
    if (alive.expired())
        co_return;
    if (!content) {
        abandonStart(QStringLiteral("Failed to start: ") + describe(content.error()));
        co_return;
    }
    setAvailableDisplays(content->displays);

    // The target is taken once, here; changing it during the recording
    // changes neither the capture nor what the manifest says.
    m_recordedCaptureMode = m_captureMode;
    // Resolved before the session folder is made, so a start without any display leaves nothing to
    // remove.
    auto resolved = resolveTarget(*content);
    if (!resolved) {
        abandonStart(QStringLiteral("No displays found"));
        co_return;
    }
    Target target = *resolved;
    takeTarget(target);
    if (!createSession())
        co_return;
    // A copy of the path, which lives in the coroutine frame through the suspensions that follow.
    const QString folder = m_currentSession->folderPath;
    const CaptureStreamConfiguration configuration = streamConfiguration(target);

    setStatus(QStringLiteral("Setting up encoders..."));
    if (!openScreenStem(folder, target) || !openSystemAudioStem(folder))
        co_return;
    auto microphone = openMicrophone(folder);
    const bool microphoneDone = co_await std::move(microphone);
    if (alive.expired() || !microphoneDone)
        co_return;
    // The manifest comes after the microphone and the camera, because manifestConfig() writes a
    // source as on only if its writer exists by then. It also comes before the stream starts, so a
    // folder that takes no manifest ends the start before any screen capture.
    if (!openCamera(folder) || !writeStartManifest())
        co_return;
    connectStream(target.filter, configuration);
    auto stream = startStream();
    const bool streaming = co_await std::move(stream);
    if (alive.expired() || !streaming)
        co_return;
    auto live = goLive(std::move(target));
    co_await std::move(live);
}

// ---- The steps of the start ------------------------------------------------------

void ScreenRecorder::resetForStart()
{
    setHasError(false);
    m_sourceNotes.clear();
    m_shortfalls.clear();
    m_micEchoCancelled.reset();
    m_stemFailure.reset();
    m_unsavedStems.clear();
    m_interruption.reset();
    m_startManifestWritten = false;
    m_cameraLost = false;
    m_recordedMicrophone.reset();
    m_soundEvents.clear();
    m_liveSampleTime.reset();
    m_endSampleTime.reset();
    m_micSilences.clear();
    m_systemAudioSilences.clear();
    m_outputChanges.clear();
    m_micClockOutOfReach.reset();
    m_systemAudioClockOutOfReach.reset();
    m_microphoneNotRecorded = false;
    m_microphoneGone = false;
    m_microphoneSilent = false;
    setStatus(QStringLiteral("Checking permissions..."));
    // Listeners are told of the empty folder as well, so nothing goes on pointing at the previous
    // recording while a new one starts.
    m_completedSessionFolder = QUrl();
    emit completedSessionFolderChanged(m_completedSessionFolder);
}

// Copies into members what is needed after the start: manifestConfig() writes the size in points,
// the scale and the recorded rectangle, and goLive() uses the screen frame to place the camera
// panel.
void ScreenRecorder::takeTarget(const Target& target)
{
    m_displayWidth = target.width;
    m_displayHeight = target.height;
    m_captureScreenFrame = target.screenFrame;
    if (target.originCG)
        m_captureDisplayOriginCG = *target.originCG;
    m_displayScaleFactor = target.scale;
    m_recordedCaptureRect = target.recordedRect;
    setStatus(QStringLiteral("Setting up capture for %1x%2...").arg(target.pixelWidth()).arg(target.pixelHeight()));
}

bool ScreenRecorder::createSession()
{
    auto session = m_sessionManager.createSessionFolder();
    if (!session) {
        abandonStart(QStringLiteral("Failed to start: ") + session.error().localizedDescription());
        return false;
    }
    // With the session set, a failure in a later step lets abandonStart() find the folder and
    // remove it.
    m_currentSession = *session;
    m_sessionFolderPath = session->folderPath;
    return true;
}

// Describes what the stream delivers, which for an area is more than what is recorded. The stream
// then covers the whole display, and the crop set in openScreenStem() cuts the area out of each
// frame.
CaptureStreamConfiguration ScreenRecorder::streamConfiguration(const Target& target) const
{
    CaptureStreamConfiguration configuration;
    if (m_recordedCaptureMode && m_recordedCaptureMode->kind() == CaptureMode::Kind::area) {
        // An 800 x 600 area on a 1920 x 1080 point display at scale 2 is streamed at 3840 x 2160;
        // the screen stem made from it is 1600 x 1200.
        configuration.width = int(target.displayBounds.width()) * target.scale;
        configuration.height = int(target.displayBounds.height()) * target.scale;
    } else {
        configuration.width = target.pixelWidth();
        configuration.height = target.pixelHeight();
    }
    // A sixtieth of a second between frames, so at most 60 frames per second.
    configuration.minimumFrameInterval = MediaTime(1, 60);
    configuration.queueDepth = 5;
    if (m_recordSystemAudio) {
        configuration.capturesAudio = true;
        // Rate and channel count match those given to the writer in openSystemAudioStem(). A
        // change to one needs the same change in the other.
        configuration.sampleRate = 48000;
        configuration.channelCount = 2;
    }
    return configuration;
}

bool ScreenRecorder::openScreenStem(const QString& folder, const Target& target)
{
    const int S = target.scale;
    // Stays empty for a window or a full display, where the streamed picture already has the size
    // of the stem.
    std::optional<QRectF> crop;
    if (m_recordedCaptureMode && m_recordedCaptureMode->kind() == CaptureMode::Kind::area) {
        const QRectF rect = m_recordedCaptureMode->rect();
        // The crop is in pixels from the display's corner, not from that of the whole desktop. On
        // a display beginning at x = 1440, an area at x = 1540 with scale 2 starts at pixel (1540
        // - 1440) * 2 = 200. Without the subtraction the crop would be right only on a display
        // whose corner is at 0, 0.
        crop = QRectF((rect.x() - target.displayBounds.x()) * S, (rect.y() - target.displayBounds.y()) * S,
            target.pixelWidth(), target.pixelHeight());
    }
    auto screenWriter = VideoStemRecorder::create(
        filePath(folder, "screen.mov"), target.pixelWidth(), target.pixelHeight(), true, crop);
    if (!screenWriter) {
        abandonStart(QStringLiteral("Failed to start: ") + describe(screenWriter.error()));
        return false;
    }
    m_screenRecorder = *screenWriter;
    return true;
}

// Returns true when system audio is not wanted, since there is nothing to open and the start goes
// on. A writer that cannot be made ends the start, unlike a microphone or camera device that fails
// to start.
bool ScreenRecorder::openSystemAudioStem(const QString& folder)
{
    if (!m_recordSystemAudio)
        return true;
    auto writer = AudioStemRecorder::create(filePath(folder, "system_audio.m4a"), 2, 48000, m_services.sampleClock);
    if (!writer) {
        abandonStart(QStringLiteral("Failed to start: ") + describe(writer.error()));
        return false;
    }
    m_systemAudioRecorder = *writer;
    return true;
}

// Opens the writer, then the device. True means that the start goes on, with or without a
// microphone; false means that it was abandoned because the writer could not be made, or that the
// recorder is gone. The folder is taken by value because the coroutine is suspended while the
// device starts.
QCoro::Task<bool> ScreenRecorder::openMicrophone(QString folder)
{
    // The meter of the set-up lets go of the microphone for the whole take,
    // whether or not the take records it: it would hold the input open and
    // keep showing a level the take does not record.
    stopMicLevelMeter();
    // Being switched on is not enough: permission and a chosen device are needed too. If one is
    // lacking, the reason is noted for the person; if the microphone is simply off, nothing is
    // said.
    if (!(m_recordMicrophone && m_hasMicrophonePermission && m_selectedMicrophone)) {
        if (m_recordMicrophone)
            noteMicrophoneNotRecorded(microphoneUnavailableReason());
        co_return true;
    }
    std::weak_ptr<bool> alive = m_alive;
    auto writer = AudioStemRecorder::create(filePath(folder, "mic.m4a"), 1, 48000, m_services.sampleClock);
    if (!writer) {
        abandonStart(QStringLiteral("Failed to start: ") + describe(writer.error()));
        co_return false;
    }
    m_micRecorder = *writer;
    // The level handler is attached before the device starts, so the first sound delivered already
    // has somewhere to report its level.
    m_micRecorder->onLevel = micLevelHandler();
    std::shared_ptr<AudioSampleSink> sink = m_micRecorder;
    auto microphoneStart = startMicrophoneRecording(m_echoCancellation, *m_selectedMicrophone, sink,
        *m_services.audioDirectory, *m_services.audioBackend, soundEventHandler(SoundSource::microphone));
    auto microphone = co_await std::move(microphoneStart);
    if (alive.expired())
        co_return false;
    if (microphone) {
        m_audioEngineMicCapture = std::move(microphone->echoCancelled);
        m_microphoneCapture = std::move(microphone->plain);
        m_recordedMicrophone = microphone->recorded;
        // The device that was started can differ from the chosen one. The two are compared by uid,
        // since names need not be unique, and a replacement is told to the person and kept in
        // m_recordedMicrophone for the manifest.
        if (microphone->recorded.uid != m_selectedMicrophone->uid) {
            const SoundEventNote replaced
                = microphoneRecordedInstead(m_selectedMicrophone->name, microphone->recorded.name);
            noteSourceShortfall(replaced.note, replaced.sentence);
        }
        if (m_audioEngineMicCapture)
            qCInfo(Log::recording(), "Echo cancellation: using the echo-cancelled microphone");
        // Three outcomes reach the manifest: unset when cancellation was not asked for, true when
        // the echo-cancelled capture runs, false when it was asked for and the plain capture runs
        // instead.
        if (m_echoCancellation)
            m_micEchoCancelled = m_audioEngineMicCapture != nullptr;
        if (const std::optional<QString>& why = microphone->echoCancellationFailure) {
            qCCritical(
                Log::recording(), "Recording the microphone without echo cancellation: %s", qUtf8Printable(*why));
            noteSourceShortfall(
                QStringLiteral("echo cancellation could not start (%1), the microphone is recorded without it")
                    .arg(*why),
                QStringLiteral("Echo cancellation could not start; the microphone is recorded without it. %1.")
                    .arg(*why));
        }
    } else {
        // The recording goes on without the microphone, and says so.
        const QString reason = localizedDescription(microphone.error());
        qCCritical(Log::recording(), "Recording without the microphone: %s", qUtf8Printable(reason));
        // Cancelled and released, not just left idle: manifestConfig() takes an existing
        // m_micRecorder as proof that the microphone is recorded, and goLive() takes a missing one
        // as the sign to show it as not recorded.
        m_micRecorder->cancel();
        m_micRecorder.reset();
        noteMicrophoneNotRecorded(reason);
    }
    co_return true;
}

// Opens the camera stem, its optional mask and then the device. False is returned solely when the
// writer cannot be made; a camera that is missing, not permitted or unable to start is noted, and
// the recording goes on without it.
bool ScreenRecorder::openCamera(const QString& folder)
{
    if (m_recordCamera && !(m_hasCameraPermission && m_selectedCamera))
        noteSourceOff(QStringLiteral("camera off: ") + cameraUnavailableReason());
    if (!(m_recordCamera && m_hasCameraPermission && m_selectedCamera))
        return true;
    // The preview is stopped and released before the recording's own capture is created on the
    // same backend, so the two do not run the camera side by side.
    if (m_cameraPreview)
        m_cameraPreview->stop();
    m_cameraPreview.reset();
    m_cameraPreviewLayer.reset();
    const QSizeF size = CameraCapture::captureSize(*m_services.cameraBackend, *m_selectedCamera);
    const int cameraWidth = int(size.width());
    const int cameraHeight = int(size.height());
    auto writer = CameraStemRecorder::create(filePath(folder, "camera.mov"), cameraWidth, cameraHeight);
    if (!writer) {
        abandonStart(QStringLiteral("Failed to start: ") + describe(writer.error()));
        return false;
    }
    m_cameraRecorder = *writer;
    // The size check guards the divisions below against a camera that reports no size.
    if (m_realtimeSegmentation && cameraWidth > 0 && cameraHeight > 0) {
        // The smaller ratio fits the mask into 480 x 270 and keeps the camera's proportions. For
        // 1920 x 1080 both ratios are 0.25, giving 480 x 270; for 640 x 480 they are 0.75 and
        // 0.5625, so the mask is 360 x 270.
        const double scale = std::min(480.0 / cameraWidth, 270.0 / cameraHeight);
        auto mask = CameraMaskRecorder::create(filePath(folder, "camera_mask.mov"), int64_t(cameraWidth * scale),
            int64_t(cameraHeight * scale),
            CameraStemRecorder::encoderSettings(cameraWidth, cameraHeight).expectedFrameRate,
            m_services.makeSegmenter ? m_services.makeSegmenter() : nullptr);
        if (mask)
            m_cameraMaskRecorder = std::shared_ptr<CameraMaskRecorder>(std::move(*mask));
        else
            qCCritical(Log::recording(), "Real-time mask recorder init failed, will fall back to post-processing: %s",
                mask.error().localizedDescription().c_str());
    }
    // Set before the capture starts, so the first camera frame already meets the mask recorder.
    // The pointer is null when no mask is made.
    m_cameraRecorder->setMaskRecorder(m_cameraMaskRecorder);
    m_cameraCapture = std::make_unique<CameraCapture>(*m_services.cameraBackend, *m_services.analytics);
    // The capture receives a plain pointer to the writer and does not own it. The writer therefore
    // has to outlive the capture, which is why the capture is released first in the branch below,
    // in abandonStart() and at the stop.
    auto started = m_cameraCapture->start(*m_selectedCamera, m_cameraRecorder.get());
    if (!started) {
        // The recording goes on without the camera, and says so; no camera
        // stem and no empty camera panel.
        const QString reason = localizedDescription(started.error());
        qCCritical(Log::recording(), "Recording without the camera: %s", qUtf8Printable(reason));
        m_cameraCapture.reset();
        m_cameraRecorder->cancel();
        m_cameraRecorder.reset();
        m_cameraMaskRecorder.reset();
        QFile::remove(filePath(folder, "camera_mask.mov"));
        noteSourceOff(QStringLiteral("camera off: ") + reason);
    }
    return true;
}

bool ScreenRecorder::writeStartManifest()
{
    // The manifest from the start, so that a recording cut short by a crash
    // or a full disk still opens; its zero duration tells the loader to
    // measure the stems, and the stop writes the whole manifest over it. A
    // folder that cannot take it cannot take the recording: the start ends.
    RecordingSession atStart = *m_currentSession;
    atStart.mediaDuration = 0.0;
    if (auto failure = m_sessionManager.writeManifest(
            atStart, manifestConfig(m_cameraCapture ? m_cameraCapture->captureSize() : QSizeF(1920, 1080)))) {
        abandonStart(QStringLiteral("Failed to start: ") + *failure);
        return false;
    }
    m_startManifestWritten = true;
    return true;
}

// Builds the stream and attaches its handlers before startStream() runs it, so the first frames
// and an early error already have a receiver.
void ScreenRecorder::connectStream(const CaptureFilter& filter, const CaptureStreamConfiguration& configuration)
{
    m_stream = m_services.makeCaptureStream(filter, configuration);
    m_streamOutputHandler = std::make_shared<CombinedStreamOutput>(m_screenRecorder, m_systemAudioRecorder);
    // The handlers hold the output through their own shared pointer. Resetting
    // m_streamOutputHandler therefore cannot pull it away from a handler that is still running on
    // the stream's thread.
    std::shared_ptr<CombinedStreamOutput> output = m_streamOutputHandler;
    m_stream->setVideoHandler([output](const CapturedFrame& frame) { output->didOutputScreenFrame(frame); });
    if (m_recordSystemAudio) {
        m_stream->setAudioHandler([output](const AudioSampleBuffer& buffer) { output->didOutputAudio(buffer); });
        m_stream->setAudioEventHandler(soundEventHandler(SoundSource::systemAudio));
    }
    // The error handler may outlast the recorder. The guard is tested on the main thread, in the
    // posted call, and the error is captured by value because the reference ends with the handler.
    QPointer<ScreenRecorder> guard(this);
    m_stream->setErrorHandler([guard](const CaptureError& error) {
        qCCritical(Log::recording(), "Screen capture stream stopped with error: %s", error.message().c_str());
        postToMain([guard, error] {
            if (guard)
                guard->streamDidStop(error);
        });
    });
}

// Starts the stream on a worker, as the call may block, and comes back to the main thread with the
// result. False means that the start was already abandoned or that the recorder is gone.
QCoro::Task<bool> ScreenRecorder::startStream()
{
    std::weak_ptr<bool> alive = m_alive;
    setStatus(QStringLiteral("Starting capture..."));
    CaptureStream* stream = m_stream.get();
    auto startJob = QtConcurrent::run([stream] { return stream->start(); });
    const auto streamStarted = co_await startJob;
    if (alive.expired())
        co_return false;
    if (!streamStarted) {
        abandonStart(QStringLiteral("Failed to start: ") + describe(streamStarted.error()));
        co_return false;
    }
    co_return true;
}

// Takes the set-up over to a running recording: panels, countdown, trackers, then the writers. The
// stream and the devices already run during the countdown, so going live means enabling writers,
// not starting sources. The target is taken by value, since the coroutine is suspended several
// times before startTrackers() needs it.
QCoro::Task<> ScreenRecorder::goLive(Target target)
{
    std::weak_ptr<bool> alive = m_alive;
    if (m_services.orderOutRecorderWindow)
        m_services.orderOutRecorderWindow();
    // The layer may be missing even with a camera running. The panel then shows just the controls,
    // as it does for a take without a camera.
    std::shared_ptr<CameraPreview> layer = m_cameraCapture ? m_cameraCapture->previewLayer() : nullptr;
    if (m_recordCamera && m_cameraCapture && layer)
        m_cameraPiP->showForRecording(layer, m_cameraPiPNormalizedPosition, m_captureScreenFrame);
    else
        m_cameraPiP->showControlsOnly(m_recordMicrophone, currentScreenFrame());
    // A microphone asked for and not recorded (it could not start, or it went
    // away while the take was set up) is shown so from the first moment.
    if (m_recordMicrophone && !m_micRecorder)
        m_microphoneGone = true;
    if (m_recordMicrophone && (m_microphoneGone || m_microphoneNotRecorded))
        setMicrophoneNotRecorded(true);
    m_overlays->showForRecording(m_recordedCaptureMode, currentScreenFrame());

    // Shows 3, 2 and 1 for one second each and leaves after the wait at 1. With the flash waits of
    // 0.15 s and 0.2 s, the writers go live about 3.35 s after the countdown begins.
    for (int n = 3;; --n) {
        setCountdownNumber(n);
        setStatus(QStringLiteral("Starting in %1...").arg(n));
        m_cameraPiP->showCountdown(n);
        const bool waited = co_await wait(1.0);
        if (alive.expired())
            co_return;
        // False comes from the destructor, which resumes this coroutine while the members are
        // still alive, so abandonStart() may use them here.
        if (!waited) {
            abandonStart(QStringLiteral("Failed to start: the start was cancelled"));
            co_return;
        }
        if (n == 1)
            break;
    }
    // Zero marks the flash between the last number and the recording; an empty value further down
    // means that no countdown is showing.
    setCountdownNumber(0);
    m_cameraPiP->flashIn();
    if (!co_await wait(0.15)) {
        abandonStart(QStringLiteral("Failed to start: the start was cancelled"));
        co_return;
    }
    m_cameraPiP->flashOut();
    if (!co_await wait(0.2)) {
        abandonStart(QStringLiteral("Failed to start: the start was cancelled"));
        co_return;
    }
    // The last wait is over, so its state and spent timer are released and the slot is empty while
    // recording.
    m_pendingWait.reset();
    m_cameraPiP->hideCountdown();
    setCountdownNumber(std::nullopt);
    m_overlays->hideScreenDim();

    // Trackers start just before the writers, so cursor, window and keystroke events are already
    // being followed when the first recorded frame comes.
    startTrackers(target);

    if (m_services.sampleClock) {
        // Every stem begins at this moment, on the clock the samples are
        // stamped on, whenever its source's first sample comes.
        const MediaTime now = m_services.sampleClock();
        // The one reading is shared by all the writers and kept for finishAfterLostDisplay(),
        // which subtracts it from the end time. A separate reading for each writer would put the
        // stems slightly out of step.
        m_liveSampleTime = now;
        m_screenRecorder->beginAt(now);
        if (m_cameraRecorder)
            m_cameraRecorder->beginAt(now);
        // The begin marks are set before any writer is enabled, so no sample is accepted by a
        // writer that does not yet know where its stem starts.
        for (AudioStemRecorder* writer : { m_systemAudioRecorder.get(), m_micRecorder.get() })
            if (writer)
                writer->leaveOutSoundBefore(now);
    }
    m_screenRecorder->enableRecording();
    m_screenRecorder->startPaddingTimer();
    if (m_systemAudioRecorder)
        m_systemAudioRecorder->enableRecording();
    if (m_micRecorder)
        m_micRecorder->enableRecording();
    if (m_cameraRecorder)
        m_cameraRecorder->enableRecording();
    if (m_cameraMaskRecorder)
        m_cameraMaskRecorder->start();

    // From here stopRecording(), streamDidStop() and checkRunningSources() take effect; until now
    // each of them returned at once.
    setIsRecording(true);
    m_recordingStartTime = m_services.clock->monotonicSeconds();
    if (m_currentSession)
        m_currentSession->liveTime = m_services.clock->now();
    setStatus(withSourceNotes(QStringLiteral("Recording")));
    setPhase(Phase::recording);

    // The sizes are sent in pixels: a width of 1440 points at scale 2 is reported as 2880. The
    // flags tell what was switched on, not what is being recorded; a camera that failed to start
    // still counts as enabled.
    m_services.analytics->capture(QStringLiteral("recording_started"),
        { { QStringLiteral("screen_enabled"), m_recordScreen },
            { QStringLiteral("system_audio_enabled"), m_recordSystemAudio },
            { QStringLiteral("mic_enabled"), m_recordMicrophone },
            { QStringLiteral("mic_echo_cancellation"), m_echoCancellation },
            { QStringLiteral("mic_device"), m_selectedMicrophone ? m_selectedMicrophone->name : QString() },
            { QStringLiteral("camera_enabled"), m_recordCamera },
            { QStringLiteral("camera_device"), m_selectedCamera ? m_selectedCamera->name : QString() },
            { QStringLiteral("display_width"), m_displayWidth * m_displayScaleFactor },
            { QStringLiteral("display_height"), m_displayHeight * m_displayScaleFactor },
            { QStringLiteral("scale_factor"), m_displayScaleFactor },
            { QStringLiteral("capture_mode"), QString::fromStdString(captureModeEventName(m_recordedCaptureMode)) } });

    // Runs ten times a second until beginStop() or finishAfterLostDisplay() releases the timer.
    // The checks are polled because an interrupted camera or a failed writer is learned here by
    // asking, not by a call from it.
    m_timer = m_services.timers->start(0.1, true, [this, alive] {
        if (alive.expired())
            return;
        updateElapsedTime();
        checkRunningSources();
        checkMicrophoneDelivering();
    });
}

// Handles two kinds of trouble during the take. A lost camera is noted and the recording goes on;
// a writer that failed ends it, since its stem could not be continued.
void ScreenRecorder::checkRunningSources()
{
    if (!m_isRecording)
        return;
    // m_cameraLost makes this happen once. Without it the note would be added and the panel
    // reopened ten times a second for as long as the capture reports the interruption.
    if (m_cameraCapture && !m_cameraLost && m_cameraCapture->wasInterrupted()) {
        m_cameraLost = true;
        noteSourceOff(QStringLiteral("camera off: the camera stopped during the recording"));
        m_cameraPiP->showControlsOnly(m_recordMicrophone, currentScreenFrame());
        // The new panel still says what the old one did.
        if (m_microphoneNotRecorded)
            m_cameraPiP->showMicrophoneNotRecorded(true);
        setStatus(withSourceNotes(QStringLiteral("Recording")));
    }
    // A stem that can no longer be written ends the recording: what was
    // written is kept, and the person is told why.
    for (BaseStemRecorder* writer : { static_cast<BaseStemRecorder*>(m_screenRecorder.get()),
             static_cast<BaseStemRecorder*>(m_systemAudioRecorder.get()),
             static_cast<BaseStemRecorder*>(m_micRecorder.get()),
             static_cast<BaseStemRecorder*>(m_cameraRecorder.get()) }) {
        // The first failed writer, in the order screen, system audio, microphone, camera, gives
        // the reason shown to the person. The loop ends there, as the stop is then under way.
        if (!writer || writer->assetWriter().status() != MediaWriterStatus::Failed)
            continue;
        const auto error = writer->assetWriter().error();
        m_stemFailure = error ? QString::fromStdString(error->localizedDescription())
                              : QStringLiteral("a stem could not be written");
        qCCritical(Log::recording(), "%s failed, stopping the recording: %s", qUtf8Printable(writer->stemName()),
            qUtf8Printable(*m_stemFailure));
        setHasError(true);
        setStatus(QStringLiteral("Recording stopped: ") + *m_stemFailure);
        stopRecording();
        return;
    }
}

// Gathers the manifest from the present state of the recorder, so the result depends on when it is
// called. At the start there are no trackers yet; at the stop it has to run after reviewStems(),
// which releases the writers of sources that left no stem, and before releaseRecording(), which
// clears all writers and trackers.
ManifestConfig ScreenRecorder::manifestConfig(QSizeF cameraSize) const
{
    ManifestConfig config;
    config.recordScreen = m_recordScreen;
    // Only stems that are being recorded: a source switched on but absent,
    // refused or failed is written as off.
    config.recordSystemAudio = m_recordSystemAudio && m_systemAudioRecorder;
    config.recordMicrophone = m_recordMicrophone && m_micRecorder;
    config.recordCamera = m_recordCamera && m_cameraRecorder && !m_cameraLost;
    config.displayWidth = m_displayWidth;
    config.displayHeight = m_displayHeight;
    config.scaleFactor = m_displayScaleFactor;
    // The input recorded, which stands in for the chosen one when that was
    // not connected; the chosen one when none was recorded.
    config.selectedMicrophone = m_recordedMicrophone && m_micRecorder ? m_recordedMicrophone : m_selectedMicrophone;
    config.selectedCamera = m_selectedCamera;
    config.cameraWidth = int64_t(cameraSize.width());
    config.cameraHeight = int64_t(cameraSize.height());
    config.cameraPiPCorner = m_cameraPiPCorner;
    if (m_cursorTracker)
        config.cursorEvents = m_cursorTracker->events();
    if (m_keystrokeTracker)
        config.keystrokeEvents = m_keystrokeTracker->events();
    if (m_cameraPiPTracker)
        config.cameraPiPEvents = m_cameraPiPTracker->events();
    config.captureMode = m_recordedCaptureMode;
    config.displayOriginX = truncatedToWholePoint(m_captureDisplayOriginCG.x());
    config.displayOriginY = truncatedToWholePoint(m_captureDisplayOriginCG.y());
    if (m_windowFrameTracker)
        config.windowFrameSamples = m_windowFrameTracker->samples();
    config.captureRect = m_recordedCaptureRect;
    // Tested on the value written above, not on the switch: a microphone that left no stem gets no
    // silences and no echo-cancellation entry in the manifest.
    if (config.recordMicrophone) {
        config.micEchoCancellation = m_micEchoCancelled;
        config.micSilences = m_micSilences;
        config.micClockOutOfReach = m_micClockOutOfReach;
    }
    if (config.recordSystemAudio) {
        config.systemAudioSilences = m_systemAudioSilences;
        config.systemAudioOutputChanges = m_outputChanges;
        config.systemAudioClockOutOfReach = m_systemAudioClockOutOfReach;
    }
    return config;
}

// Creates each tracker only when what it needs is there: a cursor source and theme, a window
// target, or the keystroke switch, and an input monitor for all three. The camera panel's tracker
// needs none of these and is always created.
void ScreenRecorder::startTrackers(const Target& target)
{
    // Passed as a function, so a tracker can ask for the current state of the permission whenever
    // it calls it. It captures this, which holds because the recorder owns the trackers.
    const auto gate = [this] { return m_services.permissions->isAccessibilityTrusted(); };
    InputMonitor* input = m_services.inputMonitor;
    if (input && m_services.cursorSource && m_services.cursorTheme) {
        m_cursorTracker = std::make_unique<CursorTracker>(
            *input, *m_services.cursorSource, *m_services.cursorTheme, *m_services.clock, *m_services.timers, gate);
        m_cursorTracker->start();
    }
    if (input && target.window) {
        // The frame from the start is handed over along with the id, so the tracker has a first
        // position to measure changes from.
        m_windowFrameTracker = std::make_unique<WindowFrameTracker>(
            target.window->id, target.window->frame, *input, *m_services.clock, *m_services.timers);
        m_windowFrameTracker->start();
    }
    if (input && m_recordKeystrokes) {
        m_keystrokeTracker = std::make_unique<KeystrokeTracker>(*input, *m_services.clock, gate);
        m_keystrokeTracker->start();
    }
    m_cameraPiPTracker = std::make_unique<CameraPiPTracker>(*m_services.clock);
    m_cameraPiPTracker->start(m_cameraPiPNormalizedPosition.x(), m_cameraPiPNormalizedPosition.y());
    m_cameraPiPTrackerRunning = true;
}

// A mask is too sparse below a quarter of the camera's frames, in whole-number division: with 900
// camera frames, 224 mask frames are too few and 225 suffice. No mask frames count as sparse
// whatever the camera delivered; with a camera count of zero, any mask frame is enough.
bool ScreenRecorder::isMaskSparse(int64_t maskFrames, int64_t cameraFrames)
{
    return maskFrames <= 0 || (cameraFrames > 0 && maskFrames < cameraFrames / 4);
}

// Runs the stop in an order that the steps depend on: mark the end, let late sound arrive, stop
// the sources, finish the files, judge them, measure, write the manifest, and only then release
// and report. It can be called without waiting for it: the part before the first co_await runs
// within the call, so the recording counts as stopped when the call returns.
QCoro::Task<> ScreenRecorder::stopRecording()
{
    // beginStop() clears this flag before the first suspension, so further calls from the timer,
    // the stream's error or the person find it false and return.
    if (!m_isRecording)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    beginStop();
    // The list holds shared pointers, which keep the writers alive for the worker job even if the
    // recorder goes away meanwhile.
    const std::vector<std::shared_ptr<AudioStemRecorder>> audioWriters = audioStemWriters();
    const bool ended = endStemsNow(audioWriters);
    stopTrackers();
    closeRecordingOverlays();
    // Without a sample clock no end was set, so there is no point the sound could reach and
    // waiting for it would be useless.
    if (ended && !audioWriters.empty()) {
        auto sound = waitForLateSound(audioWriters);
        co_await std::move(sound);
        if (alive.expired())
            co_return;
    }
    // The size is asked for while the camera capture still exists, and is needed afterwards for
    // the manifest.
    const QSizeF cameraSize = stopDevices();
    auto streamStop = stopStream();
    const bool streamStopped = co_await std::move(streamStop);
    if (alive.expired() || !streamStopped)
        co_return;
    auto stems = finishStems();
    const bool stemsFinished = co_await std::move(stems);
    if (alive.expired() || !stemsFinished)
        co_return;
    // Must follow finishStems(), since it looks for the finished files, and precede
    // completeSession(), whose manifest reflects the writers left over.
    reviewStems();
    auto mask = finishMask();
    const bool maskFinished = co_await std::move(mask);
    if (alive.expired() || !maskFinished)
        co_return;
    auto measure = measureSession();
    const bool measured = co_await std::move(measure);
    if (alive.expired() || !measured)
        co_return;
    // measureSession() drops the session when the screen stem cannot be opened. There is then no
    // folder to write a manifest into and nothing for an editor to open.
    if (m_currentSession)
        completeSession(cameraSize);
    releaseRecording();
    reportStopped();
}

// ---- The steps of the stop -------------------------------------------------------

void ScreenRecorder::beginStop()
{
    m_isFinishingRecording = true;
    emit isFinishingRecordingChanged();
    setStatus(QStringLiteral("Stopping capture..."));
    // Done before the timer is released and before any suspension, so checks that come later see a
    // recording that is no longer running.
    setIsRecording(false);
    setPhase(Phase::finishing);
    m_timer.reset();
}

// Lists the sound writers that exist, system audio before microphone. The list is empty when
// neither source is recorded.
std::vector<std::shared_ptr<AudioStemRecorder>> ScreenRecorder::audioStemWriters() const
{
    std::vector<std::shared_ptr<AudioStemRecorder>> audioWriters;
    for (const std::shared_ptr<AudioStemRecorder>& writer : { m_systemAudioRecorder, m_micRecorder })
        if (writer)
            audioWriters.push_back(writer);
    return audioWriters;
}

// Returns whether an end could be set. The clock is read once and shared, so picture and sound
// stop at the same instant; the time is also kept to work out how far the recording had come.
bool ScreenRecorder::endStemsNow(const std::vector<std::shared_ptr<AudioStemRecorder>>& audioWriters)
{
    // Every stem ends at this moment, on the clock the samples are stamped on.
    if (!m_services.sampleClock)
        return false;
    const MediaTime end = m_services.sampleClock();
    m_endSampleTime = end;
    if (m_screenRecorder)
        m_screenRecorder->endAt(end);
    if (m_cameraRecorder)
        m_cameraRecorder->endAt(end);
    for (const std::shared_ptr<AudioStemRecorder>& writer : audioWriters)
        writer->endAt(end);
    return true;
}

void ScreenRecorder::stopTrackers()
{
    if (m_cursorTracker)
        m_cursorTracker->stop();
    if (m_windowFrameTracker)
        m_windowFrameTracker->stop();
    if (m_keystrokeTracker)
        m_keystrokeTracker->stop();
    m_cameraPiPTrackerRunning = false;
}

void ScreenRecorder::closeRecordingOverlays()
{
    m_cameraPiP->close();
    m_overlays->closeAreaBorder();
    m_overlays->hideAreaDim();
}

// Blocks a worker thread, not the main one, for at most about 2.5 s. The writers are taken by
// value, so the job owns its share of them however long it polls.
QCoro::Task<> ScreenRecorder::waitForLateSound(std::vector<std::shared_ptr<AudioStemRecorder>> audioWriters)
{
    // Sound reaches the writers a little after it was heard, and some sources
    // hand over a block of a second or two at once: the sources keep running
    // until their sound up to the stop has come, so none of it is lost; a
    // source that stays silent is not waited for long.
    auto soundJob = QtConcurrent::run([audioWriters] {
        // A steady clock is used so that a change of the system time cannot lengthen or shorten
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (std::chrono::steady_clock::now() < deadline) {
            // Asked every 10 ms; the job ends as soon as all the writers have reached the end
            // mark, so the full wait is spent only when one of them does not.
            if (std::ranges::all_of(audioWriters, [](const auto& writer) { return writer->reachedEnd(); }))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    co_await soundJob;
}

// Stops the microphone and camera captures, which must be still before their writers are finished.
// Returns the camera's size for the manifest, or 1920 x 1080 when there is no camera capture.
QSizeF ScreenRecorder::stopDevices()
{
    if (m_microphoneCapture)
        m_microphoneCapture->stop();
    m_microphoneCapture.reset();
    if (m_audioEngineMicCapture)
        m_audioEngineMicCapture->stop();
    m_audioEngineMicCapture.reset();
    QSizeF cameraSize(1920, 1080);
    if (m_cameraCapture) {
        cameraSize = m_cameraCapture->captureSize();
        // A last look at the camera, for an interruption after the final timer check. It is made
        // before stop(), while the capture still tells how the camera ended, and m_cameraLost
        // keeps the note from appearing twice.
        if (m_cameraCapture->wasInterrupted() && !m_cameraLost) {
            m_cameraLost = true;
            noteSourceOff(QStringLiteral("camera off: the camera stopped during the recording"));
        }
        m_cameraCapture->stop();
    }
    m_cameraCapture.reset();
    return cameraSize;
}

// Stops the stream on a worker and waits for it, so that no more frames are handed over when the
// writers are finished. The object itself is kept until releaseRecording(). False means that the
// recorder is gone; without a stream there is nothing to wait for.
QCoro::Task<bool> ScreenRecorder::stopStream()
{
    if (!m_stream)
        co_return true;
    std::weak_ptr<bool> alive = m_alive;
    CaptureStream* stream = m_stream.get();
    auto stopJob = QtConcurrent::run([stream] { stream->stop(); });
    co_await stopJob;
    co_return !alive.expired();
}

// Completes the stems one after the other on worker threads. A failure in one does not keep the
// others from being finished; false is returned only when the recorder is gone.
QCoro::Task<bool> ScreenRecorder::finishStems()
{
    std::weak_ptr<bool> alive = m_alive;
    setStatus(QStringLiteral("Finalizing stems..."));
    const std::vector<std::pair<std::shared_ptr<BaseStemRecorder>, const char*>> writers {
        { m_screenRecorder, "screen.mov" }, { m_systemAudioRecorder, "system_audio.m4a" }, { m_micRecorder, "mic.m4a" },
        { m_cameraRecorder, "camera.mov" }
    };
    for (const auto& [writer, file] : writers) {
        if (!writer)
            continue;
        auto audio = std::dynamic_pointer_cast<AudioStemRecorder>(writer);
        auto finishJob = QtConcurrent::run([writer, audio] {
            // Sound is extended to the end mark before the file is closed, because nothing can be
            // added once finishWriting() has run.
            if (audio)
                audio->padToEnd();
            writer->finishWriting();
        });
        co_await finishJob;
        if (alive.expired())
            co_return false;
        // A stem that could not be completed (a disk that filled as it was
        // finished, or after the last look at the writers) lacks its end:
        // told as a failure during the recording is. A sound stem whose
        // source never delivered has nothing to complete: its source is
        // written and told as off (reviewStems()).
        const auto error = writer->assetWriter().error();
        const bool neverSounded = audio && error && error->kind == MediaErrorKind::NoSessionStarted;
        // The first failure is the one told: a reason already noted during the recording, or by an
        // earlier stem in this loop, is not replaced.
        if (writer->assetWriter().status() == MediaWriterStatus::Failed && !m_stemFailure && !neverSounded) {
            const QString why = error ? QString::fromStdString(error->localizedDescription())
                                      : QStringLiteral("the stem could not be written");
            m_stemFailure = QStringLiteral("%1 could not be completed: %2").arg(QString::fromLatin1(file), why);
            qCCritical(Log::recording(), "%s", qUtf8Printable(*m_stemFailure));
            setHasError(true);
        }
    }
    co_return true;
}

// Decides which sources count as recorded, by looking at the finished files. Releasing a writer
// here is what makes manifestConfig() write its source as off. The screen stem is not judged here;
// measureSession() does that.
void ScreenRecorder::reviewStems()
{
    noteSoundEvents();
    noteSilentEnds();
    for (const auto& [writer, name] :
        { std::pair { m_systemAudioRecorder, "system audio" }, std::pair { m_micRecorder, "microphone" } }) {
        if (!writer || writer->droppedSeconds() <= 0)
            continue;
        qCCritical(Log::recording(), "%s stem: %.2f s of sound dropped, the encoder was behind by several seconds",
            name, writer->droppedSeconds());
        noteSourceOff(QStringLiteral("%1 s of %2 sound lost").arg(writer->droppedSeconds(), 0, 'f', 1).arg(name));
    }
    // A source that was running but left no stem (no sound ever came, or the
    // writer could not complete it) is written as off.
    const auto leftStem = [this](const std::shared_ptr<BaseStemRecorder>& writer, const char* file) {
        // Both tests are needed: a writer may have taken samples and still have no file left, and
        // a file may be there without a single sample in it.
        return writer && writer->sampleCount() > 0 && m_currentSession
            && QFile::exists(filePath(m_currentSession->folderPath, file));
    };
    if (m_systemAudioRecorder && !leftStem(m_systemAudioRecorder, "system_audio.m4a")) {
        noteSourceOff(QStringLiteral("system audio off: no sound was captured"));
        m_systemAudioRecorder.reset();
    }
    if (m_micRecorder && !leftStem(m_micRecorder, "mic.m4a")) {
        noteSourceShortfall(QStringLiteral("microphone off: the microphone delivered no sound"),
            QStringLiteral("The %1 delivered no sound; the recording is without it.").arg(microphoneName()));
        m_micRecorder.reset();
    }
    if (m_cameraRecorder && !leftStem(m_cameraRecorder, "camera.mov")) {
        noteSourceOff(QStringLiteral("camera off: the camera delivered no picture"));
        m_cameraRecorder.reset();
    }
    // After the checks above, so that sources already written off are passed over, and only if a
    // stem failed; after an ordinary stop the files are not opened a second time.
    if (m_stemFailure && m_currentSession)
        dropUnwrittenStems(m_currentSession->folderPath);
    if (m_screenRecorder)
        qCInfo(Log::recording(), "Screen stem: %ld frames written (%ld repeated), %ld dropped",
            long(m_screenRecorder->sampleCount()), long(m_screenRecorder->paddingFrameCount()),
            long(m_screenRecorder->droppedFrameCount()));
}

void ScreenRecorder::dropUnwrittenStems(const QString& folder)
{
    // A stem whose first fragment never reached the disk (one full before it
    // could) holds nothing that opens. Its file goes, and its source stays on
    // in the manifest: the editor then shows the stem as missing on its
    // track, where a file that is there would pass for a recorded stem and a
    // source written as off would hide that anything was lost.
    QStringList unwritten;
    for (const auto& [recorded, file, name] : { std::tuple { bool(m_screenRecorder), "screen.mov", "screen" },
             std::tuple { bool(m_systemAudioRecorder), "system_audio.m4a", "system audio" },
             std::tuple { bool(m_micRecorder), "mic.m4a", "microphone" },
             std::tuple { bool(m_cameraRecorder), "camera.mov", "camera" } }) {
        const QString path = filePath(folder, file);
        // Skips sources that were not recorded, files that do not exist and files that open. What
        // is left is removed and its name kept for reportStopped(), while its writer stays in
        // place so that the source remains on in the manifest.
        if (!recorded || !QFile::exists(path) || MediaAsset::open(path.toStdString()))
            continue;
        qCCritical(Log::recording(), "%s holds nothing that opens, removing it", file);
        QFile::remove(path);
        unwritten << QString::fromLatin1(name);
    }
    m_unsavedStems = unwritten;
}

// Waits for the mask on a worker. How the mask turned out is not judged here: completeSession()
// checks its file and frame count. False means that the recorder is gone.
QCoro::Task<bool> ScreenRecorder::finishMask()
{
    std::shared_ptr<CameraMaskRecorder> mask = m_cameraMaskRecorder;
    if (!mask)
        co_return true;
    std::weak_ptr<bool> alive = m_alive;
    auto maskJob = QtConcurrent::run([mask] { mask->finishWriting(); });
    co_await maskJob;
    co_return !alive.expired();
}

// Sets the session's end time and takes its duration from the screen stem. If that file does not
// open, the session is removed and its pointer cleared, which the later steps read as "nothing
// saved". It still returns true then, because reportStopped() has to run; false means that the
// recorder is gone.
QCoro::Task<bool> ScreenRecorder::measureSession()
{
    if (!m_currentSession)
        co_return true;
    std::weak_ptr<bool> alive = m_alive;
    m_currentSession->endTime = m_services.clock->now();
    // The screen stem is measured whether or not the screen source was on:
    // it is always written.
    const std::string screenPath = filePath(m_currentSession->folderPath, "screen.mov").toStdString();
    auto assetJob = QtConcurrent::run([screenPath] { return MediaAsset::open(screenPath); });
    const auto asset = co_await assetJob;
    if (alive.expired())
        co_return false;
    if (asset) {
        // A duration of zero or one that is not finite is not taken over, so mediaDuration keeps
        // the value it had.
        const double seconds = (*asset)->duration().seconds();
        if (seconds > 0 && std::isfinite(seconds))
            m_currentSession->mediaDuration = seconds;
    } else {
        qCCritical(Log::recording(), "Failed to load screen asset duration, using wall-clock time: %s",
            asset.error().localizedDescription().c_str());
    }
    if (!asset) {
        // The screen stem is the recording: without a picture that opens
        // nothing was recorded, whatever the sound and camera stems hold. What
        // this start wrote is removed, so no folder is left and no editor
        // opens on a recording that cannot be shown.
        const QString cause = m_stemFailure.value_or(
            m_interruption.value_or(QStringLiteral("The screen recording could not be written")));
        qCCritical(Log::recording(), "No screen recording, removing the session folder: %s", qUtf8Printable(cause));
        removeSessionFiles(m_currentSession->folderPath, StemFiles::remove);
        // Cleared after its path was used for the removal. Storing the cause in m_stemFailure
        // below leads reportStopped() to its "Nothing Could Be Saved" message.
        m_currentSession.reset();
        m_stemFailure = cause;
        m_unsavedStems.clear();
        setHasError(true);
        // completeSession() stops the meter at an ordinary stop, but it is not called without a
        // session.
        stopMicLevelMeter();
    }
    co_return true;
}

// Writes the final manifest and tells listeners that the folder is ready, then decides about the
// mask. It needs a current session, and the writers still in place for the manifest and the frame
// counts.
void ScreenRecorder::completeSession(QSizeF cameraSize)
{
    const RecordingSession& session = *m_currentSession;
    const double duration = session.duration(m_services.clock->now());
    m_services.analytics->capture(QStringLiteral("recording_stopped"),
        { { QStringLiteral("duration_seconds"), duration }, { QStringLiteral("screen_enabled"), m_recordScreen },
            { QStringLiteral("system_audio_enabled"), m_recordSystemAudio },
            { QStringLiteral("mic_enabled"), m_recordMicrophone },
            { QStringLiteral("camera_enabled"), m_recordCamera } });

    const ManifestConfig config = manifestConfig(cameraSize);
    if (auto failure = m_sessionManager.writeManifest(session, config)) {
        // The manifest of the start stays; the session still opens.
        setHasError(true);
        // An earlier failure is kept, since a stem that could not be written says more about what
        // was lost than the manifest that failed after it.
        if (!m_stemFailure)
            m_stemFailure = *failure;
    }

    const double completeDuration = session.duration(m_services.clock->now());
    m_services.analytics->capture(QStringLiteral("recording_complete"),
        { { QStringLiteral("duration_seconds"), completeDuration },
            { QStringLiteral("duration_minutes"), completeDuration / 60.0 },
            { QStringLiteral("session_id"), session.id }, { QStringLiteral("screen_enabled"), m_recordScreen },
            { QStringLiteral("system_audio_enabled"), m_recordSystemAudio },
            { QStringLiteral("mic_enabled"), m_recordMicrophone },
            { QStringLiteral("camera_enabled"), m_recordCamera } });
    stopMicLevelMeter();
    m_completedSessionFolder = QUrl::fromLocalFile(session.folderPath);
    // Emitted after the manifest was written, so a listener that opens the folder at once finds
    // the whole manifest and not the one from the start.
    emit completedSessionFolderChanged(m_completedSessionFolder);

    if (m_recordCamera && m_realtimeSegmentation) {
        const int64_t maskFrames = m_cameraMaskRecorder ? m_cameraMaskRecorder->sampleCount() : 0;
        const int64_t cameraFrames = m_cameraRecorder ? m_cameraRecorder->sampleCount() : 0;
        const QString maskPath = filePath(session.folderPath, "camera_mask.mov");
        // The mask is announced only if the camera counts as recorded, the file is there and it
        // covers enough frames. Otherwise it is deleted, so that a partial mask is not taken for a
        // finished one.
        if (config.recordCamera && QFile::exists(maskPath) && !isMaskSparse(maskFrames, cameraFrames)) {
            m_services.notifications->post(
                NotificationName::maskGenerationComplete, { { QStringLiteral("folder"), m_completedSessionFolder } });
        } else {
            if (maskFrames > 0)
                qCCritical(Log::recording(), "Real-time mask too sparse (%ld/%ld frames), will generate on-demand",
                    long(maskFrames), long(cameraFrames));
            QFile::remove(maskPath);
        }
    }
}

// Lets go of what belonged to one take. The stream goes before the writers it feeds, and the
// session, the notes and the failure text are left for reportStopped(), which runs next.
void ScreenRecorder::releaseRecording()
{
    m_stream.reset();
    m_streamOutputHandler.reset();
    m_screenRecorder.reset();
    m_systemAudioRecorder.reset();
    m_micRecorder.reset();
    m_cameraRecorder.reset();
    m_cameraMaskRecorder.reset();
    m_cursorTracker.reset();
    m_windowFrameTracker.reset();
    m_keystrokeTracker.reset();
    m_cameraPiPTracker.reset();
    m_recordingStartTime.reset();
}

// Chooses the closing message from three things: whether a session is left, whether a stem failed,
// and whether the stream was interrupted. A recording that went well and lacks nothing changes the
// status and emits no message.
void ScreenRecorder::reportStopped()
{
    // The stems that did not reach the disk are named; with no recording
    // left at all, nothing is named but why.
    const QString failure = !m_stemFailure ? QString()
        : !m_currentSession                ? QStringLiteral("nothing could be saved: ") + *m_stemFailure
        : m_unsavedStems.isEmpty()         ? *m_stemFailure
                                           : *m_stemFailure + QStringLiteral(" (not saved: ")
            + m_unsavedStems.join(QStringLiteral(", ")) + QStringLiteral(")");
    if (m_stemFailure)
        setStatus(QStringLiteral("Recording stopped: ") + failure);
    else
        setStatus(withSourceNotes(QStringLiteral("Recording saved")));
    setElapsedTimeString(QStringLiteral("00:00:00"));
    setPhase(Phase::idle);
    // A stop nobody asked for is said aloud: the recorder window is hidden
    // while recording, and an editor opening on a shorter recording does not
    // say why it is shorter.
    const std::optional<QString> interruption = std::exchange(m_interruption, std::nullopt);
    if (!m_currentSession && m_stemFailure) {
        emit recordingFailed(QStringLiteral("Nothing Could Be Saved"),
            *m_stemFailure
                + QStringLiteral(".\n\nNo part of the screen recording reached the disk, so nothing was saved."));
    } else if (m_stemFailure || interruption) {
        // The failure of a stem goes before the interruption when both happened. Shortfalls noted
        // during the take, such as a replaced microphone, follow as separate paragraphs.
        emit recordingFailed(QStringLiteral("Recording Stopped"),
            (QStringList { (m_stemFailure ? failure : *interruption)
                 + QStringLiteral(".\n\nWhat was recorded until then is saved.") }
                + m_shortfalls)
                .join(QStringLiteral("\n\n")));
    } else if (!m_shortfalls.isEmpty() && m_currentSession) {
        emit recordingFailed(QStringLiteral("Recording Saved"), m_shortfalls.join(QStringLiteral("\n\n")));
    }
}

// Called on the main thread through the handler set in connectStream(). An error that arrives
// after a stop has begun is ignored, since m_isRecording is false by then and the stems are
// already being finished.
void ScreenRecorder::streamDidStop(const CaptureError& error)
{
    if (!m_isRecording)
        return;
    captureError(error, QStringLiteral("stream_stopped"));
    setHasError(true);
    setStatus(QStringLiteral("Screen capture interrupted"));
    // Kept apart from the status because stopRecording() replaces the status text at once with
    // "Stopping capture..."; this field carries the reason through to reportStopped().
    m_interruption = QStringLiteral("Screen capture interrupted");
    stopRecording();
}

// Finishes the recording in one uninterrupted call, with no co_await and no worker jobs: when it
// returns, the stems are closed and the manifest has been attempted. It blocks the calling thread
// meanwhile and does not wait for late sound. Returns the sentence to show, or nullopt when no
// recording was running or finishing.
std::optional<QString> ScreenRecorder::finishAfterLostDisplay()
{
    if (m_phase == Phase::idle || m_phase == Phase::starting || !m_currentSession)
        return std::nullopt;
    // Nothing here is said through a signal: whatever listens may draw on
    // the display that is gone. A stop that had begun (the capture stream
    // saw the display go first) has ended the stems already.
    if (m_isRecording) {
        // The members are set directly here and at the end, because the setters used elsewhere
        // would notify listeners.
        m_isRecording = false;
        m_timer.reset();
        endStemsNow(audioStemWriters());
    }
    // Measured between the two sample times when both exist: live at 100.0 s and ended at 112.5 s
    // gives 12.5 s. Otherwise the monotonic clock since the start is used, and 0 if there was no
    // start time. The lower limit of 0 covers an end stamped before the live moment.
    const double at = m_liveSampleTime && m_endSampleTime
        ? std::max(0.0, (*m_endSampleTime - *m_liveSampleTime).seconds())
        : m_recordingStartTime ? m_services.clock->monotonicSeconds() - *m_recordingStartTime
                               : 0.0;
    qCCritical(Log::recording(), "The display went away %.1f s into the recording; finishing it", at);
    stopTrackers();
    const QSizeF cameraSize = stopDevices();
    if (m_stream)
        m_stream->stop();
    // Same order as in the ordinary stop: sources first, then padding and closing each writer,
    // then the review that decides what the manifest calls recorded.
    for (const std::shared_ptr<BaseStemRecorder>& writer : std::vector<std::shared_ptr<BaseStemRecorder>> {
             m_screenRecorder, m_systemAudioRecorder, m_micRecorder, m_cameraRecorder }) {
        if (!writer)
            continue;
        if (auto audio = std::dynamic_pointer_cast<AudioStemRecorder>(writer))
            audio->padToEnd();
        writer->finishWriting();
    }
    reviewStems();
    if (m_cameraMaskRecorder)
        m_cameraMaskRecorder->finishWriting();
    m_currentSession->endTime = m_services.clock->now();
    const QString folder = m_currentSession->folderPath;
    // Unlike measureSession(), a screen stem that does not open leaves the session and its folder
    // in place here; the duration is simply not set.
    if (auto asset = MediaAsset::open(filePath(folder, "screen.mov").toStdString())) {
        const double seconds = (*asset)->duration().seconds();
        if (seconds > 0 && std::isfinite(seconds))
            m_currentSession->mediaDuration = seconds;
    }
    // A failed write is logged and goes no further, and the sentence returned is the same either
    // way.
    if (auto failure = m_sessionManager.writeManifest(*m_currentSession, manifestConfig(cameraSize)))
        qCCritical(Log::recording(), "The manifest of the start stays: %s", qUtf8Printable(*failure));
    m_completedSessionFolder = QUrl::fromLocalFile(folder);
    m_hasError = true;
    m_isFinishingRecording = false;
    m_phase = Phase::idle;
    const QString sentence
        = QStringLiteral("The display went away %1 into the recording; what was recorded until then is in %2.")
              .arg(recordingTime(at), folder);
    m_status = sentence;
    return sentence;
}
