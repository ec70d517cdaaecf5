// Queries of the X window system shared by the capture services: displays
// (RandR monitors), the window list (EWMH, or the root's children without a
// window manager), window frames, which windows this process made and which
// windows are marked as left out of every screen capture.
// Private to Platform/Capture; every function runs on the connection's thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QRect>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Capture/X11Connection.h"

namespace X11WindowSystem {

// The monitors of the screen, primary first. Without RandR 1.5, one display
// covering the whole screen.
std::vector<DisplayInfo> displays(X11Connection& x);

// On-screen normal windows, front to back; `ownProcessId` marks this
// process's windows.
std::vector<WindowInfo> windows(X11Connection& x, int64_t ownProcessId);

// True when a window manager announces itself (_NET_SUPPORTING_WM_CHECK).
bool hasWindowManager(X11Connection& x);

// The child of the root that holds `window` (the window itself when it is a
// top-level window, the window manager's frame otherwise); none when the
// window no longer exists.
std::optional<xcb_window_t> topLevelAncestor(X11Connection& x, xcb_window_t window);

// The window's frame in root pixels: its area plus the window manager's frame
// extents (_NET_FRAME_EXTENTS). None when the window no longer exists.
std::optional<QRect> framePixels(X11Connection& x, xcb_window_t window);

// _NET_WM_PID, 0 when absent.
int64_t processId(X11Connection& x, xcb_window_t window);

// Whether a top-level window (a child of the root) or one of the windows it
// holds within two levels (a window manager's frame holds the client) was made
// by `ownProcessId`.
bool isOwnTopLevel(X11Connection& x, xcb_window_t topLevel, int64_t ownProcessId);

// The property (CARDINAL, 32 bits, value 1) that marks a window as left out of
// every screen capture (CaptureExclusion::excludeFromCapture() sets it). It
// is read from any process's windows: another instance's camera bubble is
// left out as well.
inline constexpr std::string_view kExcludedFromCaptureProperty = "_NORVELLA_EXCLUDED_FROM_CAPTURE";

// Whether a top-level window, or a window it holds within two levels (a window
// manager's frame holds the client), carries kExcludedFromCaptureProperty.
bool isExcludedFromCapture(X11Connection& x, xcb_window_t topLevel);

} // namespace X11WindowSystem
