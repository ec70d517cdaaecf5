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
    SessionInfo session = *m_sessionInfo;
    session.editState.migrateZoomPanDuration();
    setSessionInfo(session);
    saveEditState(m_sessionInfo->editState, SaveStamp::lastSavedAt);
}
