// Zoom ranges: their copy in the compositor config, the ranges made from the
// recorded clicks when a session first opens, and the expanded lanes.
#include <algorithm>

#include "Compositor/ClickEffects.h"
#include "Timeline/TimelinePlayer.h"

namespace {
bool anyEnabled(const std::vector<TimelineZoomRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [](const TimelineZoomRange& range) { return range.enabled; });
}
} // namespace

void TimelinePlayer::syncZoomRangesToCompositor()
{
    const bool enabled = anyEnabled(m_zoomRanges);
    // The config keeps its lists on the composition's own (played) time axis.
    std::vector<TimelineZoomRange> ranges = m_zoomRanges;
    for (TimelineZoomRange& range : ranges) {
        range.start = compositionTime(range.start);
        range.end = compositionTime(range.end);
    }
    {
        auto config = m_compositorConfig->lock();
        config->setZoomRanges(std::move(ranges));
        config->applyZoom = enabled;
    }
    setZoomToCursor(enabled);
}

void TimelinePlayer::createAutoZoomRangesIfNeeded()
{
    if (!m_sessionInfo)
        return;
    const EditState& state = m_sessionInfo->editState;
    if (state.zoomRanges) {
        setZoomRanges(state.timelineZoomRanges(*state.zoomRanges));
        setZoomToCursor(anyEnabled(m_zoomRanges));
        return;
    }
    const bool anyClick = std::any_of(m_sessionInfo->cursorEvents.begin(), m_sessionInfo->cursorEvents.end(),
        [](const TimelineCursorEvent& event) { return event.type == "click" && event.enabled; });
    SessionInfo session = *m_sessionInfo;
    if (!anyClick) {
        session.editState.zoomRanges = std::vector<ZoomRange> {};
        setSessionInfo(session);
        saveEditState(m_sessionInfo->editState, SaveStamp::none);
        return;
    }
    std::vector<ZoomRange> generated
        = ClickEffects::autoZoomRanges(m_sessionInfo->cursorEvents, m_sessionInfo->duration, 1.5);
    session.editState.zoomRanges = generated;
    setSessionInfo(session);
    saveEditState(m_sessionInfo->editState, SaveStamp::none);
    setZoomRanges(m_sessionInfo->editState.timelineZoomRanges(generated));
    setZoomToCursor(anyEnabled(m_zoomRanges));
    if (!generated.empty() && !m_expandedLanes.screen) {
        ExpandedLanes lanes = m_expandedLanes;
        lanes.screen = true;
        setExpandedLanes(lanes);
        saveExpandedLanes();
    }
}

void TimelinePlayer::saveExpandedLanes()
{
    if (!m_sessionInfo)
        return;
    SessionInfo session = *m_sessionInfo;
    session.editState.expandedLanes = m_expandedLanes;
    setSessionInfo(session);
    saveEditState(m_sessionInfo->editState, SaveStamp::none);
}
