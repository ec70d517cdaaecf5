/*
 * Converts the items of an edit document between their structs and Json values, with one
 * to_json/from_json pair per type. Writing starts from a fresh object and fills it key by key;
 * reading first takes the value as an object and then fills the caller's struct in place, field by
 * field. The two halves of a pair share only their key strings, which the writers in
 * EditStateEncoding.cpp spell out once more, so a key has to change in all of these places
 * together. No reader here compares one field with another: a range whose sourceEnd lies before
 * its sourceStart is read as it stands.
 */
#include "Model/CameraPiPEvent.h"
#include "Model/ExpandedLanes.h"
#include "Model/GeometryJson.h"
#include "Model/SpeedRange.h"
#include "Model/TimeRegion.h"
#include "Model/TrackToggles.h"
#include "Model/VolumeKeyframe.h"
#include "Model/ZoomRange.h"

void to_json(Json& json, const TimeRegion& region)
{
    json = Json::object();
    json["id"] = region.id.toString();
    json["sourceStart"] = JsonWrite::number(region.sourceStart);
    json["sourceEnd"] = JsonWrite::number(region.sourceEnd);
}

// The fields are assigned one after another, so if a later one throws, `region` keeps those
// already read; callers should drop the struct after an error.
void from_json(const Json& json, TimeRegion& region)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", region.id);
    JsonRead::required(object, "sourceStart", region.sourceStart);
    JsonRead::required(object, "sourceEnd", region.sourceEnd);
}

void to_json(Json& json, const ZoomRange& range)
{
    json = Json::object();
    json["id"] = range.id.toString();
    json["sourceStart"] = JsonWrite::number(range.sourceStart);
    json["sourceEnd"] = JsonWrite::number(range.sourceEnd);
    json["scale"] = JsonWrite::number(range.scale);
    json["enabled"] = range.enabled;
    JsonWrite::optional(json, "fadeInCurve", range.fadeInCurve);
    JsonWrite::optional(json, "fadeOutCurve", range.fadeOutCurve);
    JsonWrite::optional(json, "fadeInDuration", range.fadeInDuration);
    JsonWrite::optional(json, "fadeOutDuration", range.fadeOutDuration);
    JsonWrite::optional(json, "panDuration", range.panDuration);
    // An unset offset leaves the key out altogether, and from_json() turns the missing key back
    // into an unset offset.
    if (range.targetOffset)
        json["targetOffset"] = GeometryJson::point(*range.targetOffset);
}

void from_json(const Json& json, ZoomRange& range)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", range.id);
    JsonRead::required(object, "sourceStart", range.sourceStart);
    JsonRead::required(object, "sourceEnd", range.sourceEnd);
    JsonRead::required(object, "scale", range.scale);
    JsonRead::required(object, "enabled", range.enabled);
    JsonRead::optional(object, "fadeInCurve", range.fadeInCurve);
    JsonRead::optional(object, "fadeOutCurve", range.fadeOutCurve);
    JsonRead::optional(object, "fadeInDuration", range.fadeInDuration);
    JsonRead::optional(object, "fadeOutDuration", range.fadeOutDuration);
    JsonRead::optional(object, "panDuration", range.panDuration);
    // Cleared first because `range` may already hold an offset: without this, reading an object
    // that lacks the key would keep the old one.
    range.targetOffset.reset();
    if (const Json* offset = JsonRead::member(object, "targetOffset")) {
        try {
            range.targetOffset = GeometryJson::readPoint(*offset);
        } catch (const JsonDecodeError& error) {
            // Rethrown with the key added, so that the error tells which field held the bad point
            // and not just that some point was bad.
            throw error.within("targetOffset");
        }
    }
}

void to_json(Json& json, const SpeedRange& range)
{
    json = Json::object();
    json["id"] = range.id.toString();
    json["sourceStart"] = JsonWrite::number(range.sourceStart);
    json["sourceEnd"] = JsonWrite::number(range.sourceEnd);
    json["speed"] = JsonWrite::number(range.speed);
    json["enabled"] = range.enabled;
}

void from_json(const Json& json, SpeedRange& range)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", range.id);
    JsonRead::required(object, "sourceStart", range.sourceStart);
    JsonRead::required(object, "sourceEnd", range.sourceEnd);
    JsonRead::required(object, "speed", range.speed);
    JsonRead::required(object, "enabled", range.enabled);
}

void to_json(Json& json, const VolumeKeyframe& keyframe)
{
    json = Json::object();
    json["id"] = keyframe.id.toString();
    json["t"] = JsonWrite::number(keyframe.t);
    json["volume"] = JsonWrite::number(keyframe.volume);
    JsonWrite::optional(json, "outCurve", keyframe.outCurve);
}

void from_json(const Json& json, VolumeKeyframe& keyframe)
{
    const Json& object = JsonRead::object(json);
    const auto id = JsonRead::optional<Uuid>(object, "id");
    // A keyframe without an id is accepted and given a fresh one. Reading the same id-less text
    // twice therefore gives keyframes with different ids, which stay fixed only once the document
    // has been written back, since to_json() always writes the id.
    keyframe.id = id ? *id : Uuid::random();
    JsonRead::required(object, "t", keyframe.t);
    JsonRead::required(object, "volume", keyframe.volume);
    JsonRead::optional(object, "outCurve", keyframe.outCurve);
}

void to_json(Json& json, const CameraPiPEvent& event)
{
    json = Json::object();
    json["t"] = JsonWrite::number(event.t);
    json["x"] = JsonWrite::number(event.x);
    json["y"] = JsonWrite::number(event.y);
    JsonWrite::optional(json, "outCurve", event.outCurve);
}

// These events carry no id in the document; `t`, `x` and `y` must be present, and only the curve
// may be missing.
void from_json(const Json& json, CameraPiPEvent& event)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "t", event.t);
    JsonRead::required(object, "x", event.x);
    JsonRead::required(object, "y", event.y);
    JsonRead::optional(object, "outCurve", event.outCurve);
}

void to_json(Json& json, const TrackToggles& toggles)
{
    json = Json::object();
    json["mutedTrackIds"] = JsonWrite::value(toggles.mutedTrackIds);
}

void from_json(const Json& json, TrackToggles& toggles)
{
    JsonRead::required(JsonRead::object(json), "mutedTrackIds", toggles.mutedTrackIds);
}

void to_json(Json& json, const ExpandedLanes& lanes)
{
    json = Json::object();
    json["screen"] = lanes.screen;
    json["camera"] = lanes.camera;
    json["mic"] = lanes.mic;
    json["systemAudio"] = lanes.systemAudio;
}

// All four flags are required: an object that names only some of the lanes is an error, not a
// partial update.
void from_json(const Json& json, ExpandedLanes& lanes)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "screen", lanes.screen);
    JsonRead::required(object, "camera", lanes.camera);
    JsonRead::required(object, "mic", lanes.mic);
    JsonRead::required(object, "systemAudio", lanes.systemAudio);
}
