// What one load of a session folder yields.
#pragma once

#include <vector>

#include "Model/SessionInfo.h"
#include "Model/TrackState.h"

struct SessionLoadResult {
    SessionInfo sessionInfo;
    // One row per enabled source: screen, system audio, microphone, camera.
    std::vector<TrackState> tracks;
    // The same list as sessionInfo.cursorEvents (source time), shared with it.
    SharedList<TimelineCursorEvent> cursorEvents;
    // An "edits.json" existed but could not be read, so the session opened
    // with the default edit document; the editor tells the user.
    bool editStateRecoveryFailed = false;

    friend bool operator==(const SessionLoadResult&, const SessionLoadResult&) = default;
};
