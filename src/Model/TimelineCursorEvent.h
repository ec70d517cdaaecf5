// A recorded cursor event with an identity. The axis is the list's: a session's
// recorded events are in source time, converted lists in timeline time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Model/Uuid.h"

struct TimelineCursorEvent {
    Uuid id;
    std::string type; // "move" or "click"
    double time = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::optional<std::string> button;
    std::optional<std::string> cursorType;
    bool enabled = true;
    friend bool operator==(const TimelineCursorEvent&, const TimelineCursorEvent&) = default;
};
