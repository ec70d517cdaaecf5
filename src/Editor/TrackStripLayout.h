// Where the marks of a track's content strip go: waveform bars, cursor
// movement ticks, the click markers that survive thinning, and the cuts
// between kept regions. Pure functions of the strip's lists, its viewport and
// its size, so the painting, the hit testing and the tests share them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// Index of the first event at or after `t` in a list in time order.
std::size_t firstEventAtOrAfter(const std::vector<TimelineCursorEvent>& events, double t);

// x of every movement tick (events that are not clicks) within 1 pt of the
// strip. The list is in time order, so only the visible stretch is walked.
std::vector<double> movementTicks(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w);

struct ClickMarker {
    std::size_t index; // into the events
    double x;
};
// The click events that get a marker: within 18 pt of the strip and at least
// 20 pt after the previous marker, earliest first.
std::vector<ClickMarker> clickMarkers(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w);
inline constexpr double clickColumnWidth = 18;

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
