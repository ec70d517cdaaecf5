// One opened recording session, as the editor, the compositor and the exporter
// share it. The event lists are in source time and are never converted in
// place; the converters of EditState make timeline lists from them.
//
// Kept true by the loader and by every editor of a SessionInfo: whenever
// editState has a screenStyling, `styling` equals it (likewise cameraStyling);
// hasCameraMask implies hasCamera; `duration` is the source duration that the
// default edit document was made for.
//
// The recorded cursor events are shared and immutable, so a copy of a
// SessionInfo (a build's, an export's) costs no copy of a long recording's
// events.
#pragma once

#include <filesystem>
#include <vector>

#include "Model/CameraPiPCorner.h"
#include "Model/CameraStyling.h"
#include "Model/EditState.h"
#include "Model/Geometry.h"
#include "Model/ScreenStyling.h"
#include "Model/SharedList.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineKeystrokeEvent.h"

struct SessionInfo {
    std::filesystem::path folderURL; // the session folder
    double duration = 0; // source seconds, from the manifest
    bool hasScreen = false;
    bool hasSystemAudio = false;
    bool hasMic = false;
    bool hasCamera = false;
    bool hasCameraMask = false; // "camera_mask.mov" exists, or was generated since
    Size screenSize { 1920, 1080 };
    Size cameraSize { 1920, 1080 };
    CameraPiPCorner cameraPiPCorner = CameraPiPCorner::bottomRight;
    SharedList<TimelineCursorEvent> cursorEvents; // without bubble-drag clicks
    std::vector<TimelineKeystrokeEvent> keystrokeEvents; // as recorded
    // The bubble positions as recorded (one move per drag); nothing
    // overwrites them, so removing the overrides brings them back.
    std::vector<TimelineCameraPiPEvent> recordedCameraPiPEvents;
    // The positions in effect: the recorded ones, or one per override (ids
    // kept from the list in effect before, see resolvedCameraPiPEvents).
    std::vector<TimelineCameraPiPEvent> cameraPiPEvents;
    ScreenStyling styling;
    CameraStyling cameraStyling;
    EditState editState;

    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};
