// A list of pointer events with the two lists the compositor draws from: the
// moves (every event but the clicks, disabled ones included, with short
// flickers of the cursor shape removed) and the enabled clicks, in list order.
// An hour's recording holds some 200,000 moves: the lists are made once,
// where the events are mapped onto the timeline (off the main thread), and
// handed on whole, so that the composition's build does not copy them again.
// A value; any thread, as its shared lists are.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Model/SharedList.h"
#include "Model/TimelineCursorEvent.h"

struct CursorEventLists {
    // One run of consecutive events that share a cursor type; `endIndex` is
    // inclusive. `duration` reaches to the next run's first event (for the
    // last run, to the list's last event).
    struct Run {
        std::size_t startIndex = 0;
        std::size_t endIndex = 0;
        std::string cursorType;
        double duration = 0;
    };

    SharedList<TimelineCursorEvent> events;
    SharedList<TimelineCursorEvent> moves;
    SharedList<TimelineCursorEvent> clicks;

    // The only ways to make the three: they never disagree.
    static CursorEventLists of(SharedList<TimelineCursorEvent> events);
    // of(events()) where events() makes the list that `source` becomes when
    // each event takes the time timeOf(its time) gives it and those it gives
    // none are left out (EditState::sharedTimelineCursorEvents). The moves
    // and clicks are made from `source` while events() runs beside them, so
    // that a long list's two copies are made at once, not one after the
    // other. Blocks until both are made.
    static CursorEventLists ofMapped(const std::vector<TimelineCursorEvent>& source,
        const std::function<std::optional<double>(double)>& timeOf,
        const std::function<SharedList<TimelineCursorEvent>()>& events);

    // Removes short flickers of the cursor shape: an inner run of one cursor
    // type shorter than 0.5 s takes the type of the last run before it that was
    // long enough. Same length and order as the input.
    static void smoothCursorTypes(std::vector<TimelineCursorEvent>& events);

    friend bool operator==(const CursorEventLists&, const CursorEventLists&) = default;
};
