// The one-hour recording the benchmarks open: about 200,000 cursor events
// (every 50th a click), 10,000 keystrokes and 50 camera-bubble drags.
#pragma once

#include <string>
#include <vector>

#include "Model/KeystrokeEvent.h"

namespace OneHourSession {
constexpr double duration = 3600;
constexpr int cursorEvents = 200'000;
constexpr int keystrokeCount = 10'000;

std::vector<KeystrokeEvent> keystrokes();
// "session.json" of the recording.
std::string manifest();
} // namespace OneHourSession
