/*
 * Holds the choice of what to capture as one of three alternatives, a whole display, a window or
 * an area of a display, and moves recorded cursor events into the coordinates of a window or an
 * area. The three factories pick the alternative, kind() reports it, and the accessors answer with
 * null or an empty rectangle when it has no such part. The free functions below share no state:
 * both remaps leave their input alone, drop the events that fall outside and return the rest in
 * their original order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Recording/Trackers/CaptureMode.h"

CaptureMode CaptureMode::fullScreen(DisplayInfo display)
{
    return CaptureMode(FullScreen { std::move(display) });
}
CaptureMode CaptureMode::window(WindowInfo window)
{
    return CaptureMode(Window { std::move(window) });
}
CaptureMode CaptureMode::area(DisplayInfo display, QRectF rect)
{
    return CaptureMode(Area { std::move(display), rect });
}

CaptureMode::Kind CaptureMode::kind() const
{
    // The numbers are positions in the variant's list of alternatives, so reordering that list
    // means changing them too.
    switch (m_value.index()) {
    case 0:
        return Kind::fullScreen;
    case 1:
        return Kind::window;
    default:
        return Kind::area;
    }
}

// Null for a window. The pointer leads into this object, so it must not outlive the mode or be
// kept across an assignment to it.
const DisplayInfo* CaptureMode::display() const
{
    if (const auto* full = std::get_if<FullScreen>(&m_value))
        return &full->display;
    if (const auto* area = std::get_if<Area>(&m_value))
        return &area->display;
    return nullptr;
}

const WindowInfo* CaptureMode::window() const
{
    const auto* window = std::get_if<Window>(&m_value);
    return window ? &window->window : nullptr;
}

QRectF CaptureMode::rect() const
{
    const auto* area = std::get_if<Area>(&m_value);
    return area ? area->rect : QRectF();
}

// Displays and windows are the same when their ids are, whatever else about them has changed.
// Areas also compare their normalized rectangles, so one dragged from the bottom right equals the
// same one dragged from the top left.
bool operator==(const CaptureMode& a, const CaptureMode& b)
{
    if (a.m_value.index() != b.m_value.index())
        return false;
    // Both sides hold the same alternative from here on, which is why the pointers below can be
    // followed without a null check.
    switch (a.kind()) {
    case CaptureMode::Kind::fullScreen:
        return a.display()->id == b.display()->id;
    case CaptureMode::Kind::window:
        return a.window()->id == b.window()->id;
    case CaptureMode::Kind::area: {
        // Exact comparison: QRectF's own == forgives small differences.
        const QRectF r = a.rect().normalized();
        const QRectF s = b.rect().normalized();
        return a.display()->id == b.display()->id && r.x() == s.x() && r.y() == s.y() && r.width() == s.width()
            && r.height() == s.height();
    }
    }
    return false;
}

// No mode at all is named like a full screen.
std::string captureModeEventName(const std::optional<CaptureMode>& mode)
{
    if (!mode)
        return "full_screen";
    switch (mode->kind()) {
    case CaptureMode::Kind::fullScreen:
        return "full_screen";
    case CaptureMode::Kind::window:
        return "window";
    case CaptureMode::Kind::area:
        return "area";
    }
    return "full_screen";
}

double roundedToMillisecond(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

int64_t truncatedToWholePoint(double value)
{
    // A NaN would pass through the clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9.2e18; // inside the int64 range, beyond any screen
    return static_cast<int64_t>(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

namespace {
// Halves away from zero, as std::llround does.
int64_t roundedPoint(double value)
{
    return static_cast<int64_t>(std::llround(value));
}
} // namespace

// `frames` must be in ascending time order for the binary search; the events may come in any
// order.
std::vector<CursorEvent> remapCursorEventsToWindow(
    const std::vector<CursorEvent>& events, const std::vector<WindowFrameSample>& frames)
{
    std::vector<CursorEvent> result;
    if (frames.empty())
        return result;
    const double firstWidth = static_cast<double>(frames.front().width);
    const double firstHeight = static_cast<double>(frames.front().height);
    if (firstWidth < 1 || firstHeight < 1)
        return result;
    result.reserve(events.size());
    for (const CursorEvent& event : events) {
        // The last sample at or before the event; the first when none is.
        std::ptrdiff_t low = 0;
        std::ptrdiff_t high = static_cast<std::ptrdiff_t>(frames.size()) - 1;
        std::ptrdiff_t candidate = -1;
        while (low <= high) {
            const std::ptrdiff_t middle = (low + high) / 2;
            // A sample at exactly the event's time counts, and of several with that time the last
            // wins: samples at 0, 1, 1, 2 and an event at 1 give index 2.
            if (!(frames[static_cast<size_t>(middle)].t > event.t)) {
                candidate = middle;
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        const WindowFrameSample& frame = frames[static_cast<size_t>(std::max<std::ptrdiff_t>(candidate, 0))];
        const int64_t dx = event.x - frame.x;
        const int64_t dy = event.y - frame.y;
        // The left and top edges belong to the window, the right and bottom
        // ones do not; a sample without area keeps nothing (and so never
        // divides by zero below).
        if (dx < 0 || dx >= frame.width || dy < 0 || dy >= frame.height)
            continue;
        // One factor for both axes, never above 1: after a start at 1000 x 800, a window grown to
        // 2000 x 800 gives 0.5, so an offset of (500, 300) becomes (250, 150), while one shrunk to
        // 500 x 400 keeps its offsets.
        const double scale = std::min(
            { firstWidth / static_cast<double>(frame.width), firstHeight / static_cast<double>(frame.height), 1.0 });
        CursorEvent moved = event;
        moved.x = roundedPoint(scale * static_cast<double>(dx));
        moved.y = roundedPoint(scale * static_cast<double>(dy));
        result.push_back(std::move(moved));
    }
    return result;
}

// Shifts without scaling. Fractions are cut off first: x 10.6 and width 300.9 become 10 and 300,
// so an event at 309 is kept as 299 and one at 310 is dropped.
std::vector<CursorEvent> remapCursorEventsToArea(const std::vector<CursorEvent>& events, const QRectF& rect)
{
    std::vector<CursorEvent> result;
    const QRectF r = rect.normalized();
    // Checked before the casts below, which are undefined for values an int64 can't hold; such a
    // rectangle yields no events.
    constexpr double kLimit = 9.0e18;
    for (double value : { r.x(), r.y(), r.width(), r.height() }) {
        if (!std::isfinite(value) || std::abs(value) > kLimit)
            return result;
    }
    const int64_t originX = static_cast<int64_t>(std::trunc(r.x()));
    const int64_t originY = static_cast<int64_t>(std::trunc(r.y()));
    const int64_t width = static_cast<int64_t>(std::trunc(r.width()));
    const int64_t height = static_cast<int64_t>(std::trunc(r.height()));
    result.reserve(events.size());
    for (const CursorEvent& event : events) {
        const int64_t dx = event.x - originX;
        const int64_t dy = event.y - originY;
        if (dx < 0 || dx >= width || dy < 0 || dy >= height)
            continue;
        CursorEvent moved = event;
        moved.x = dx;
        moved.y = dy;
        result.push_back(std::move(moved));
    }
    return result;
}

// Makes the first display's top left corner the origin: with that display at (1920, 0), a
// rectangle at (2000, 50) moves to (80, 50), its size unchanged.
QRectF recordedSpaceRect(const QRectF& rootRect, const std::vector<DisplayInfo>& displays)
{
    if (displays.empty())
        return rootRect;
    return rootRect.translated(-displays.front().frame.topLeft());
}
