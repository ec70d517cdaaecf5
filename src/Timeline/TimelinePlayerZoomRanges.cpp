// Zoom ranges: their copy in the compositor config, the ranges made from the
// recorded clicks when a session first opens, and the expanded lanes.
#include <algorithm>

#include "Compositor/ClickEffects.h"
#include "Timeline/TimelinePlayerPublish.h"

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
    PUBLISH(zoomToCursor, enabled);
}

void TimelinePlayer::createAutoZoomRangesIfNeeded()
{
    if (!m_sessionInfo)
        return;
    const EditState& state = m_sessionInfo->editState;
    if (state.zoomRanges) {
        PUBLISH(zoomRanges, state.timelineZoomRanges(*state.zoomRanges));
        PUBLISH(zoomToCursor, anyEnabled(m_zoomRanges));
        return;
    }
    const bool anyClick = std::any_of(m_sessionInfo->cursorEvents.begin(), m_sessionInfo->cursorEvents.end(),
        [](const TimelineCursorEvent& event) { return event.type == "click" && event.enabled; });
    // Loading writes nothing into the compositor: the set-up's build does.
    if (!anyClick) {
        saveSessionSettings(
            [](EditState& stored) { stored.zoomRanges = std::vector<ZoomRange> {}; }, {}, Refresh::none);
        return;
    }
    std::vector<ZoomRange> generated
        = ClickEffects::autoZoomRanges(m_sessionInfo->cursorEvents, m_sessionInfo->duration, 1.5);
    const bool anyGenerated = !generated.empty();
    saveSessionSettings(
        [&](EditState& stored) { stored.zoomRanges = std::move(generated); }, Derived::zoomRanges, Refresh::none);
    PUBLISH(zoomToCursor, anyEnabled(m_zoomRanges));
    if (anyGenerated && !m_expandedLanes.screen) {
        ExpandedLanes lanes = m_expandedLanes;
        lanes.screen = true;
        PUBLISH(expandedLanes, lanes);
        saveExpandedLanes();
    }
}

void TimelinePlayer::saveExpandedLanes()
{
    saveSessionSettings([this](EditState& state) { state.expandedLanes = m_expandedLanes; }, {}, Refresh::none);
}
