// A recording's pointer events moved onto the timeline, with what they were
// moved from: the recorded list and the kept regions' source spans. An hour's
// recording holds some 200,000 events; whoever holds a list made on a worker
// (the session's read, an edit's derivation) can tell whether it stands for a
// given recording and cut, and use it rather than map them all again.
// A value; any thread, as its shared lists are.
#pragma once

#include <utility>
#include <vector>

#include "Model/CursorEventLists.h"
#include "Model/SharedList.h"
#include "Model/TimeRegion.h"
#include "Model/TimelineCursorEvent.h"

struct TimelineCursorEvents {
    using Spans = std::vector<std::pair<double, double>>;

    SharedList<TimelineCursorEvent> recorded; // source time
    Spans spans; // sourceStart and sourceEnd of each kept region, in order
    // `recorded` mapped through `spans` (EditState::sharedTimelineCursorEvents):
    // the recorded list itself where no event moves.
    SharedList<TimelineCursorEvent> events;
    // `events` with the compositor's moves and clicks made from it.
    CursorEventLists drawn;

    static Spans spansOf(const std::vector<TimeRegion>& regions);
    // Maps every event and makes the drawn lists: blocks for as long as that
    // takes (any thread).
    static TimelineCursorEvents derive(SharedList<TimelineCursorEvent> recorded, Spans spans);

    // Whether `events` is what mapping this very `recorded` list through
    // `regions` gives (region ids do not count).
    bool standsFor(const SharedList<TimelineCursorEvent>& recordedList, const std::vector<TimeRegion>& regions) const;

    friend bool operator==(const TimelineCursorEvents&, const TimelineCursorEvents&) = default;
};
