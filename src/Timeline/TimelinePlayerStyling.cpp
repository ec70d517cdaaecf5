// Corrections made while a session loads: the last used styling and the
// legacy document-wide zoom pan duration.
#include "Timeline/TimelinePlayer.h"

void TimelinePlayer::applyLastUsedStyling()
{
    // The styling presets store (with the last used stylings) is not part of
    // the editor yet: the session keeps the styling it was recorded with.
}

void TimelinePlayer::migrateZoomPanDuration()
{
    if (!m_sessionInfo || !m_sessionInfo->editState.zoomPanDuration)
        return;
    commitEdit(EditCycle { UndoStep::none, {}, Refresh::none, SaveStamp::lastSavedAt }, [](EditState& state) {
        state.migrateZoomPanDuration();
        return true;
    });
}
