// The lane records of each track, filled from the window's player, with every
// callback bound to one of the player's operations (the screen track: zoom,
// speed, then annotations and keystrokes when there are any; system audio:
// volume; microphone: volume, then subtitles when there are any or a
// generation runs; camera: position). Built on list and selection changes,
// never on a playhead tick.
#pragma once

#include <vector>

#include "Editor/AutomationLaneContent.h"
#include "Model/TimelineSelection.h"
#include "Model/TrackID.h"

class TimelinePlayer;

namespace TimelineLaneRecords {
std::vector<AutomationLaneContent> automationLanes(TimelinePlayer& player, TrackID track);
// Lane selection: with an id the item, without one the given track.
void selectLaneItem(TimelinePlayer& player, const OptionalUuid& id, TimelineSelection (*item)(Uuid), TrackID track);
} // namespace TimelineLaneRecords
