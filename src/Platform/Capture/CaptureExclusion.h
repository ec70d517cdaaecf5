// Marks a window of the application as left out of every screen capture: the
// camera bubble and the panels that mark a recording on screen. A display or
// area capture paints such a window out of its pictures and shows what lies
// beneath; every other window, the application's own included, is recorded
// like any other.
#pragma once

class QWindow;

namespace CaptureExclusion {

// Sets the mark on the window's native window, creating the native window
// when it has none yet. Call it before the window is first shown: a capture
// decides whether a window is left out when the window is mapped. Main
// thread; does nothing off X11.
void excludeFromCapture(QWindow* window);

} // namespace CaptureExclusion
