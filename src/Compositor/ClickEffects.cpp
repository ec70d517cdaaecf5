/*
 * Answers questions about one moment t from lists of events and zoom ranges, and separately
 * derives zoom ranges from a whole list of clicks. The time queries bisect to a start index and
 * walk forward only while events stay in their window, so they rely on lists sorted by time.
 * Clustering instead rescans the whole list on each call, because every cluster depends on the
 * clicks before it. Both zoom queries first work out a progress, give up when it is negligible,
 * and only then pay for that scan to find a centre. Nothing is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Compositor/ClickEffects.h"
#include "Model/EasedProgress.h"
#include "Model/Uuid.h"

namespace ClickEffects {
namespace {

bool isEnabledClick(const TimelineCursorEvent& event)
{
    return event.enabled && event.type == "click";
}

// Euclidean distance of normalised points (no overflow to guard against).
double distance(Point a, Point b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Ease-in-out cubic.
double easeInOutCubic(double p)
{
    // The halves meet at p = 0.5: 4 * 0.125 = 0.5 here, and 1 - 1 / 2 = 0.5 below.
    if (p < 0.5)
        return 4 * p * p * p;
    const double q = 2 - 2 * p;
    return 1 - q * q * q / 2;
}

// Calls visit(event) for each enabled click with from <= time <= to, in order,
// without building a list (the per-frame queries must not allocate).
template <class Visit>
void forEachClick(const std::vector<TimelineCursorEvent>& events, double from, double to, Visit&& visit)
{
    for (std::size_t i = firstIndexAtOrAfter(from, events); i < events.size() && events[i].time <= to; ++i)
        if (isEnabledClick(events[i]))
            visit(events[i]);
}

// Runs the greedy clustering and hands each finished cluster to visit(cluster)
// in order, so callers that only need one answer keep no list.
template <class Visit>
void forEachCluster(
    const std::vector<TimelineCursorEvent>& events, double width, double height, double threshold, Visit&& visit)
{
    // Written as negations so that NaN is rejected too; both values are divisors below.
    if (!(width > 0) || !(height > 0))
        return;
    ClickCluster open;
    bool isOpen = false;
    for (const TimelineCursorEvent& event : events) {
        if (!isEnabledClick(event))
            continue;
        // Each axis is divided by its own extent, so a threshold of 0.5 means half the width
        // sideways but half the height up and down.
        const Point p { static_cast<double>(event.x) / width, static_cast<double>(event.y) / height };
        // Measured against the centroid before this click is added, so a cluster can drift. With
        // threshold 0.5 and x at 0, 0.4 and 0.6 on one line, the centroid moves from 0 to 0.2, and
        // the third click joins at distance 0.4 although it is 0.6 from the first.
        if (isOpen && distance(p, open.centroid) <= threshold) {
            open.count += 1;
            open.sumX += p.x;
            open.sumY += p.y;
            open.centroid = { open.sumX / open.count, open.sumY / open.count };
            open.timeEnd = std::max(open.timeEnd, event.time);
            continue;
        }
        // A cluster handed over is never reopened: a click that returns to an earlier spot starts
        // a new one.
        if (isOpen)
            visit(open);
        open = ClickCluster { p, event.time, event.time, p.x, p.y, 1 };
        isOpen = true;
    }
    // The last cluster has no later click to close it, so it is handed over here.
    if (isOpen)
        visit(open);
}

// Distance in time from t to a cluster: 0 inside it.
double timeDistance(const ClickCluster& cluster, double t)
{
    if (t < cluster.timeStart)
        return cluster.timeStart - t;
    if (t > cluster.timeEnd)
        return t - cluster.timeEnd;
    return 0;
}

// nearestClusterCentroid() over clusterClicks(), in one pass.
std::optional<Point> nearestCentroid(
    const std::vector<TimelineCursorEvent>& events, double width, double height, double threshold, double t)
{
    std::optional<Point> answer;
    double best = std::numeric_limits<double>::infinity();
    forEachCluster(events, width, height, threshold, [&](const ClickCluster& cluster) {
        // Taken before any comparison so that there is an answer even when t is infinite and no
        // distance is below the initial best.
        if (!answer)
            answer = cluster.centroid;
        const double distance = timeDistance(cluster, t);
        // Strictly less, so the earlier cluster keeps a tie: with clusters over 1...2 and 4...5, t
        // = 3 is 1 away from both and the first wins. nearestClusterCentroid() must keep the same
        // rule.
        if (distance < best) {
            best = distance;
            answer = cluster.centroid;
        }
    });
    return answer;
}

} // namespace

std::size_t firstIndexAtOrAfter(double t, const std::vector<TimelineCursorEvent>& events)
{
    const auto it = std::partition_point(
        events.begin(), events.end(), [t](const TimelineCursorEvent& event) { return event.time < t; });
    return static_cast<std::size_t>(it - events.begin());
}

std::size_t firstIndexAfter(double t, const std::vector<TimelineCursorEvent>& events)
{
    // Differs from firstIndexAtOrAfter() only for events exactly at t: for times 1, 2, 2, 3 and t
    // = 2 that one gives 1, this one 3.
    const auto it = std::partition_point(
        events.begin(), events.end(), [t](const TimelineCursorEvent& event) { return event.time <= t; });
    return static_cast<std::size_t>(it - events.begin());
}

CursorSample interpolatedCursor(double t, const std::vector<TimelineCursorEvent>& events)
{
    if (events.empty())
        return {};
    const auto typeOf = [](const TimelineCursorEvent& event) {
        return std::optional<std::string>(event.cursorType.value_or("arrow"));
    };
    const auto positionOf = [](const TimelineCursorEvent& event) {
        return Point { static_cast<double>(event.x), static_cast<double>(event.y) };
    };
    // The event before index i is the last one at or before t, so among events with equal times
    // the last one counts.
    const std::size_t i = firstIndexAfter(t, events);
    if (i == 0)
        return { positionOf(events.front()), typeOf(events.front()) };
    if (i == events.size())
        return { positionOf(events.back()), typeOf(events.back()) };
    const TimelineCursorEvent& a = events[i - 1];
    const TimelineCursorEvent& b = events[i];
    Point position = positionOf(a);
    // In a sorted list a.time <= t < b.time holds here, so f is at least 0 and the division is by
    // a positive span. For x going from 100 at 1 s to 200 at 2 s, t = 1.25 gives f = 0.25 and x =
    // 125.
    if (a.time < b.time) {
        const double f = (t - a.time) / (b.time - a.time);
        position = { a.x + f * static_cast<double>(b.x - a.x), a.y + f * static_cast<double>(b.y - a.y) };
    }
    return { position, typeOf(a) };
}

double clickPressScale(double t, const std::vector<TimelineCursorEvent>& clickEvents)
{
    const TimelineCursorEvent* last = nullptr;
    // Each visit overwrites the pointer, so the latest click wins and restarts the squeeze. The
    // 0.2 s window must equal the two phases below, 0.08 + 0.12.
    forEachClick(clickEvents, t - 0.2, t, [&](const TimelineCursorEvent& click) { last = &click; });
    if (!last)
        return 1.0;
    const double d = t - last->time;
    // Halfway through either phase the easing gives 0.5 and the scale is 0.9: at d = 0.04 while
    // shrinking and at d = 0.14 while growing back.
    if (d < 0.08)
        return 1 - 0.2 * easeInOutCubic(d / 0.08);
    return 0.8 + 0.2 * easeInOutCubic((d - 0.08) / 0.12);
}

std::vector<TimelineCursorEvent> clicks(const std::vector<TimelineCursorEvent>& events, double from, double to)
{
    std::vector<TimelineCursorEvent> result;
    forEachClick(events, from, to, [&](const TimelineCursorEvent& click) { result.push_back(click); });
    return result;
}

std::vector<ClickCluster> clusterClicks(
    const std::vector<TimelineCursorEvent>& events, double width, double height, double threshold)
{
    std::vector<ClickCluster> clusters;
    forEachCluster(events, width, height, threshold, [&](const ClickCluster& cluster) { clusters.push_back(cluster); });
    return clusters;
}

std::optional<Point> nearestClusterCentroid(const std::vector<ClickCluster>& clusters, double t)
{
    if (clusters.empty())
        return std::nullopt;
    Point answer = clusters.front().centroid;
    double best = std::numeric_limits<double>::infinity();
    for (const ClickCluster& cluster : clusters) {
        const double distance = timeDistance(cluster, t);
        if (distance < best) {
            best = distance;
            answer = cluster.centroid;
        }
    }
    return answer;
}

ZoomState clickZoomState(double t, const std::vector<TimelineCursorEvent>& clickEvents, double width, double height)
{
    bool any = false;
    double m = 0;
    // A click at c matters from c - 1.0 to c + 1.8, which seen from t means clicks between t - 1.8
    // and t + 1.0. Changing the envelope's timing means changing this window as well.
    forEachClick(clickEvents, t - 1.8, t + 1.0, [&](const TimelineCursorEvent& click) {
        any = true;
        const double c = click.time;
        double envelope = 1.0;
        // For a click at 10 s the envelope is 0.5 at 9.5, 1 from 10 to 10.8, and 0.5 again at
        // 11.3.
        if (t < c)
            envelope = 1.0 - (c - t);
        else if (t >= c + 0.8)
            envelope = 1.0 - (t - c - 0.8);
        // The maximum rather than a sum keeps m within 0...1 when the envelopes of several clicks
        // overlap.
        m = std::max(m, envelope);
    });
    if (!any)
        return {};
    const double progress = easeInOutCubic(m);
    // Compared after easing: an envelope of 0.1 eases to 0.004 and counts as no zoom, 0.2 eases to
    // 0.032 and does.
    if (!(progress > 0.01))
        return {};
    ZoomState state { true, progress, std::nullopt, std::nullopt, std::nullopt };
    // Without a usable size the zoom stays active but has no centre. The clusters come from all
    // clicks in the list, not just those in the window above.
    if (width > 0 && height > 0)
        state.center = nearestCentroid(clickEvents, width, height, 0.5, t);
    return state;
}

ZoomState rangeZoomState(double t, const std::vector<TimelineZoomRange>& zoomRanges,
    const std::vector<TimelineCursorEvent>& clickEvents, double width, double height)
{
    const TimelineZoomRange* winner = nullptr;
    double best = 0;
    for (const TimelineZoomRange& range : zoomRanges) {
        if (!range.enabled || !(range.start <= t && t <= range.end))
            continue;
        // Each fade is capped at half the range so that the two cannot overlap: a 1 s range with
        // fades of 0.8 s gets 0.5 s for each.
        const double half = (range.end - range.start) / 2;
        const double fadeIn = std::min(half, range.fadeInDuration);
        const double fadeOut = std::min(half, range.fadeOutDuration);
        double p = 1.0;
        // The divisions need no zero check: t is inside the range, so a fade of length 0 fails its
        // comparison and p stays 1.
        if (t < range.start + fadeIn)
            p = easedProgress((t - range.start) / fadeIn, range.fadeInCurve);
        else if (t > range.end - fadeOut)
            p = easedProgress((range.end - t) / fadeOut, range.fadeOutCurve);
        // Because best starts at 0, a range whose progress is still 0 cannot win.
        if (p > best) {
            best = p;
            winner = &range;
        }
    }
    if (!winner || !(best > 0.01))
        return {};

    ZoomState state { true, best, std::nullopt, winner->scale, winner->panDuration };
    // A range's own target takes precedence over the clicks. Otherwise the cluster threshold
    // shrinks as the scale grows, to 0.25 at scale 2, so stronger zooms split the clicks into
    // tighter groups.
    if (winner->targetOffset)
        state.center = winner->targetOffset;
    else if (width > 0 && height > 0)
        state.center = nearestCentroid(clickEvents, width, height, 0.5 / winner->scale, t);
    return state;
}

std::vector<ZoomRange> autoZoomRanges(
    const std::vector<TimelineCursorEvent>& events, std::optional<double> duration, double scale)
{
    // Without a duration the end is infinite, so the cut-off below drops no finite click time and
    // no window is shortened.
    const double end = duration.value_or(std::numeric_limits<double>::infinity());
    struct Window {
        double start;
        double end;
    };
    std::vector<Window> windows;
    for (const TimelineCursorEvent& event : events) {
        // With a duration of 10, a click at 9 gives 8.7...10 and a click at 9.2 gives nothing.
        if (isEnabledClick(event) && event.time <= end - 1.0)
            windows.push_back({ std::max(0.0, event.time - 0.3), std::min(end, event.time + 1.5) });
    }
    if (windows.empty())
        return {};
    // The merge compares each window only with the last merged one, which works only in order of
    // start. Sorting here also means the events themselves need not be sorted.
    std::stable_sort(
        windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.start < b.start; });

    std::vector<Window> merged;
    // Clicks at 5 and 8 give 4.7...6.5 and 7.7...9.5; the gap of 1.2 s is bridged and one window
    // 4.7...9.5 remains.
    for (const Window& window : windows) {
        if (!merged.empty() && window.start <= merged.back().end + 2.0)
            merged.back().end = std::max(merged.back().end, window.end);
        else
            merged.push_back(window);
    }

    std::vector<ZoomRange> ranges;
    for (const Window& window : merged) {
        // A click before -1.5 s has its start raised to 0 while its end stays negative; left
        // unmerged, such a window is dropped here.
        if (!(window.start < window.end))
            continue;
        ZoomRange range;
        range.id = Uuid::random();
        range.sourceStart = window.start;
        range.sourceEnd = window.end;
        range.scale = scale;
        range.enabled = true;
        ranges.push_back(range);
    }
    return ranges;
}

} // namespace ClickEffects
