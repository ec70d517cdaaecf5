// Opens a recording session folder for the editor and writes its edit document
// back. Reads "session.json" (leniently, a fallback for every value) and
// "edits.json" (strictly; an unreadable document is replaced by the default one
// and the result says so), checks which stems exist, and returns one
// SessionLoadResult. The loader keeps no state of its own; every operation is
// synchronous, blocks for the disk and may run on any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/EditState.h"
#include "Model/SessionLoadResult.h"
#include "Model/SessionManifest.h"
#include "Model/TrackState.h"

// Why a session file could not be read, saved or set aside.
struct SessionFileError {
    enum class Kind {
        readFailed, // the file could not be read (errnoValue says why)
        notAFile, // the name is taken by a FIFO, socket, device or folder, which is never read
        decodeFailed, // "edits.json" is not a valid edit document (detail says why)
        encodeFailed, // the edit document holds a number JSON cannot hold
        writeFailed, // the atomic write failed; the previous file is intact
        keepFailed, // an unreadable "edits.json" could not be set aside, so nothing was written
        timedOut, // a write did not finish within the wait (detail: the seconds waited)
        changedOnDisk, // "edits.json" was written by someone else since it was read, and was left as it is
    };
    Kind kind;
    std::filesystem::path path;
    int errnoValue = 0;
    std::string detail;

    static constexpr std::string_view typeName = "SessionFileError";
    std::string debugDescription() const;
    // User-readable, e.g. "Could not save “edits.json”: No space left on device".
    std::string message() const;
};

class Analytics;

class SessionLoader {
public:
    // `analytics`, when given, hears of manifests that are not JSON objects
    // and must outlive the loader.
    explicit SessionLoader(Analytics* analytics = nullptr)
        : m_analytics(analytics)
    {
    }

    struct LoadedEditState {
        EditState editState;
        // "edits.json" existed but could not be read or decoded.
        bool recoveryFailed = false;
    };

    // None only when "session.json" is missing, unreadable, not JSON or not
    // a JSON object (reported through captureError or a "session_parse_error"
    // usage event). Everything else falls back.
    std::optional<SessionLoadResult> loadSession(const std::filesystem::path& folder) const;
    // What loadSession() does but for the temporary files it clears first:
    // reads, and changes nothing in the folder.
    std::optional<SessionLoadResult> readSession(const std::filesystem::path& folder) const;
    // Removes the temporary files an interrupted save of the folder's
    // documents left behind (the first thing loadSession() does).
    static void removeLeftoverTemporaries(const std::filesystem::path& folder);

    // The manifest, its recorded event lists already read, or none (reported
    // as above).
    std::optional<SessionManifest::Contents> parseSessionManifest(const std::filesystem::path& folder) const;

    // The edit document; the default document for `sourceDuration` when
    // "edits.json" is missing (silently) or unreadable (logged, captured, and
    // flagged). An unreadable file stays untouched until the next save sets it
    // aside.
    static LoadedEditState loadEditState(const std::filesystem::path& folder, double sourceDuration);

    // One row per enabled source, in the order screen, system audio,
    // microphone, camera, each telling whether its stem is a file in the
    // folder (and, when it is not, saying so in its reason). Whether the stem
    // can be opened is found out when the composition is built.
    static std::vector<TrackState> buildTracks(const SessionInfo& session);

    // Writes "edits.json" pretty-printed with sorted keys, atomically: a crash
    // or a full disk leaves the previous file whole. Before the first save over
    // an "edits.json" that this process could not read, that file is renamed to
    // "edits.unreadable-<yyyyMMdd-HHmmss>.json" beside it, so the user's
    // earlier edits are never lost to the fallback. Failures are logged,
    // captured and returned; the caller's document is unaffected.
    static std::expected<void, SessionFileError> saveEditState(
        const EditState& state, const std::filesystem::path& folder);

private:
    Analytics* m_analytics = nullptr;
};
