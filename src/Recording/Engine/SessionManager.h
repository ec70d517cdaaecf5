// The on-disk identity of a recording: the session folder, made at the start
// in "Norvella" inside the user's videos folder and named after the start
// time, and the manifest "session.json" written into it when the recording
// goes live and again at the stop (and given a "shared_video" entry after a
// share).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QRectF>
#include <QString>

#include "Model/CameraPiPCorner.h"
#include "Model/CameraPiPEvent.h"
#include "Model/CursorEvent.h"
#include "Model/JsonSupport.h"
#include "Model/KeystrokeEvent.h"
#include "Recording/Devices/AudioInputDevice.h"
#include "Recording/Devices/CameraDevice.h"
#include "Recording/Engine/RecordingSession.h"
#include "Recording/Trackers/CaptureMode.h"
#include "Recording/Trackers/WindowFrameTracker.h"

class Clock;

// A stretch of an audio stem left silent because its source could not be
// heard, in seconds of the recording.
struct SoundSilence {
    enum class Cause {
        deviceGone, // the device went away (unplugged, its driver unloaded); silent to the end
        serverGone, // the sound server went away
    };
    double fromSeconds = 0;
    double toSeconds = 0;
    Cause cause = Cause::deviceGone;
};

// The system audio following the desktop to another output.
struct OutputChange {
    double atSeconds = 0;
    std::string deviceName; // the output as the person knows it
};

// A source whose clock ran further off the host clock than its sound can be
// followed: from `fromSeconds` of the recording on, its sound lies off the
// picture.
struct ClockOutOfReach {
    double skew = 0; // 0.02: 2 % fast; negative: slow
    double fromSeconds = 0;
};

// Everything the manifest needs besides the session, filled by the stop.
struct ManifestConfig {
    bool recordScreen = true;
    bool recordSystemAudio = false;
    bool recordMicrophone = true;
    bool recordCamera = false;
    int64_t displayWidth = 0; // points of the captured region
    int64_t displayHeight = 0;
    int64_t scaleFactor = 1;
    std::optional<AudioInputDevice> selectedMicrophone;
    std::optional<CameraDevice> selectedCamera;
    int64_t cameraWidth = 1920; // pixels
    int64_t cameraHeight = 1080;
    CameraPiPCorner cameraPiPCorner = CameraPiPCorner::bottomRight;
    std::vector<CursorEvent> cursorEvents; // recorded space, recording order
    std::vector<KeystrokeEvent> keystrokeEvents;
    std::vector<CameraPiPEvent> cameraPiPEvents;
    std::optional<CaptureMode> captureMode;
    int64_t displayOriginX = 0; // recorded space, points; not used in window mode
    int64_t displayOriginY = 0;
    std::vector<WindowFrameSample> windowFrameSamples;
    // The area's or the window's rectangle in recorded space (the capture
    // mode carries it in the display server's root space, which differs when
    // the primary display is not at the root's origin).
    std::optional<QRectF> captureRect;
    // With echo cancellation asked for: whether the microphone was recorded
    // with it (false: it could not start, and the microphone was recorded
    // without it). None when it was not asked for.
    std::optional<bool> micEchoCancellation;
    // What befell the sound during the recording, in order; nothing is
    // written when nothing did.
    std::vector<SoundSilence> micSilences;
    std::vector<SoundSilence> systemAudioSilences;
    std::vector<OutputChange> systemAudioOutputChanges;
    std::optional<ClockOutOfReach> micClockOutOfReach;
    std::optional<ClockOutOfReach> systemAudioClockOutOfReach;
};

struct SessionFolderError {
    QString path;
    QString reason;
    static constexpr std::string_view typeName = "SessionFolderError";
    std::string debugDescription() const { return "cannotCreateFolder(" + path.toStdString() + ")"; }
    QString localizedDescription() const;
};

class SessionManager {
public:
    // `recordingsFolder`: where session folders are made ("Norvella" in the
    // user's videos folder by default). The clock names the folders.
    explicit SessionManager(const Clock& clock, QString recordingsFolder = {});

    QString recordingsFolder() const { return m_recordingsFolder; }

    // Makes a folder named after the current time ("yyyy-MM-dd_HH-mm-ss",
    // local time) and returns the open session. An existing folder of that
    // name counts as made.
    std::expected<RecordingSession, SessionFolderError> createSessionFolder() const;

    // Writes "session.json" atomically into the session folder: the start of
    // a recording writes what is known then, the stop writes over it. A
    // failure is reported with the context "write_manifest" and its
    // user-readable reason returned; the file written before stays whole.
    std::optional<QString> writeManifest(const RecordingSession& session, const ManifestConfig& config) const;

    // The manifest's contents, for a duration measured at `now`.
    static Json manifest(const RecordingSession& session, const ManifestConfig& config, const QDateTime& now);
    // The cursor events as the manifest carries them: clicks in the last half
    // second dropped, then re-based on the captured region.
    static std::vector<CursorEvent> manifestCursorEvents(const ManifestConfig& config, double durationSeconds);

    // Sets "shared_video" of the folder's manifest to {"id", "url"}, keeping
    // every other key. Never fails outward: failures are logged ("Failed to
    // write shared_video: ..."); a manifest that is not a JSON object is left alone.
    static void writeSharedVideo(const QString& id, const QString& url, const QString& folder);

    // "app_version": the application's version, or "unknown".
    static QString applicationVersion();

private:
    const Clock& m_clock;
    QString m_recordingsFolder;
};
