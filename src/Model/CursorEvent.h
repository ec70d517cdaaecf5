// One recorded cursor sample or click, as the cursor tracker makes it and
// "session.json" stores it. Times are seconds since the tracker started
// (rounded to the millisecond); positions are whole points in the global space
// whose origin is the top-left of the first screen, y growing downward.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Model/JsonSupport.h"

struct CursorEvent {
    std::string type; // "move" or "click"
    double t = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::optional<std::string> button; // clicks only: "left", "right" or "other"
    std::optional<std::string> cursorType; // a known cursor type name or "custom"

    friend bool operator==(const CursorEvent&, const CursorEvent&) = default;
};

// {"type", "t", "x", "y"} required, "button" and "cursorType" only when set.
// This is also the entry of "cursor_events" in "session.json".
void to_json(Json& json, const CursorEvent& event);
void from_json(const Json& json, CursorEvent& event);
