// Where the marks of a track's content strip go: waveform bars, cursor
// movement ticks, the click markers that survive thinning, and the cuts
// between kept regions. Pure functions of the strip's lists, its viewport and
// its size, so the painting, the hit testing and the tests share them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QRectF>

#include "Editor/TimelineViewport.h"
#include "Model/TimeRegion.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/WaveformData.h"

namespace TrackStripLayout {

// One bar per bin: the whole waveform fills the strip without a viewport (or
// with an empty timeline); else the bins of the visible window, bar i from
// x(i / r) to x((i + 1) / r), at least 0.5 pt wide. Centred on the mid-line,
// 2a high with a = h / 2 × sample. Calls `bar` for each.
template <class Bar>
void forEachWaveformBar(const WaveformData& waveform, const TimelineViewport* viewport, double w, double h, Bar&& bar);
// The same bars as a list (tests and benchmarks).
std::vector<QRectF> waveformBars(const WaveformData& waveform, const TimelineViewport* viewport, double w, double h);

// A cursor event list as the strip's marks are laid out from it: the times,
// and for each position where the next movement (an event that is not a
// click) and the next click are. Built once per list, it lets the layouts
// below jump over the hundreds of events that share a pixel column, reading
// compact times instead of every event in the window.
class CursorEventIndex {
public:
    CursorEventIndex() = default;
    explicit CursorEventIndex(const std::vector<TimelineCursorEvent>& events);
    const std::vector<double>& times() const { return m_times; }
    // The first movement or click at index `i` or later; the list's size when none.
    std::size_t nextMovement(std::size_t i) const { return i < m_nextMovement.size() ? m_nextMovement[i] : i; }
    std::size_t nextClick(std::size_t i) const { return i < m_nextClick.size() ? m_nextClick[i] : i; }

private:
    std::vector<double> m_times;
    std::vector<std::uint32_t> m_nextMovement;
    std::vector<std::uint32_t> m_nextClick;
};

// The pixel columns that get a movement tick, as runs of adjacent columns:
// the tick of a movement at x fills column floor(x), for every movement
// within 1 pt of the strip. Ticks are 1 pt wide, so a run filled at once is
// the same picture as its ticks one by one. Left to right.
struct TickRun {
    int left; // x of the first column
    int width; // columns
    friend bool operator==(const TickRun&, const TickRun&) = default;
};
std::vector<TickRun> movementTickRuns(const CursorEventIndex& events, const TimelineViewport& viewport, double w);

struct ClickMarker {
    std::size_t index; // into the events
    double x;
};
// The click events that get a marker: within 18 pt of the strip and at least
// 20 pt after the previous marker, earliest first.
std::vector<ClickMarker> clickMarkers(const CursorEventIndex& events, const TimelineViewport& viewport, double w);
// The same, indexing the list first (tests).
std::vector<ClickMarker> clickMarkers(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w);
inline constexpr double clickColumnWidth = 18;
// A marker takes presses only on its symbol and stem, the top of its column:
// on a click-dense recording the columns cover most of the strip, whose
// lower part has to stay free for seeking and scrubbing.
inline constexpr double clickMarkerHitHeight = 21;

// The timeline times of the cuts between kept regions: cut i at the summed
// lengths of regions 0…i. None with fewer than two regions.
std::vector<double> cutTimes(const std::vector<TimeRegion>& regions);
inline constexpr double cutGripWidth = 16;
inline constexpr double cutDragThreshold = 10;
// The time a cut marker at `cutTime` dropped after `translation` points
// reports: clamped to the timeline; visibleStart (clamped) in a strip of no width.
double cutDropTime(double cutTime, double translation, const TimelineViewport& viewport, double w);

} // namespace TrackStripLayout

template <class Bar>
void TrackStripLayout::forEachWaveformBar(
    const WaveformData& waveform, const TimelineViewport* viewport, double w, double h, Bar&& bar)
{
    const std::size_t n = waveform.samples.size();
    if (n == 0)
        return;
    auto addBar = [&](std::size_t i, double x, double width) {
        const double a = h / 2 * waveform.samples[i];
        bar(QRectF(x, h / 2 - a, width, 2 * a));
    };
    if (!viewport || !(viewport->totalDuration > 0)) {
        const double step = w / double(n);
        for (std::size_t i = 0; i < n; ++i)
            addBar(i, step * double(i), std::max(0.5, step - 0.5));
        return;
    }
    const double r = double(n) / viewport->totalDuration;
    const double firstBin = std::floor(r * viewport->visibleStart);
    const double lastBin = std::ceil(r * (viewport->visibleStart + viewport->visibleDuration));
    // A viewport no valid player state produces (not finite) draws nothing.
    if (!std::isfinite(firstBin) || !std::isfinite(lastBin))
        return;
    const auto first = static_cast<std::ptrdiff_t>(std::max(0.0, firstBin));
    const auto last = static_cast<std::ptrdiff_t>(std::min(double(n - 1), lastBin));
    for (std::ptrdiff_t i = first; i <= last; ++i) {
        const double x0 = viewport->xForTime(double(i) / r, w);
        const double x1 = viewport->xForTime(double(i + 1) / r, w);
        addBar(std::size_t(i), x0, std::max(0.5, x1 - x0 - 0.5));
    }
}
