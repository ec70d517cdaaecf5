/*
 * Makes the dated folder of a recording, then builds, writes and later amends the session.json
 * inside it. createSessionFolder returns the session that writeManifest takes together with a
 * ManifestConfig; writeManifest reads the clock, has manifest build the JSON and writes the bytes
 * atomically. manifest in turn has manifestCursorEvents filter and re-base the cursor track.
 * writeSharedVideo stands apart: it needs only the folder, reads the file back and sets one key.
 * The manager keeps nothing but its clock and the recordings folder, so the caller has to hold the
 * session between calls.
 */
#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "Model/RawValueEnum.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegularFile.h"
#include "Recording/Engine/SessionManager.h"

namespace {

// Carries the plain message of a failed write to captureError, since the write returns an error
// code's text and not an exception.
struct ManifestWriteError {
    std::string message;
    static constexpr std::string_view typeName = "ManifestWriteError";
    std::string debugDescription() const { return "writeFailed(" + message + ")"; }
};

int64_t truncated(double value)
{
    return truncatedToWholePoint(value);
}

Json captureObject(const ManifestConfig& config)
{
    Json capture = Json::object();
    capture["type"] = "display";
    // Without a capture mode the object says only "display", the same as for full screen.
    if (!config.captureMode)
        return capture;
    switch (config.captureMode->kind()) {
    case CaptureMode::Kind::fullScreen:
        break;
    case CaptureMode::Kind::window: {
        // The window may be null; its keys are then still written, with empty strings.
        const WindowInfo* window = config.captureMode->window();
        capture["type"] = "window";
        capture["window_title"] = window ? window->title.toStdString() : std::string();
        // X11 windows name their application by WM_CLASS; it serves as both
        // the application's identifier and its name.
        const std::string application = window ? window->applicationName.toStdString() : std::string();
        capture["window_bundle_id"] = application;
        capture["window_app_name"] = application;
        break;
    }
    case CaptureMode::Kind::area: {
        // The rectangle in recorded space wins; the mode's own is the fallback when none was
        // given.
        const QRectF rect = config.captureRect.value_or(config.captureMode->rect());
        capture["type"] = "area";
        capture["area_x"] = truncated(rect.x());
        capture["area_y"] = truncated(rect.y());
        // A QRectF may have a negative width or height. The sign is dropped before truncating, so
        // the manifest never carries a negative size.
        capture["area_width"] = truncated(std::abs(rect.width()));
        capture["area_height"] = truncated(std::abs(rect.height()));
        break;
    }
    }
    return capture;
}

} // namespace

QString SessionFolderError::localizedDescription() const
{
    return QStringLiteral("Could not create the session folder “%1”: %2").arg(path, reason);
}

// The clock is held by reference and must outlive the manager. An empty folder name selects the
// default from Paths.
SessionManager::SessionManager(const Clock& clock, QString recordingsFolder)
    : m_clock(clock)
    , m_recordingsFolder(recordingsFolder.isEmpty() ? Paths::recordingsFolder() : std::move(recordingsFolder))
{
}

std::expected<RecordingSession, SessionFolderError> SessionManager::createSessionFolder() const
{
    // The name is only as fine as a second: two calls within the same second arrive at the same
    // folder.
    const QString name = m_clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString folder = QDir(m_recordingsFolder).filePath(name);
    // mkpath also makes the parents that are lacking, and succeeds when the directory is already
    // there.
    if (!QDir().mkpath(folder)) {
        // Since an existing directory would have succeeded, something found at this path after a
        // failure is not a usable directory. This only chooses the reason shown to the user.
        const bool blocked = QFileInfo::exists(folder);
        return std::unexpected(SessionFolderError { folder,
            blocked ? QStringLiteral("a file is in the way") : QStringLiteral("the folder cannot be written") });
    }
    RecordingSession session;
    session.id = name;
    session.folderPath = folder;
    // The clock is read again once the folder exists, so the start can lie slightly after the time
    // in the name.
    session.startTime = m_clock.now();
    return session;
}

std::vector<CursorEvent> SessionManager::manifestCursorEvents(const ManifestConfig& config, double durationSeconds)
{
    // For a recording of 10 s the limit is 9.5: a click at 9.5 is dropped, one at 9.4 is kept.
    // Events of other types are kept whatever their time.
    std::vector<CursorEvent> kept;
    kept.reserve(config.cursorEvents.size());
    // A click in the last half second is the click that stopped the recording.
    for (const CursorEvent& event : config.cursorEvents)
        if (!(event.type == "click" && event.t >= durationSeconds - 0.5))
            kept.push_back(event);

    // A window can move while it is recorded, so the frame samples are preferred to a single fixed
    // frame whenever there are some.
    if (config.captureMode && config.captureMode->kind() == CaptureMode::Kind::window) {
        if (!config.windowFrameSamples.empty())
            return remapCursorEventsToWindow(kept, config.windowFrameSamples);
        const WindowInfo* window = config.captureMode->window();
        // Without samples one frame serves the whole recording: the recorded-space rectangle, else
        // the frame the window reported, else an empty rectangle.
        const QRectF frame = config.captureRect.value_or(window ? window->frame : QRectF());
        return remapCursorEventsToArea(kept, frame);
    }
    // Full screen, area and no mode at all end up here; for an area the display fields hold the
    // captured region.
    return remapCursorEventsToArea(kept,
        QRectF(double(config.displayOriginX), double(config.displayOriginY), double(config.displayWidth),
            double(config.displayHeight)));
}

Json SessionManager::manifest(const RecordingSession& session, const ManifestConfig& config, const QDateTime& now)
{
    // Measured once, so that the limit for the last clicks and "duration_seconds" rest on the same
    // value.
    const double duration = session.duration(now);

    // The lists start as explicit arrays: a default Json is null, and a recording without events
    // would then write null instead of [].
    Json cursorEvents = Json::array();
    for (const CursorEvent& event : manifestCursorEvents(config, duration))
        cursorEvents.push_back(event);
    Json keystrokeEvents = Json::array();
    for (const KeystrokeEvent& event : config.keystrokeEvents)
        keystrokeEvents.push_back(keystrokeManifestEntry(event));
    Json cameraEvents = Json::array();
    for (const CameraPiPEvent& event : config.cameraPiPEvents)
        cameraEvents.push_back(Json { { "t", event.t }, { "x", event.x }, { "y", event.y } });

    // A device that was not selected is written as an empty string, so the name and id keys are
    // present in every manifest.
    const std::string micName = config.selectedMicrophone ? config.selectedMicrophone->name.toStdString() : "";
    const std::string micUid = config.selectedMicrophone ? config.selectedMicrophone->uid.toStdString() : "";
    const std::string cameraName = config.selectedCamera ? config.selectedCamera->name.toStdString() : "";
    const std::string cameraId = config.selectedCamera ? config.selectedCamera->uniqueID.toStdString() : "";

    Json sources = Json::object();
    // All four sources are written whether recorded or not; readers must look at "enabled" before
    // expecting the file to exist.
    sources["screen"]
        = { { "enabled", config.recordScreen }, { "file", "screen.mov" }, { "width", config.displayWidth },
              { "height", config.displayHeight }, { "scale_factor", config.scaleFactor }, { "fps", 60 } };
    sources["system_audio"] = { { "enabled", config.recordSystemAudio }, { "file", "system_audio.m4a" },
        { "sample_rate", 48000 }, { "channels", 2 } };
    sources["mic"] = { { "enabled", config.recordMicrophone }, { "file", "mic.m4a" }, { "sample_rate", 48000 },
        { "channels", 1 }, { "device_name", micName }, { "device_uid", micUid } };
    // This tests whether a value is present, not the value itself: false is written too, and means
    // that cancellation was asked for but did not run.
    if (config.micEchoCancellation)
        sources["mic"]["echo_cancellation"] = *config.micEchoCancellation;
    // Shared by the microphone and the system audio, so both write their silences in the same
    // form.
    const auto silences = [](const std::vector<SoundSilence>& list) {
        Json out = Json::array();
        for (const SoundSilence& silence : list)
            out.push_back({ { "from", silence.fromSeconds }, { "to", silence.toSeconds },
                { "cause", silence.cause == SoundSilence::Cause::deviceGone ? "device_gone" : "server_gone" } });
        return out;
    };
    // From here on, keys about trouble are added only when there was some; a reader must take an
    // absent key as "nothing happened".
    if (!config.micSilences.empty())
        sources["mic"]["silences"] = silences(config.micSilences);
    if (!config.systemAudioSilences.empty())
        sources["system_audio"]["silences"] = silences(config.systemAudioSilences);
    if (!config.systemAudioOutputChanges.empty()) {
        Json changes = Json::array();
        for (const OutputChange& change : config.systemAudioOutputChanges)
            changes.push_back({ { "t", change.atSeconds }, { "device_name", change.deviceName } });
        sources["system_audio"]["output_changes"] = std::move(changes);
    }
    const auto clockOutOfReach = [](const ClockOutOfReach& clock) {
        return Json { { "skew", clock.skew }, { "from", clock.fromSeconds } };
    };
    if (config.micClockOutOfReach)
        sources["mic"]["clock_out_of_reach"] = clockOutOfReach(*config.micClockOutOfReach);
    if (config.systemAudioClockOutOfReach)
        sources["system_audio"]["clock_out_of_reach"] = clockOutOfReach(*config.systemAudioClockOutOfReach);
    sources["camera"] = { { "enabled", config.recordCamera }, { "file", "camera.mov" }, { "width", config.cameraWidth },
        { "height", config.cameraHeight }, { "fps", 30 }, { "device_name", cameraName }, { "device_id", cameraId },
        { "pip_corner", std::string(rawValue(config.cameraPiPCorner)) } };

    Json manifest = Json::object();
    manifest["version"] = "1.4";
    manifest["app_version"] = applicationVersion().toStdString();
    // Written in UTC, while the folder is named in local time: a start at 14:00 two hours ahead of
    // UTC gives 12:00 here and 14-00-00 in the folder name.
    manifest["created"] = session.startTime.toUTC().toString(Qt::ISODate).toStdString();
    manifest["duration_seconds"] = duration;
    manifest["capture"] = captureObject(config);
    manifest["sources"] = std::move(sources);
    manifest["cursor_events"] = std::move(cursorEvents);
    manifest["keystroke_events"] = std::move(keystrokeEvents);
    manifest["camera_pip_events"] = std::move(cameraEvents);
    return manifest;
}

std::optional<QString> SessionManager::writeManifest(
    const RecordingSession& session, const ManifestConfig& config) const
{
    std::string bytes;
    try {
        // Names and titles come from outside, and dump throws on invalid UTF-8 by default; the
        // replace handler writes a substitute character instead, so one odd title cannot cost the
        // whole manifest. Building happens inside the try as well, before the file is touched.
        bytes = manifest(session, config, m_clock.now()).dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& error) {
        captureError(error, QStringLiteral("write_manifest"));
        return QStringLiteral("Could not write session.json: ") + QString::fromUtf8(error.what());
    }
    const QString path = QDir(session.folderPath).filePath(QStringLiteral("session.json"));
    auto written = writeFileAtomically(path.toStdString(), bytes);
    if (!written) {
        captureError(ManifestWriteError { written.error().message() }, QStringLiteral("write_manifest"));
        return QString::fromStdString(written.error().message());
    }
    return std::nullopt;
}

void SessionManager::writeSharedVideo(const QString& id, const QString& url, const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("session.json"));
    const auto bytes = readRegularFile(path.toStdString());
    if (!bytes) {
        qCCritical(Log::recording(), "Failed to write shared_video: %s", bytes.error().reason().c_str());
        return;
    }
    // With exceptions turned off, a parse error yields a discarded value, which has to be tested
    // before any other use.
    Json manifest = Json::parse(*bytes, nullptr, false);
    if (manifest.is_discarded()) {
        qCCritical(Log::recording(), "Failed to write shared_video: %s", "the manifest is not valid JSON");
        return;
    }
    // Setting a string key on an array or a number would throw, and null would silently become an
    // object.
    if (!manifest.is_object())
        return;
    manifest["shared_video"] = { { "id", id.toStdString() }, { "url", url.toStdString() } };
    std::string out;
    try {
        // Serialized in full before writing, so a failure here leaves the file as it was.
        out = manifest.dump(2);
    } catch (const std::exception& error) {
        qCCritical(Log::recording(), "Failed to write shared_video: %s", error.what());
        return;
    }
    auto written = writeFileAtomically(path.toStdString(), out);
    if (!written)
        qCCritical(Log::recording(), "Failed to write shared_video: %s", written.error().message().c_str());
}

QString SessionManager::applicationVersion()
{
    // Qt returns an empty string when no version is set; the fallback keeps "app_version" from
    // being blank.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}
