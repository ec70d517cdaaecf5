// A keystroke with an identity. The axis is the list's: a session's recorded
// keystrokes are in source time, converted lists in timeline time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Model/Uuid.h"

struct TimelineKeystrokeEvent {
    Uuid id;
    double time = 0;
    std::uint16_t keyCode = 0;
    std::string keyType;
    std::string displayString;
    std::optional<std::string> modifiers;
    double velocity = 0.5;
    bool enabled = true;
    friend bool operator==(const TimelineKeystrokeEvent&, const TimelineKeystrokeEvent&) = default;
};
