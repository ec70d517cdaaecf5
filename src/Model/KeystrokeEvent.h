// One recorded key press, as the keystroke tracker makes it; the editable list
// of "edits.json" holds the same records. Identified by `id`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Model/JsonSupport.h"
#include "Model/Uuid.h"

struct TimelineKeystrokeEvent;

struct KeystrokeEvent {
    Uuid id = Uuid::random();
    double sourceTime = 0; // seconds from the start of the recording to the key-down
    std::uint16_t keyCode = 0;
    std::string keyType; // "enter", "space", "delete" or "key"
    std::string displayString; // e.g. "Cmd+Shift+K"
    std::optional<std::string> modifiers; // e.g. "ctrl+shift"; unset without modifiers
    double velocity = 0.5; // 0.1...1.0
    bool enabled = true;

    friend bool operator==(const KeystrokeEvent&, const KeystrokeEvent&) = default;
};

// The value form ("edits.json"): every field under its own name, "modifiers"
// only when set; every key but "modifiers" is required when reading.
void to_json(Json& json, const KeystrokeEvent& event);
void from_json(const Json& json, KeystrokeEvent& event);

// The entry of "keystroke_events" in "session.json": "t" in place of
// "sourceTime" and no "enabled". (The session loader reads this form leniently.)
Json keystrokeManifestEntry(const KeystrokeEvent& event);

// The editable records of a session's recorded keystrokes (source time), every
// one shown: what the document holds before the user has edited the list.
std::vector<KeystrokeEvent> keystrokeEventsFromRecorded(const std::vector<TimelineKeystrokeEvent>& recorded);
