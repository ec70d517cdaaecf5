// What one recording captures (a display, a window, or an area of a display),
// and the re-basing of recorded cursor events onto the captured picture.
//
// Recorded positions live in the recorded space: points, origin at the
// top-left corner of the first display (the primary), y growing downward. The
// capture layer reports the X root window's space; recordedSpaceRect() moves a
// rectangle from one to the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QRectF>

#include "Model/CursorEvent.h"
#include "Platform/Capture/CaptureTypes.h"
#include "Recording/Trackers/WindowFrameTracker.h"

class CaptureMode {
public:
    enum class Kind { fullScreen, window, area };

    static CaptureMode fullScreen(DisplayInfo display);
    static CaptureMode window(WindowInfo window);
    // `rect` in root-space points, within the display.
    static CaptureMode area(DisplayInfo display, QRectF rect);

    Kind kind() const;
    // The display of a fullScreen or area mode; null for a window mode.
    const DisplayInfo* display() const;
    // The window of a window mode; null otherwise.
    const WindowInfo* window() const;
    // The rectangle of an area mode; an empty one otherwise.
    QRectF rect() const;

    // Equal when the same case and the same display id (fullScreen), window id
    // (window), or display id and exactly the same rectangle (area); nothing
    // else of the display or window counts.
    friend bool operator==(const CaptureMode& a, const CaptureMode& b);

private:
    struct FullScreen {
        DisplayInfo display;
    };
    struct Window {
        WindowInfo window;
    };
    struct Area {
        DisplayInfo display;
        QRectF rect;
    };
    explicit CaptureMode(std::variant<FullScreen, Window, Area> value)
        : m_value(std::move(value))
    {
    }
    std::variant<FullScreen, Window, Area> m_value;
};

// The name of the mode in usage events: "full_screen", "window" or "area"; no
// mode at all is "full_screen".
std::string captureModeEventName(const std::optional<CaptureMode>& mode);

// Each event's position as an offset from the window's top-left corner at the
// event's time (the last sample at or before it, else the first), at the
// window's size of the first sample: offsets shrink while the window is larger
// than it was, never grow. Events outside the window are dropped; no samples,
// or a first sample under 1 point wide or high, gives no events.
std::vector<CursorEvent> remapCursorEventsToWindow(
    const std::vector<CursorEvent>& events, const std::vector<WindowFrameSample>& frames);

// Each event's position as an offset from the rectangle's origin (origin and
// size truncated to whole points); events outside it are dropped. A rectangle
// that is not finite or does not fit 64-bit integers gives no events.
std::vector<CursorEvent> remapCursorEventsToArea(const std::vector<CursorEvent>& events, const QRectF& rect);

// A root-space rectangle in the recorded space of these displays (the first
// one holds the origin; without displays the spaces are the same).
QRectF recordedSpaceRect(const QRectF& rootRect, const std::vector<DisplayInfo>& displays);

// Seconds rounded to the nearest millisecond, halves away from zero.
double roundedToMillisecond(double seconds);
// A coordinate as a whole number of points, truncated toward zero (0 for NaN,
// saturated at the ends of the 64-bit range).
int64_t truncatedToWholePoint(double value);
