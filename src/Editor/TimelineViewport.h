// The visible window of the timeline and the one rule that turns its times
// into horizontal positions and back. Every view that places something in
// time (ruler, playhead, strips, lanes, trim box, overview bar) maps through
// these functions, so they all agree to the point.
#pragma once

class TimelinePlayer;

struct TimelineViewport {
    double visibleStart = 0; // timeline seconds at the lane area's leading edge
    double visibleDuration = 0; // seconds shown across the lane area
    double totalDuration = 0; // the whole timeline
    double zoomLevel = 1; // 1 shows the whole timeline

    // The window the player shows now.
    static TimelineViewport of(const TimelinePlayer& player);

    // x of time `t` in a view whose width `width` spans exactly the lane
    // area; 0 for every time while the window is empty. Not clamped.
    double xForTime(double t, double width) const
    {
        return visibleDuration > 0 ? (t - visibleStart) / visibleDuration * width : 0;
    }
    // The time under `x` in such a view; visibleStart in a view of no width.
    double timeForX(double x, double width) const
    {
        return width > 0 ? visibleStart + x / width * visibleDuration : visibleStart;
    }
    // `dx` points as seconds.
    double secondsForDistance(double dx, double width) const { return width > 0 ? dx / width * visibleDuration : 0; }
    // `t` limited to the timeline: min(t, total), then max(…, 0).
    double clampedTime(double t) const
    {
        const double upper = t > totalDuration ? totalDuration : t;
        return upper < 0 ? 0 : upper;
    }

    // For views that span the whole track area (playhead, trim box): the
    // lanes' time axis is the ruler's, from `leftOffset` to the row padding
    // before the trailing edge, so `width` − leftOffset − 8 wide. (Mapping over
    // width − leftOffset would miss the lanes' time by up to 8 pt.)
    static double laneSpan(double width, double leftOffset) { return width - leftOffset - trailingPadding; }
    double xForTime(double t, double width, double leftOffset) const
    {
        return visibleDuration > 0 ? leftOffset + laneSpan(width, leftOffset) * (t - visibleStart) / visibleDuration
                                   : leftOffset;
    }
    static constexpr double trailingPadding = 8;

    friend bool operator==(const TimelineViewport&, const TimelineViewport&) = default;
};

// Shared geometry of the track area: 8 pt of padding, a 172-pt header column
// and 8 pt of spacing put the time axis 188 pt from the leading edge and end
// it 8 pt before the trailing edge.
namespace TimelineGeometry {
inline constexpr double headerWidth = 172;
inline constexpr double padding = 8;
inline constexpr double laneOffset = padding + headerWidth + padding; // 188
inline constexpr double laneInset = laneOffset + padding; // 196: width − this is the lane span
inline constexpr int stripHeight = 40;
inline constexpr int stripPadding = 4;
inline constexpr int laneBodyHeight = 24;
inline constexpr int laneBodyPadding = 4;

inline double laneWidth(double areaWidth)
{
    return areaWidth - laneInset;
}
} // namespace TimelineGeometry
