// What one load of a session folder yields.
#pragma once

#include <vector>

#include "Model/SessionInfo.h"
#include "Model/TimelineCursorEvents.h"
#include "Model/TrackState.h"

struct SessionLoadResult {
    SessionInfo sessionInfo;
    // One row per enabled source: screen, system audio, microphone, camera.
    std::vector<TrackState> tracks;
    // The recorded pointer events (sessionInfo.cursorEvents, shared with it)
    // and their timeline form under the loaded edits' regions, made where
    // the session was read: a long recording's are mapped once, off the main
    // thread, and the editor and the preview's build both take that list.
    TimelineCursorEvents cursorEvents;
    // An "edits.json" existed but could not be read, so the session opened
    // with the default edit document; the editor tells the user.
    bool editStateRecoveryFailed = false;

    friend bool operator==(const SessionLoadResult&, const SessionLoadResult&) = default;
};
