/*
 * Builds the starting edit document and moves the legacy document-wide pan duration into the zoom
 * ranges.
 */
#include "Model/EditState.h"

EditState EditState::defaultState(double sourceDuration)
{
    EditState state;
    state.regions.push_back(TimeRegion { Uuid::random(), 0, sourceDuration });
    return state;
}

bool EditState::migrateZoomPanDuration()
{
    if (!zoomPanDuration)
        return false;
    std::vector<ZoomRange> ranges = zoomRanges.value_or(std::vector<ZoomRange> {});
    for (ZoomRange& range : ranges)
        if (!range.panDuration)
            range.panDuration = *zoomPanDuration;
    zoomRanges = std::move(ranges);
    // Unset only after the loop has copied it; a second call then returns false.
    zoomPanDuration.reset();
    return true;
}
