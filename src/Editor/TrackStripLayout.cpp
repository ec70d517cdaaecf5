/*
 * Works out what a track strip draws: waveform bars, cursor movement ticks, click markers and
 * cuts. CursorEventIndex is built from the event list, which must be in ascending time order; the
 * tick and marker passes then hop through it, starting at the strip's left margin, stopping past
 * its right one and leaping over events that would add no mark. A long recording thus costs about
 * as much as what is visible.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Editor/TrackStripLayout.h"

namespace TrackStripLayout {

std::vector<QRectF> waveformBars(const WaveformData& waveform, const TimelineViewport* viewport, double w, double h)
{
    std::vector<QRectF> bars;
    forEachWaveformBar(waveform, viewport, w, h, [&](const QRectF& bar) { bars.push_back(bar); });
    return bars;
}

// Filled from the back, so each entry holds the first event of its kind at or after that position,
// or the event count when none follows. For move, click, move the movement entries are 0, 2, 2 and
// the click entries 1, 1, 3. Any type other than "click" counts as movement.
CursorEventIndex::CursorEventIndex(const std::vector<TimelineCursorEvent>& events)
    : m_times(events.size())
    , m_nextMovement(events.size())
    , m_nextClick(events.size())
{
    auto nextMovement = std::uint32_t(events.size());
    auto nextClick = nextMovement;
    for (std::size_t i = events.size(); i-- > 0;) {
        m_times[i] = events[i].time;
        if (events[i].type == "click")
            nextClick = std::uint32_t(i);
        else
            nextMovement = std::uint32_t(i);
        m_nextMovement[i] = nextMovement;
        m_nextClick[i] = nextClick;
    }
}

namespace {
// The first event worth looking at for marks reaching `margin` points left of
// the strip. Without a positive window every time maps to 0: all events count.
std::size_t firstCandidate(const std::vector<double>& times, const TimelineViewport& viewport, double w, double margin)
{
    if (!(viewport.visibleDuration > 0) || !(w > 0))
        return 0;
    // The tiny slack keeps rounding from dropping an event right on the margin; callers test x
    // again, so an extra candidate does no harm.
    const double t = viewport.timeForX(-margin, w) - 1e-9;
    return std::size_t(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}
bool pastStrip(const TimelineViewport& viewport, double x, double w, double margin)
{
    return viewport.visibleDuration > 0 && x > w + margin;
}

// The first event from `from` on for which `past(x)` holds, x its position:
// the list is in time order, so x never decreases and `past` flips once.
// Searched outward from `from`, since the answer is usually near.
template <class Past>
std::size_t firstPast(
    const std::vector<double>& times, const TimelineViewport& viewport, double w, std::size_t from, Past&& past)
{
    auto notPast = [&](double time) { return !past(viewport.xForTime(time, w)); };
    std::size_t low = from;
    std::size_t high = from;
    // The stride doubles after each miss: from 10 it probes 10, 12, 15, 20. Everything before low
    // is known not to be past, which leaves only low to high for the binary search.
    for (std::size_t step = 1; high < times.size() && notPast(times[high]); step *= 2) {
        low = high + 1;
        high = low + step;
    }
    high = std::min(high, times.size());
    const auto begin = times.begin();
    return std::size_t(
        std::partition_point(begin + std::ptrdiff_t(low), begin + std::ptrdiff_t(high), notPast) - begin);
}
} // namespace

// Events in one pixel column give a single tick, and neighbouring columns join into one run:
// positions 3.2, 3.9, 4.1 and 7.5 become a run at 3 of width 2 and a run at 7 of width 1.
std::vector<TickRun> movementTickRuns(const CursorEventIndex& index, const TimelineViewport& viewport, double w)
{
    const std::vector<double>& times = index.times();
    std::vector<TickRun> runs;
    std::size_t i = firstCandidate(times, viewport, w, 1);
    while (i < times.size()) {
        const std::size_t movement = index.nextMovement(i);
        if (movement >= times.size())
            break;
        const double x = viewport.xForTime(times[movement], w);
        if (pastStrip(viewport, x, w, 1))
            break;
        if (!(x >= -1 && x <= w + 1)) {
            i = movement + 1;
            continue;
        }
        const double column = std::floor(x);
        if (!runs.empty() && runs.back().left + runs.back().width == int(column))
            ++runs.back().width;
        else
            runs.push_back({ int(column), 1 });
        // Every later event in this column adds nothing.
        i = firstPast(times, viewport, w, movement + 1, [column](double next) { return std::floor(next) > column; });
    }
    return runs;
}

// Keeps a click only if it lies at least 20 points after the last kept marker, not after the last
// click: 10, 25, 31 and 52 leave 10, 31 and 52.
std::vector<ClickMarker> clickMarkers(const CursorEventIndex& index, const TimelineViewport& viewport, double w)
{
    const std::vector<double>& times = index.times();
    std::vector<ClickMarker> markers;
    // The lowest double lets the first click in range pass the distance test.
    double previous = std::numeric_limits<double>::lowest();
    std::size_t i = firstCandidate(times, viewport, w, 18);
    while (i < times.size()) {
        const std::size_t click = index.nextClick(i);
        if (click >= times.size())
            break;
        const double x = viewport.xForTime(times[click], w);
        if (pastStrip(viewport, x, w, 18))
            break;
        if (!(x >= -18 && x <= w + 18 && x - previous >= 20)) {
            i = click + 1;
            continue;
        }
        markers.push_back({ click, x });
        previous = x;
        // The clicks thinned away behind this marker are skipped at once.
        i = firstPast(times, viewport, w, click + 1, [previous](double next) { return next - previous >= 20; });
    }
    return markers;
}

// Indexes the whole list for this one call; hold on to a CursorEventIndex where the same events
// are laid out repeatedly.
std::vector<ClickMarker> clickMarkers(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w)
{
    return clickMarkers(CursorEventIndex(events), viewport, w);
}

// Cuts lie on the joined timeline, where regions follow each other without gaps: source spans 0–4,
// 6–9 and 12–14 give cuts at 4 and 7. The end of the last region is no cut.
std::vector<double> cutTimes(const std::vector<TimeRegion>& regions)
{
    std::vector<double> cuts;
    if (regions.size() < 2)
        return cuts;
    double sum = 0;
    for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
        sum += regions[i].sourceEnd - regions[i].sourceStart;
        cuts.push_back(sum);
    }
    return cuts;
}

// The shift is in points, so it is added to the cut's position and only then turned back into a
// time.
double cutDropTime(double cutTime, double translation, const TimelineViewport& viewport, double w)
{
    return viewport.clampedTime(viewport.timeForX(viewport.xForTime(cutTime, w) + translation, w));
}

} // namespace TrackStripLayout
