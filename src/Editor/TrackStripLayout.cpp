#include <algorithm>
#include <limits>

#include "Editor/TrackStripLayout.h"

namespace TrackStripLayout {

std::vector<QRectF> waveformBars(const WaveformData& waveform, const TimelineViewport* viewport, double w, double h)
{
    std::vector<QRectF> bars;
    forEachWaveformBar(waveform, viewport, w, h, [&](const QRectF& bar) { bars.push_back(bar); });
    return bars;
}

std::size_t firstEventAtOrAfter(const std::vector<TimelineCursorEvent>& events, double t)
{
    const auto it = std::lower_bound(events.begin(), events.end(), t,
        [](const TimelineCursorEvent& event, double time) { return event.time < time; });
    return std::size_t(it - events.begin());
}

namespace {
// The first event worth looking at for marks reaching `margin` points left of
// the strip. Without a positive window every time maps to 0: all events count.
std::size_t firstCandidate(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w, double margin)
{
    if (!(viewport.visibleDuration > 0) || !(w > 0))
        return 0;
    return firstEventAtOrAfter(events, viewport.timeForX(-margin, w) - 1e-9);
}
bool pastStrip(const TimelineViewport& viewport, double x, double w, double margin)
{
    return viewport.visibleDuration > 0 && x > w + margin;
}
} // namespace

std::vector<double> movementTicks(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w)
{
    std::vector<double> ticks;
    for (std::size_t i = firstCandidate(events, viewport, w, 1); i < events.size(); ++i) {
        const TimelineCursorEvent& event = events[i];
        const double x = viewport.xForTime(event.time, w);
        if (pastStrip(viewport, x, w, 1))
            break;
        if (event.type != "click" && x >= -1 && x <= w + 1)
            ticks.push_back(x);
    }
    return ticks;
}

std::vector<ClickMarker> clickMarkers(
    const std::vector<TimelineCursorEvent>& events, const TimelineViewport& viewport, double w)
{
    std::vector<ClickMarker> markers;
    double previous = std::numeric_limits<double>::lowest();
    for (std::size_t i = firstCandidate(events, viewport, w, 18); i < events.size(); ++i) {
        const TimelineCursorEvent& event = events[i];
        if (event.type != "click")
            continue;
        const double x = viewport.xForTime(event.time, w);
        if (pastStrip(viewport, x, w, 18))
            break;
        if (x >= -18 && x <= w + 18 && x - previous >= 20) {
            markers.push_back({ i, x });
            previous = x;
        }
    }
    return markers;
}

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

double cutDropTime(double cutTime, double translation, const TimelineViewport& viewport, double w)
{
    const double x = viewport.xForTime(cutTime, w);
    const double t
        = w > 0 ? viewport.visibleStart + (x + translation) / w * viewport.visibleDuration : viewport.visibleStart;
    return viewport.clampedTime(t);
}

} // namespace TrackStripLayout
