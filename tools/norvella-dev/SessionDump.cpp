// norvella-dev session-dump <folder>: loads a session folder as the editor does
// and prints what it found as one JSON object: the session fields, the edit
// document as it would be saved, the track rows, the timeline lists (timeline
// time) and whether the edit document had to be replaced by the default one.
#include <cstdio>
#include <iostream>

#include "DevCommand.h"
#include "Model/EditStateEncoding.h"
#include "Model/GeometryJson.h"
#include "Platform/Media/MediaAsset.h"
#include "Timeline/SessionLoader.h"

namespace {
// Gives the file name of a track's stem inside the session folder, which sessionDump() uses to try
// opening it. A new track needs its case here. The return after the switch covers a value that
// matches no case.
const char* stemFile(TrackID track)
{
    switch (track) {
    case TrackID::screen:
        return "screen.mov";
    case TrackID::systemAudio:
        return "system_audio.m4a";
    case TrackID::mic:
        return "mic.m4a";
    case TrackID::camera:
        return "camera.mov";
    }
    return "";
}

// A missing value becomes null instead of leaving the key out, so each entry keeps the same keys,
// and null stays distinct from an empty string.
Json optionalString(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Serves both the session's own cursor events and those mapped to the timeline, so the two lists
// have the same keys and can be compared entry by entry.
Json cursorJson(const TimelineCursorEvent& e)
{
    // The JSON library turns a braced list into an object only if each entry is a pair that starts
    // with a string. One entry of another shape would make the whole value an array.
    return { { "id", e.id.toString() }, { "type", e.type }, { "time", e.time }, { "x", e.x }, { "y", e.y },
        { "button", optionalString(e.button) }, { "cursorType", optionalString(e.cursorType) },
        { "enabled", e.enabled } };
}

// Used for the recorded keystrokes as well as the timeline's; a key added here shows up in both
// lists.
Json keystrokeJson(const TimelineKeystrokeEvent& e)
{
    return { { "id", e.id.toString() }, { "time", e.time }, { "keyCode", e.keyCode }, { "keyType", e.keyType },
        { "displayString", e.displayString }, { "modifiers", optionalString(e.modifiers) }, { "velocity", e.velocity },
        { "enabled", e.enabled } };
}

// An event without a curve gives null, so a reader can tell "none stored" from a curve that was
// chosen.
Json curveJson(const std::optional<EasingCurve>& curve)
{
    return curve ? JsonWrite::value(*curve) : Json(nullptr);
}

// Like the cursor and keystroke writers, shared by the top-level list and the one under
// "timeline".
Json cameraJson(const TimelineCameraPiPEvent& e)
{
    return { { "id", e.id.toString() }, { "time", e.time }, { "x", e.x }, { "y", e.y },
        { "outCurve", curveJson(e.outCurve) } };
}

// Converts the items in their order. It starts from an explicit array because a default Json is
// null: an empty vector has to print as [].
template <class T, class F> Json list(const std::vector<T>& items, F&& toJson)
{
    Json array = Json::array();
    for (const T& item : items)
        array.push_back(toJson(item));
    return array;
}

// Builds the "timeline" object by passing each list through the edit state's own mapping function,
// so no time is calculated here. Most lists come from the edit state, but cursor and camera events
// come from the session info.
Json timelineLists(const SessionInfo& info)
{
    const EditState& s = info.editState;
    Json lists = Json::object();
    // A list the edit state does not hold is treated as empty, so absent and empty both print as
    // []. The "editState" part of the output is the place to look for the difference.
    lists["zoomRanges"]
        = list(s.timelineZoomRanges(s.zoomRanges.value_or(std::vector<ZoomRange> {})), [](const TimelineZoomRange& r) {
              return Json { { "id", r.id.toString() }, { "start", r.start }, { "end", r.end }, { "scale", r.scale },
                  { "enabled", r.enabled }, { "fadeInCurve", curveJson(r.fadeInCurve) },
                  { "fadeOutCurve", curveJson(r.fadeOutCurve) }, { "fadeInDuration", r.fadeInDuration },
                  { "fadeOutDuration", r.fadeOutDuration }, { "panDuration", r.panDuration },
                  { "targetOffset", r.targetOffset ? GeometryJson::point(*r.targetOffset) : Json(nullptr) } };
          });
    lists["speedRanges"] = list(
        s.timelineSpeedRanges(s.speedRanges.value_or(std::vector<SpeedRange> {})), [](const TimelineSpeedRange& r) {
            return Json { { "id", r.id.toString() }, { "start", r.start }, { "end", r.end }, { "speed", r.speed },
                { "enabled", r.enabled } };
        });
    // An object keyed by track instead of an array. A track without an entry in the edit state has
    // no key, and with no keyframes stored at all this prints as {}.
    Json volumes = Json::object();
    if (s.volumeKeyframes)
        for (const auto& [track, keyframes] : *s.volumeKeyframes)
            volumes[std::string(rawValue(track))]
                = list(s.timelineVolumeKeyframes(keyframes), [](const TimelineVolumeKeyframe& k) {
                      return Json { { "id", k.id.toString() }, { "time", k.time },
                          { "volume", JsonWrite::number(k.volume) }, { "outCurve", curveJson(k.outCurve) } };
                  });
    lists["volumeKeyframes"] = volumes;
    // These are the edit state's keystrokes, while the top-level "keystrokeEvents" come from the
    // session info, so the two lists may differ in more than their times.
    lists["keystrokeEvents"]
        = list(s.timelineKeystrokeEvents(s.keystrokeEvents.value_or(std::vector<KeystrokeEvent> {})), keystrokeJson);
    lists["cursorEvents"] = list(s.timelineCursorEvents(info.cursorEvents), cursorJson);
    lists["cameraPiPEvents"] = list(s.timelineCameraPiPEvents(info.cameraPiPEvents), cameraJson);
    lists["annotations"] = list(
        s.timelineAnnotations(s.annotations.value_or(std::vector<Annotation> {})), [](const TimelineAnnotation& a) {
            return Json { { "id", a.id.toString() }, { "shape", JsonWrite::value(a.shape) }, { "start", a.start },
                { "end", a.end }, { "strokeWidth", a.strokeWidth }, { "color", JsonWrite::value(a.color) },
                { "text", optionalString(a.text) }, { "fontSize", a.fontSize }, { "fontFamily", a.fontFamily },
                { "backgroundColor", a.backgroundColor ? JsonWrite::value(*a.backgroundColor) : Json(nullptr) },
                { "textAlignment", JsonWrite::value(a.textAlignment) },
                { "verticalAlignment", JsonWrite::value(a.verticalAlignment) },
                { "textCornerRadius", a.textCornerRadius }, { "blurFill", a.blurFill } };
        });
    lists["subtitles"]
        = list(s.timelineSubtitles(s.subtitles.value_or(std::vector<Subtitle> {})), [](const TimelineSubtitle& t) {
              // Stays null for a subtitle without word timings; a word list that is present but
              // empty prints as [].
              Json words = nullptr;
              if (t.words)
                  words = list(*t.words, [](const TimelineSubtitleWord& w) {
                      return Json { { "text", w.text }, { "start", w.start }, { "end", w.end } };
                  });
              return Json { { "id", t.id.toString() }, { "start", t.start }, { "end", t.end }, { "text", t.text },
                  { "fontSize", t.fontSize }, { "fontFamily", t.fontFamily },
                  { "textColor", JsonWrite::value(t.textColor) },
                  { "backgroundColor", JsonWrite::value(t.backgroundColor) },
                  { "position", JsonWrite::value(t.position) }, { "verticalPosition", t.verticalPosition },
                  { "words", words }, { "highlightEnabled", t.highlightEnabled },
                  { "highlightColor", JsonWrite::value(t.highlightColor) } };
          });
    return lists;
}

// Returns 2 for a wrong argument count and 1 when the session cannot be loaded or its edit state
// cannot be encoded. The JSON is printed in one go at the end, so in these cases stdout stays
// empty and only stderr has a message.
int sessionDump(const QStringList& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: norvella-dev session-dump <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = args[0].toStdString();
    const auto result = SessionLoader().loadSession(folder);
    if (!result) {
        std::fprintf(stderr, "session-dump: no readable session.json in %s\n", folder.c_str());
        return 1;
    }
    const SessionInfo& info = result->sessionInfo;
    // Encoded ahead of the output object, so that a failure ends the run before anything is
    // printed.
    const auto editState = encodeEditState(info.editState);
    if (!editState) {
        std::fprintf(stderr, "session-dump: %s\n", editState.error().message().c_str());
        return 1;
    }

    Json out = Json::object();
    out["folder"] = info.folderURL.string();
    out["duration"] = info.duration;
    out["hasScreen"] = info.hasScreen;
    out["hasSystemAudio"] = info.hasSystemAudio;
    out["hasMic"] = info.hasMic;
    out["hasCamera"] = info.hasCamera;
    out["hasCameraMask"] = info.hasCameraMask;
    out["screenSize"] = GeometryJson::size(info.screenSize);
    out["cameraSize"] = GeometryJson::size(info.cameraSize);
    out["cameraPiPCorner"] = JsonWrite::value(info.cameraPiPCorner);
    // The lists from here to "cameraPiPEvents" are written as loaded, without the timeline mapping
    // that timelineLists() applies.
    out["cursorEvents"] = list(info.cursorEvents.items(), cursorJson);
    out["keystrokeEvents"] = list(info.keystrokeEvents, keystrokeJson);
    out["cameraPiPEvents"] = list(info.cameraPiPEvents, cameraJson);
    out["styling"] = JsonWrite::value(info.styling);
    out["cameraStyling"] = JsonWrite::value(info.cameraStyling);
    // The encoder returns text; parsing it again nests the edit state as an object instead of one
    // long escaped string.
    out["editState"] = Json::parse(*editState);
    // Each track is taken by value, because the check below changes it for the output only and the
    // loaded result is const.
    out["tracks"] = list(result->tracks, [&](TrackState t) {
        // A stem that is there but cannot be opened is unusable, as the
        // editor shows it: a dimmed row that says why.
        if (t.exists) {
            const std::filesystem::path stem = info.folderURL / stemFile(t.id);
            // The asset is opened just for this test and released when the if statement ends. With
            // a damaged "mic.m4a", the mic row prints "exists": false and the reason “mic.m4a”
            // can’t be opened.
            if (auto asset = MediaAsset::open(stem.string()); !asset) {
                t.exists = false;
                t.unavailableReason = "\u201C" + stem.filename().string() + "\u201D can\u2019t be opened";
            }
        }
        Json track { { "id", std::string(rawValue(t.id)) }, { "name", t.name },
            { "type", t.type == TrackState::TrackType::video ? "video" : "audio" }, { "isMuted", t.isMuted },
            { "exists", t.exists }, { "volume", JsonWrite::number(t.volume) } };
        // Unlike the null values elsewhere, this key is left out when there is no reason, so a
        // reader has to test for its presence.
        if (!t.unavailableReason.empty())
            track["unavailableReason"] = t.unavailableReason;
        return track;
    });
    out["timeline"] = timelineLists(info);
    out["editStateRecoveryFailed"] = result->editStateRecoveryFailed;
    // Strings may hold bytes that are not valid UTF-8, for instance from a folder name. The
    // replace handler prints a substitute character for them, where the default one would throw.
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    // A stem that cannot be opened does not change the status; it shows only in its row under
    // "tracks".
    return 0;
}
} // namespace

NORVELLA_DEV_COMMAND("session-dump", "<folder>  load a session folder and print it as JSON", sessionDump);
