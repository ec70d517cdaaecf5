// The window of the timeline the panel shows: a zoom factor (1 shows the
// whole timeline, at most 50, and never a window shorter than 2 s) and the
// time at its left edge.
#include <algorithm>
#include <cmath>

#include "Timeline/TimelinePlayerPublish.h"

void TimelinePlayer::setTimelineViewport(double zoomLevel, double startTime)
{
    if (!FiniteArguments::allFinite(zoomLevel, startTime))
        return;
    PUBLISH(timelineZoomLevel, zoomLevel);
    PUBLISH(visibleStartTime, startTime);
    clampTimelineViewport();
}

void TimelinePlayer::clampTimelineViewport()
{
    // A level or start that is not a number would spread through every view.
    if (!std::isfinite(m_timelineZoomLevel))
        PUBLISH(timelineZoomLevel, 1.0);
    if (!std::isfinite(m_visibleStartTime))
        PUBLISH(visibleStartTime, 0.0);
    double largest = m_duration <= 0 ? 1 : std::max(m_duration * 0.5, 1.0);
    largest = std::min(largest, 50.0);
    PUBLISH(timelineZoomLevel, std::max(std::min(m_timelineZoomLevel, largest), 1.0));
    const double latest = std::max(m_duration - visibleDuration(), 0.0);
    PUBLISH(visibleStartTime, std::max(std::min(m_visibleStartTime, latest), 0.0));
}

namespace {
// The playhead's place in the window (outside 0...1 when it is off screen).
double anchorOf(double t, double start, double visible)
{
    return visible > 0 ? (t - start) / visible : 0.5;
}
} // namespace

void TimelinePlayer::zoomTimelineIn()
{
    const double t = m_currentTime;
    const double anchor = anchorOf(t, m_visibleStartTime, visibleDuration());
    PUBLISH(timelineZoomLevel, std::min(m_timelineZoomLevel * 1.5, 50.0));
    PUBLISH(visibleStartTime, t - anchor * visibleDuration());
    clampTimelineViewport();
}

void TimelinePlayer::zoomTimelineOut()
{
    const double t = m_currentTime;
    const double anchor = anchorOf(t, m_visibleStartTime, visibleDuration());
    PUBLISH(timelineZoomLevel, std::max(m_timelineZoomLevel / 1.5, 1.0));
    PUBLISH(visibleStartTime, t - anchor * visibleDuration());
    clampTimelineViewport();
}

void TimelinePlayer::zoomTimelineToFit()
{
    PUBLISH(timelineZoomLevel, 1);
    PUBLISH(visibleStartTime, 0);
}

void TimelinePlayer::followPlayhead()
{
    if (!m_isPlaying || m_timelineZoomLevel <= 1 || visibleDuration() <= 0)
        return;
    const double visible = visibleDuration();
    if (m_currentTime > m_visibleStartTime + 0.9 * visible) {
        PUBLISH(visibleStartTime, m_currentTime - 0.2 * visible);
        clampTimelineViewport();
    }
    if (m_currentTime < m_visibleStartTime) {
        PUBLISH(visibleStartTime, std::max(m_currentTime - 0.1 * visible, 0.0));
        clampTimelineViewport();
    }
}
