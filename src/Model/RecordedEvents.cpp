/*
 * Maps cursor and keystroke events to and from JSON, and turns recorded keystrokes into the
 * editable kind. Keystrokes have two JSON forms: to_json and from_json use "sourceTime" and
 * "enabled", while the manifest entry has "t" and no "enabled". The key strings in a writer and
 * its reader must change together, since a renamed required key would no longer be found.
 */
#include "Model/CursorEvent.h"
#include "Model/KeystrokeEvent.h"
#include "Model/TimelineKeystrokeEvent.h"

void to_json(Json& json, const CursorEvent& event)
{
    // Starting from a fresh object drops whatever the target held before.
    json = Json::object();
    json["type"] = event.type;
    json["t"] = JsonWrite::number(event.t);
    json["x"] = event.x;
    json["y"] = event.y;
    JsonWrite::optional(json, "button", event.button);
    JsonWrite::optional(json, "cursorType", event.cursorType);
}

void from_json(const Json& json, CursorEvent& event)
{
    // Fields are filled one after another in the caller's event, so if a read throws, the earlier
    // ones have already been changed.
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "type", event.type);
    JsonRead::required(object, "t", event.t);
    JsonRead::required(object, "x", event.x);
    JsonRead::required(object, "y", event.y);
    JsonRead::optional(object, "button", event.button);
    JsonRead::optional(object, "cursorType", event.cursorType);
}

void to_json(Json& json, const KeystrokeEvent& event)
{
    json = Json::object();
    // The id is stored as text.
    json["id"] = event.id.toString();
    json["sourceTime"] = JsonWrite::number(event.sourceTime);
    json["keyCode"] = JsonWrite::value(event.keyCode);
    json["keyType"] = event.keyType;
    json["displayString"] = event.displayString;
    JsonWrite::optional(json, "modifiers", event.modifiers);
    json["velocity"] = JsonWrite::number(event.velocity);
    json["enabled"] = event.enabled;
}

void from_json(const Json& json, KeystrokeEvent& event)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", event.id);
    JsonRead::required(object, "sourceTime", event.sourceTime);
    JsonRead::required(object, "keyCode", event.keyCode);
    JsonRead::required(object, "keyType", event.keyType);
    JsonRead::required(object, "displayString", event.displayString);
    JsonRead::optional(object, "modifiers", event.modifiers);
    JsonRead::required(object, "velocity", event.velocity);
    JsonRead::required(object, "enabled", event.enabled);
}

Json keystrokeManifestEntry(const KeystrokeEvent& event)
{
    // These are the keys the manifest's keystroke reader looks for. from_json for KeystrokeEvent
    // cannot read this form, as it requires "sourceTime" and "enabled".
    Json json = Json::object();
    json["id"] = event.id.toString();
    json["t"] = JsonWrite::number(event.sourceTime);
    json["keyCode"] = JsonWrite::value(event.keyCode);
    json["keyType"] = event.keyType;
    json["displayString"] = event.displayString;
    json["velocity"] = JsonWrite::number(event.velocity);
    JsonWrite::optional(json, "modifiers", event.modifiers);
    return json;
}

std::vector<KeystrokeEvent> keystrokeEventsFromRecorded(const std::vector<TimelineKeystrokeEvent>& recorded)
{
    // The result has one event per recorded stroke, in the same order; an empty list gives an
    // empty one.
    std::vector<KeystrokeEvent> events;
    events.reserve(recorded.size());
    for (const TimelineKeystrokeEvent& stroke : recorded) {
        KeystrokeEvent event;
        // Keeping the recorded id lets an event be matched to the stroke it came from.
        event.id = stroke.id;
        event.sourceTime = stroke.time;
        event.keyCode = stroke.keyCode;
        event.keyType = stroke.keyType;
        event.displayString = stroke.displayString;
        event.modifiers = stroke.modifiers;
        event.velocity = stroke.velocity;
        // Set whatever the stroke's own flag says, so each converted keystroke starts switched on.
        event.enabled = true;
        // The move hands over the strings instead of copying them; the event is made anew on the
        // next pass.
        events.push_back(std::move(event));
    }
    return events;
}
