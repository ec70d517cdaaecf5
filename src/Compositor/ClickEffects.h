// Time-based queries that turn cursor events and zoom ranges into what one
// frame shows: the cursor's position and shape, the squeeze of a click, the
// recent clicks, click clusters, how far a zoom is faded in and where it looks,
// and the zoom ranges generated from the clicks of a session.
//
// Pure functions of their arguments; any thread. The per-frame queries expect
// time-sorted lists (a snapshot's moveEvents and clickEvents are) and find
// their start by bisection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Model/Geometry.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineZoomRange.h"
#include "Model/ZoomRange.h"

namespace ClickEffects {

// A group of clicks close to each other, in normalised cursor-space units.
struct ClickCluster {
    Point centroid; // always (sumX / count, sumY / count)
    double timeStart = 0;
    double timeEnd = 0;
    double sumX = 0;
    double sumY = 0;
    int count = 0;
    friend bool operator==(const ClickCluster&, const ClickCluster&) = default;
};

// What the zoom of a frame is. An inactive state has progress 0 and no centre,
// scale or pan duration. A click-driven zoom has no scale (the compositor
// uses the snapshot's maxZoomScale) and no pan duration.
struct ZoomState {
    bool isActive = false;
    double progress = 0; // 0...1 after easing
    std::optional<Point> center; // normalised
    std::optional<double> scale;
    std::optional<double> panDuration;
    friend bool operator==(const ZoomState&, const ZoomState&) = default;
};

struct CursorSample {
    Point position; // cursor space, fractional
    std::optional<std::string> cursorType;
};

// Index of the first event with time >= t (the count when none).
std::size_t firstIndexAtOrAfter(double t, const std::vector<TimelineCursorEvent>& events);
// Index of the first event with time > t (the count when none).
std::size_t firstIndexAfter(double t, const std::vector<TimelineCursorEvent>& events);

// The cursor at t, linearly interpolated between the move events around it,
// with the type of the earlier one ("arrow" when it has none); held at the
// first and last events; (0, 0) without a type for no events.
CursorSample interpolatedCursor(double t, const std::vector<TimelineCursorEvent>& moveEvents);

// The cursor's scale factor at t: it shrinks to 0.8 over 0.08 s after a click
// and grows back to 1.0 by 0.2 s after it.
double clickPressScale(double t, const std::vector<TimelineCursorEvent>& clickEvents);

// The enabled clicks with from <= time <= to, in list order.
std::vector<TimelineCursorEvent> clicks(const std::vector<TimelineCursorEvent>& events, double from, double to);

// Greedy clustering in list order: a click joins the open cluster when it lies
// within `threshold` of its running centroid, otherwise it starts a new one.
std::vector<ClickCluster> clusterClicks(
    const std::vector<TimelineCursorEvent>& events, double width, double height, double threshold);

// The centroid of the first cluster that contains t, else of the first of the
// clusters nearest to t in time; none for no clusters.
std::optional<Point> nearestClusterCentroid(const std::vector<ClickCluster>& clusters, double t);

// The zoom at t when there are no zoom ranges: every click zooms in over the
// second before it, holds for 0.8 s and zooms out over the next second.
ZoomState clickZoomState(double t, const std::vector<TimelineCursorEvent>& clickEvents, double width, double height);

// The zoom at t from the enabled zoom ranges: the one furthest faded in wins
// (the first of equals); its target, else the clicks nearest in time, give the
// centre.
ZoomState rangeZoomState(double t, const std::vector<TimelineZoomRange>& zoomRanges,
    const std::vector<TimelineCursorEvent>& clickEvents, double width, double height);

// Zoom ranges around the session's clicks: each enabled click at c (at most
// 1 s before the end) gives [c - 0.3, c + 1.5] within [0, duration]; windows
// less than 2 s apart merge. New ids every call. Times are those of the events.
std::vector<ZoomRange> autoZoomRanges(
    const std::vector<TimelineCursorEvent>& events, std::optional<double> duration, double scale);

} // namespace ClickEffects
