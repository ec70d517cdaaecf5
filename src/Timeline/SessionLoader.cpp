/*
 * Turns a session folder into one SessionLoadResult and writes its edit document back. A load
 * reads the manifest and the edit document side by side, settles the duration and then the edits,
 * and derives tracks and cursor events from the assembled session info. Loading and saving are
 * tied by a process-wide set of folders whose "edits.json" could not be read: settling a failed
 * read adds the folder, and a save first renames that file aside and then drops the folder from
 * the set. When the manifest fails, the load ends before the edit document has had an effect.
 */
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <unistd.h>

#include <QDateTime>

#include "Model/EditStateEncoding.h"
#include "Model/SideBySide.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/RegularFile.h"
#include "Timeline/SessionLoader.h"

namespace {
constexpr const char* kManifestName = "session.json";
constexpr const char* kEditsName = "edits.json";

// The two failures are kept apart because message() words them differently: readFailed carries an
// errno for strerror(), while notAFile is explained without one.
std::expected<std::string, SessionFileError> readWholeFile(const std::filesystem::path& path)
{
    auto bytes = readRegularFile(path);
    if (!bytes) {
        const auto kind = bytes.error().kind == RegularFileError::Kind::notRegular ? SessionFileError::Kind::notAFile
                                                                                   : SessionFileError::Kind::readFailed;
        return std::unexpected(SessionFileError { kind, path, bytes.error().errnoValue, {} });
    }
    return std::move(*bytes);
}

// Whether anything at all has the name, a link leading nowhere included.
bool fileExists(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status() looks at the name itself and does not follow a link. A dangling
    // "edits.json" link therefore counts as present, and readEditDocument() reports it instead of
    // taking the document for absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Folders whose "edits.json" this process failed to read: the next save sets
// that file aside before replacing it.
std::mutex s_unreadableMutex;
// Shared by the whole process because loading and saving are static and may run on different
// threads. It holds results of folderKey(), so look folders up through the helpers below and not
// by their raw paths.
std::set<std::filesystem::path> s_unreadableEdits; // guarded by s_unreadableMutex

// Gives different spellings of one folder the same key, so that a save finds what a load
// remembered. For example "/a/b/../c" and "/a/c" agree when b is a plain folder. If the path
// cannot be resolved, only its text is normalised and links in it stay as they are.
std::filesystem::path folderKey(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(folder, error);
    return error ? folder.lexically_normal() : canonical;
}

void rememberUnreadable(const std::filesystem::path& folder)
{
    std::lock_guard lock(s_unreadableMutex);
    s_unreadableEdits.insert(folderKey(folder));
}

bool isRememberedUnreadable(const std::filesystem::path& folder)
{
    std::lock_guard lock(s_unreadableMutex);
    return s_unreadableEdits.contains(folderKey(folder));
}

void forgetUnreadable(const std::filesystem::path& folder)
{
    std::lock_guard lock(s_unreadableMutex);
    s_unreadableEdits.erase(folderKey(folder));
}

// Renames the unreadable "edits.json" to a free "edits.unreadable-<stamp>.json".
std::expected<void, SessionFileError> keepUnreadableEdits(const std::filesystem::path& folder)
{
    const std::filesystem::path edits = folder / kEditsName;
    // The file may have gone since the failed read; then there is nothing to keep and the save can
    // go on.
    if (!fileExists(edits))
        return {};
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    // The stamp has a resolution of one second, so later attempts add a counter: attempt 0 tries
    // "edits.unreadable-<stamp>.json", attempt 1 "edits.unreadable-<stamp>-1.json". When all 1000
    // names are taken the loop ends and EEXIST is reported.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = "edits.unreadable-" + stamp + (attempt ? "-" + std::to_string(attempt) : "") + ".json";
        const std::filesystem::path kept = folder / name;
        if (fileExists(kept))
            continue;
        // link() + unlink() rather than rename(): link never replaces an
        // existing file, so a name taken meanwhile is not clobbered.
        if (::link(edits.c_str(), kept.c_str()) == 0) {
            ::unlink(edits.c_str());
            return {};
        }
        // The name was taken between the check above and the link; the next number is tried.
        if (errno == EEXIST)
            continue;
        if (::rename(edits.c_str(), kept.c_str()) == 0) // file systems without hard links
            return {};
        return std::unexpected(SessionFileError { SessionFileError::Kind::keepFailed, edits, errno, kept.string() });
    }
    return std::unexpected(SessionFileError { SessionFileError::Kind::keepFailed, edits, EEXIST, {} });
}
// The longest of the stems in `folder` that can be opened, in seconds; 0
// when none can.
double recordedStemsDuration(const std::filesystem::path& folder)
{
    double longest = 0;
    for (const char* stem : { "screen.mov", "camera.mov", "mic.m4a", "system_audio.m4a" }) {
        // A FIFO in a stem's place would hold the open for ever.
        if (!isRegularFile(folder / stem))
            continue;
        auto asset = MediaAsset::open((folder / stem).string());
        if (!asset)
            continue;
        const double seconds = (*asset)->duration().seconds();
        // Starting from 0 passes over zero and negative lengths, and isfinite() drops NaN and
        // infinity: stems of 12.1 s, 12.4 s and an infinite one give 12.4.
        if (std::isfinite(seconds) && seconds > longest)
            longest = seconds;
    }
    return longest;
}

// What reading "edits.json" found: nothing there, the document, or why it
// could not be read. No side effects: what it found is told once it counts.
using EditDocument = std::optional<std::expected<EditState, SessionFileError>>;

// Must stay free of logging and of changes to the remembered set, because readSession() runs it
// beside the manifest read and may still throw the result away. settleEditState() does those
// things later.
EditDocument readEditDocument(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / kEditsName;
    // Absence has to be settled before the regular-file check, which a missing file would fail as
    // well. Only a missing file falls back to the default document silently; the other failures
    // are reported.
    if (!fileExists(path))
        return std::nullopt;
    // A link leading nowhere is no edit document either.
    if (!isRegularFile(path))
        return std::unexpected(SessionFileError { SessionFileError::Kind::notAFile, path, 0, {} });
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto decoded = decodeEditState(*bytes);
    if (!decoded)
        return std::unexpected(
            SessionFileError { SessionFileError::Kind::decodeFailed, path, 0, decoded.error().detail });
    return std::move(*decoded);
}

// Turns what was read into a usable edit state and carries out the side effects that reading held
// back. `sourceDuration` matters only for the default document. The flag in the result tells a
// fallback after a failure (true) from a folder that simply has no edits yet (false).
SessionLoader::LoadedEditState settleEditState(
    const std::filesystem::path& folder, EditDocument document, double sourceDuration)
{
    // An earlier mark for this folder is left in place. If the file is still absent at the next
    // save, keepUnreadableEdits() finds nothing to move and the mark is dropped then.
    if (!document)
        return { EditState::defaultState(sourceDuration), false };
    if (!*document) {
        const SessionFileError& error = document->error();
        qCCritical(Log::timeline(), "Failed to load edits.json, using default state: %s", error.message().c_str());
        captureError(error, QStringLiteral("load_edit_state"));
        // Without this mark the next save would write the default document straight over the file
        // that could not be read.
        rememberUnreadable(folder);
        return { EditState::defaultState(sourceDuration), true };
    }
    // A readable document read after an unreadable one (fixed by hand, say)
    // needs no keeping aside any more.
    forgetUnreadable(folder);
    return { std::move(**document), false };
}
} // namespace

// A compact form of the kind with the one value that explains it, either the errno number or the
// detail text. The path is left out; message() names the file.
std::string SessionFileError::debugDescription() const
{
    switch (kind) {
    case Kind::readFailed:
        return "readFailed(" + std::to_string(errnoValue) + ")";
    case Kind::notAFile:
        return "notAFile";
    case Kind::decodeFailed:
        return "decodeFailed(" + detail + ")";
    case Kind::encodeFailed:
        return "encodeFailed(" + detail + ")";
    case Kind::writeFailed:
        return "writeFailed(" + std::to_string(errnoValue) + ")";
    case Kind::keepFailed:
        return "keepFailed(" + std::to_string(errnoValue) + ")";
    case Kind::timedOut:
        return "timedOut(" + detail + ")";
    case Kind::changedOnDisk:
        return "changedOnDisk";
    }
    // The switch has no default label, so a compiler can warn when a new Kind is not handled here;
    // the same holds for message().
    return {};
}

std::string SessionFileError::message() const
{
    // Only the last part of the path is shown, in curly quotes, so the folder does not appear in
    // the text.
    const std::string name = "\u201C" + path.filename().string() + "\u201D";
    switch (kind) {
    case Kind::readFailed:
        return "Could not read " + name + ": " + std::strerror(errnoValue);
    case Kind::notAFile:
        return "Could not read " + name + ": it is not a regular file";
    case Kind::decodeFailed:
        return name + " is not a valid edit document: " + detail;
    case Kind::encodeFailed:
        return "Could not save " + name + ": " + detail;
    case Kind::writeFailed:
        return "Could not save " + name + ": " + std::strerror(errnoValue);
    case Kind::keepFailed:
        return "Could not save " + name + ": the unreadable file could not be kept aside (" + std::strerror(errnoValue)
            + ")";
    // `detail` must hold just the number of seconds, since the unit is added here: "5" reads as
    // "within 5 s".
    case Kind::timedOut:
        return "Could not finish saving " + name + ": the disk did not answer within " + detail + " s";
    case Kind::changedOnDisk:
        return "Could not save " + name
            + ": another window or program changed it since it was opened here, so it was not overwritten";
    }
    return {};
}

std::optional<SessionLoadResult> SessionLoader::loadSession(const std::filesystem::path& folder) const
{
    removeLeftoverTemporaries(folder);
    return readSession(folder);
}

void SessionLoader::removeLeftoverTemporaries(const std::filesystem::path& folder)
{
    // A crash between writing a document's temporary file and renaming it
    // leaves that file behind; nothing writes this folder's documents while
    // it is being opened.
    const int abandoned
        = removeAbandonedTemporaries(folder / kEditsName) + removeAbandonedTemporaries(folder / kManifestName);
    if (abandoned > 0)
        qCInfo(Log::timeline(), "Removed %d temporary files left by an interrupted save", abandoned);
}

// The steps after the parallel read depend on their order. The duration comes first, because the
// default edit document is made from it; the edit state must be settled before it moves into the
// session info; tracks and cursor events are then derived from that session info.
std::optional<SessionLoadResult> SessionLoader::readSession(const std::filesystem::path& folder) const
{
    // The edit document is read beside the manifest (a long recording's
    // holds its keystrokes too); what it found counts only once the
    // manifest was read.
    std::optional<SessionManifest::Contents> manifest;
    // The outer optional only tells that the part has run. The EditDocument inside has its own
    // empty value, which means that there is no "edits.json".
    std::optional<EditDocument> document;
    // Each part writes its own local, so no lock is taken. The code below relies on both parts
    // having finished when run() returns.
    SideBySide::run(2, [&](std::size_t part) {
        if (part == 0)
            manifest = parseSessionManifest(folder);
        else
            document = readEditDocument(folder);
    });
    // Leaving here drops the edit document unseen: even an unreadable one is neither logged nor
    // remembered.
    if (!manifest)
        return std::nullopt;
    const SessionManifest::Sources sources = SessionManifest::readSources(manifest->object);
    double duration = SessionManifest::readDuration(manifest->object);
    // Written as a negation so that NaN is caught along with 0 and negative values: NaN > 0 is
    // false, while `duration <= 0` would let it through.
    if (!(duration > 0)) {
        // The manifest a recording writes when it starts: the recording was
        // cut short (a crash, a full disk) before its stop measured it. The
        // stems say how long it is.
        duration = recordedStemsDuration(folder);
        // Changes only the manifest in memory, which sessionInfo() is handed below, so that it and
        // the default edit document start from the same length. It is 0 when no stem could be
        // opened.
        manifest->object["duration_seconds"] = duration;
    }
    LoadedEditState edits = settleEditState(folder, std::move(*document), duration);
    // The mask file is looked at only when the camera was recorded.
    const bool maskExists = sources.hasCamera && isRegularFile(folder / "camera_mask.mov");

    SessionLoadResult result;
    // The manifest and the edit state are moved from here; later steps must read them through
    // result.sessionInfo. `sources` and the mask check were taken beforehand for this call.
    result.sessionInfo
        = SessionManifest::sessionInfo(std::move(*manifest), folder, std::move(edits.editState), maskExists);
    result.tracks = buildTracks(result.sessionInfo);
    result.cursorEvents = TimelineCursorEvents::derive(
        result.sessionInfo.cursorEvents, TimelineCursorEvents::spansOf(result.sessionInfo.editState.regions));
    result.editStateRecoveryFailed = edits.recoveryFailed;
    return result;
}

std::optional<SessionManifest::Contents> SessionLoader::parseSessionManifest(const std::filesystem::path& folder) const
{
    const auto bytes = readWholeFile(folder / kManifestName);
    if (!bytes) {
        captureError(bytes.error(), QStringLiteral("parse_session_manifest"));
        return std::nullopt;
    }
    auto manifest = SessionManifest::read(*bytes);
    if (!manifest) {
        // Content that is not a JSON object is counted as a usage event instead of being captured
        // as an error. The analytics pointer is optional, so it is checked first.
        if (manifest.error().kind == SessionManifestError::Kind::notAnObject) {
            if (m_analytics)
                m_analytics->capture(QStringLiteral("session_parse_error"),
                    { { QStringLiteral("reason"), QStringLiteral("invalid_json_format") } });
        } else
            captureError(manifest.error(), QStringLiteral("parse_session_manifest"));
        return std::nullopt;
    }
    return std::move(*manifest);
}

// Reads and settles in one go. With no manifest to wait for, an unreadable file is logged and
// remembered at once.
SessionLoader::LoadedEditState SessionLoader::loadEditState(const std::filesystem::path& folder, double sourceDuration)
{
    return settleEditState(folder, readEditDocument(folder), sourceDuration);
}

std::vector<TrackState> SessionLoader::buildTracks(const SessionInfo& session)
{
    struct Row {
        bool enabled;
        TrackID id;
        const char* name;
        TrackState::TrackType type;
        const char* stem;
    };
    const Row rows[] = {
        { session.hasScreen, TrackID::screen, "Screen", TrackState::TrackType::video, "screen.mov" },
        { session.hasSystemAudio, TrackID::systemAudio, "System Audio", TrackState::TrackType::audio,
            "system_audio.m4a" },
        { session.hasMic, TrackID::mic, "Microphone", TrackState::TrackType::audio, "mic.m4a" },
        { session.hasCamera, TrackID::camera, "Camera", TrackState::TrackType::video, "camera.mov" },
    };
    std::vector<TrackState> tracks;
    for (const Row& row : rows) {
        if (!row.enabled)
            continue;
        // A folder or FIFO under the stem's name counts as missing too. The row is still listed,
        // with the reason filled in, so an enabled source does not vanish from the tracks.
        const bool exists = isRegularFile(session.folderURL / row.stem);
        std::string reason = exists ? std::string() : "\u201C" + std::string(row.stem) + "\u201D is missing";
        tracks.push_back(TrackState { row.id, row.name, row.type, false, exists, 1.0f, std::move(reason) });
    }
    return tracks;
}

// The order protects what is on disk. Encoding comes first, so a document that cannot be encoded
// touches no file; an unreadable file is set aside next; only then is the new one written. A
// failure at one step returns before the next.
std::expected<void, SessionFileError> SessionLoader::saveEditState(
    const EditState& state, const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / kEditsName;
    const auto fail = [&](const SessionFileError& error) -> std::expected<void, SessionFileError> {
        qCCritical(Log::timeline(), "Failed to save edits.json: %s", error.message().c_str());
        captureError(error, QStringLiteral("save_edit_state"));
        return std::unexpected(error);
    };

    const auto bytes = encodeEditState(state);
    if (!bytes)
        return fail(SessionFileError { SessionFileError::Kind::encodeFailed, path, 0, bytes.error().detail });

    if (isRememberedUnreadable(folder)) {
        if (auto kept = keepUnreadableEdits(folder); !kept)
            return fail(kept.error());
        // Dropped only after the old file is out of the way. If the mark stayed, every later save
        // would rename the document saved before it to another "edits.unreadable" name.
        forgetUnreadable(folder);
    }

    if (auto written = writeFileAtomically(path, *bytes); !written)
        return fail(SessionFileError {
            SessionFileError::Kind::writeFailed, path, written.error().errnoValue, written.error().message() });
    return {};
}
