// Whether the X display that DISPLAY names can be reached, asked before
// anything is made that cannot run without one: Qt's X11 platform ends the
// process with a signal when it finds no display, so a program asks here
// first and says so in its own words.
#pragma once

#include <expected>

#include "Platform/Capture/CaptureTypes.h"

namespace DisplayServer {

// Connects to the display and disconnects at once. The error is
// CaptureError::Kind::NoDisplayServer, its detail naming the display (or
// saying that none is set). Blocks for one connection attempt; any thread.
std::expected<void, CaptureError> reach();

} // namespace DisplayServer
