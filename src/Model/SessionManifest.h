// Reading "session.json", the manifest the recording engine writes into every
// session folder. Unlike "edits.json" the manifest is read key by key with a
// fallback for every value: apart from bytes that are not JSON or whose top
// level is not an object, no content makes reading fail. A value of another
// JSON type than expected counts as absent (a boolean is never a number, and a
// non-finite number never occurs because the parser rejects overflow).
//
// Pure functions on the parsed document; the session loader does the file IO.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Model/CameraPiPCorner.h"
#include "Model/CameraStyling.h"
#include "Model/EditState.h"
#include "Model/Expected.h"
#include "Model/Geometry.h"
#include "Model/ScreenStyling.h"
#include "Model/SessionInfo.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineKeystrokeEvent.h"

struct SessionManifestError {
    enum class Kind { invalidJson, notAnObject };
    Kind kind;
    std::string detail;

    static constexpr std::string_view typeName = "SessionManifestError";
    std::string debugDescription() const;
    std::string message() const;
};

namespace SessionManifest {
// The manifest's top-level object. invalidJson for bytes that do not parse,
// notAnObject for valid JSON with another top level (e.g. an array).
Expected<Json, SessionManifestError> parse(std::string_view bytes);

// A manifest read in one pass: the recorded event lists are turned into
// records while the bytes are parsed, without a document tree for them (a
// one-hour recording holds hundreds of thousands of events); the rest of the
// top-level object is kept as a tree. The lists equal what the parse*Events
// functions below give for the same bytes, up to the fresh ids.
struct Contents {
    Json object = Json::object(); // the top level without the three event arrays
    std::vector<TimelineCursorEvent> cursorEvents;
    std::vector<TimelineKeystrokeEvent> keystrokeEvents;
    std::vector<TimelineCameraPiPEvent> cameraPiPEvents;
};
Expected<Contents, SessionManifestError> read(std::string_view bytes);

// The recorded sources: enabled flags, stem sizes, bubble corner.
struct Sources {
    bool hasScreen = false;
    bool hasSystemAudio = false;
    bool hasMic = false;
    bool hasCamera = false;
    Size screenSize { 1920, 1080 };
    Size cameraSize { 1920, 1080 };
    CameraPiPCorner cameraPiPCorner = CameraPiPCorner::bottomRight;
    friend bool operator==(const Sources&, const Sources&) = default;
};
Sources readSources(const Json& manifest);
// "duration_seconds", or 0.
double readDuration(const Json& manifest);

// The recorded event lists in source time, in array order. Every cursor and
// camera record gets a fresh id; a keystroke keeps its stored id when it is a
// valid UUID. An array holding anything but objects counts as absent (empty).
std::vector<TimelineCursorEvent> parseCursorEvents(const Json& manifest);
std::vector<TimelineKeystrokeEvent> parseKeystrokeEvents(const Json& manifest);
std::vector<TimelineCameraPiPEvent> parseCameraPiPEvents(const Json& manifest);

// Drops the clicks that started drags of the camera bubble: clicks from 0.2 s
// before to 0.1 s after each run of bubble samples spaced at most 0.3 s apart.
std::vector<TimelineCursorEvent> removeCameraDragClicks(
    std::vector<TimelineCursorEvent> cursorEvents, const std::vector<TimelineCameraPiPEvent>& cameraEvents);
// Reduces the bubble samples to one move per drag, resting in between.
std::vector<TimelineCameraPiPEvent> simplifyCameraPiPEvents(const std::vector<TimelineCameraPiPEvent>& events);

// The stylings recorded under "screen_styling" / `key` (snake-case keys,
// colours as {"r", "g", "b"}); the default-made styling when absent.
ScreenStyling parseScreenStyling(const Json& manifest);
CameraStyling parseCameraStyling(const Json& manifest, std::string_view key = "camera_styling");

// The session as the loader assembles it from the manifest and the edit
// document: recorded events with bubble-drag clicks removed and bubble samples
// simplified, the recorded stylings unless the edit document has its own, and
// the document's camera overrides (with fresh ids) in place of the recorded
// keyframes when it has any. `cameraMaskFileExists` is whether
// "camera_mask.mov" is in the folder; it counts only with an enabled camera.
SessionInfo sessionInfo(
    Contents manifest, const std::filesystem::path& folder, EditState editState, bool cameraMaskFileExists);
} // namespace SessionManifest
