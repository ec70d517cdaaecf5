/*
 * Converts between timeline time and played time by walking the counting speed ranges in start
 * order. Both directions carry a pair of matching positions, `reached` on the timeline and
 * `played` in the result, and stop at the gap or range that holds the input.
 */
#include <algorithm>

#include "Model/PlayedTime.h"

namespace {
std::vector<const TimelineSpeedRange*> countingRanges(const std::vector<TimelineSpeedRange>& ranges)
{
    // Holds pointers into the caller's list, which must outlive the result.
    std::vector<const TimelineSpeedRange*> counting;
    for (const TimelineSpeedRange& range : ranges)
        if (range.enabled && range.speed > 0 && range.end > range.start) // a NaN speed fails `> 0`
            counting.push_back(&range);
    std::stable_sort(counting.begin(), counting.end(),
        [](const TimelineSpeedRange* a, const TimelineSpeedRange* b) { return a->start < b->start; });
    return counting;
}
} // namespace

double speedAdjustedTime(double t, const std::vector<TimelineSpeedRange>& speedRanges)
{
    const auto ranges = countingRanges(speedRanges);
    if (ranges.empty())
        return t;
    double played = 0;
    double reached = 0;
    for (const TimelineSpeedRange* r : ranges) {
        if (t <= r->start)
            return played + (t - reached);
        played += r->start - reached;
        reached = std::min(r->end, t);
        // A range from 10 to 20 at speed 2 takes 5 played seconds: t = 15 gives 10 + 5 / 2 = 12.5,
        // and t = 30 gives 15 + 10 = 25.
        played += (reached - r->start) / r->speed;
        if (t <= r->end)
            return played;
    }
    return played + (t - reached);
}

double timelineTimeFromSpeedAdjustedTime(double p, const std::vector<TimelineSpeedRange>& speedRanges)
{
    const auto ranges = countingRanges(speedRanges);
    if (ranges.empty())
        return p;
    double reached = 0;
    double played = 0;
    for (const TimelineSpeedRange* r : ranges) {
        // Played time at which this range starts.
        const double g = played + (r->start - reached);
        if (p <= g)
            return reached + (p - played);
        reached = r->end;
        played = g + (r->end - r->start) / r->speed;
        // With the same range, p = 12.5 gives 10 + 2.5 * 2 = 15.
        if (p <= played)
            return r->start + (p - g) * r->speed;
    }
    return reached + (p - played);
}
