/*
 * Splits a list of cursor events into moves and enabled clicks, and smooths the cursor types of
 * the moves. One route starts from a finished list; the other maps event times itself while a
 * callback makes the full list, on two parts at once when the source is long. Both collect events
 * through Drawn, smooth only after the last one is added, then move the results into shared lists.
 */
#include "Model/CursorEventLists.h"
#include "Model/LargeList.h"
#include "Model/SideBySide.h"

namespace {
// Lives as long as the program, so cursorTypeOf can return a reference to it for events without a
// type.
const std::string kArrow = "arrow";

const std::string& cursorTypeOf(const TimelineCursorEvent& event)
{
    return event.cursorType ? *event.cursorType : kArrow;
}
} // namespace

// Groups the events into runs, times each run, then overwrites the short inner ones. With arrow
// from 0 s, a hand at 2 s and arrow again at 2.3 s, the hand run lasts 0.3 s and becomes arrow.
// Events must be in time order for the durations to mean anything.
void CursorEventLists::smoothCursorTypes(std::vector<TimelineCursorEvent>& events)
{
    if (events.size() < 3)
        return;

    std::vector<Run> runs;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string& type = cursorTypeOf(events[i]);
        if (runs.empty() || runs.back().cursorType != type)
            runs.push_back(Run { i, i, type, 0 });
        else
            runs.back().endIndex = i;
    }
    // The first and last runs are kept whatever their length, so fewer than three leave nothing to
    // change.
    if (runs.size() < 3)
        return;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const double start = events[runs[r].startIndex].time;
        const double end = r + 1 < runs.size() ? events[runs[r + 1].startIndex].time : events.back().time;
        runs[r].duration = end - start;
    }

    // Points into `runs`, which holds its own copies of the type names, so overwriting the events
    // cannot change it. Several short runs in a row all take the same kept type.
    const std::string* keptType = &runs.front().cursorType;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        // A NaN duration fails the comparison and counts as a flicker.
        if (r == 0 || r + 1 == runs.size() || run.duration >= 0.5) {
            keptType = &run.cursorType;
            continue;
        }
        for (std::size_t i = run.startIndex; i <= run.endIndex; ++i)
            events[i].cursorType = *keptType;
    }
}

namespace {
// The moves and enabled clicks of a list, in its order, the moves smoothed:
// the events come one at a time through add().
struct Drawn {
    std::vector<TimelineCursorEvent> moves;
    std::vector<TimelineCursorEvent> clicks;

    // Copies an lvalue and moves an rvalue; the type and enabled flag are read before the event is
    // handed over.
    template <class Event> void add(Event&& event)
    {
        if (event.type != "click")
            moves.push_back(std::forward<Event>(event));
        else if (event.enabled)
            clicks.push_back(std::forward<Event>(event));
    }
};
} // namespace

CursorEventLists CursorEventLists::of(SharedList<TimelineCursorEvent> events)
{
    Drawn drawn;
    reserveLargeList(drawn.moves, events.size());
    for (const TimelineCursorEvent& event : events)
        drawn.add(event);
    smoothCursorTypes(drawn.moves);
    // `events` is moved only here, after the loop has finished reading it.
    return { std::move(events), SharedList(std::move(drawn.moves)), SharedList(std::move(drawn.clicks)) };
}

CursorEventLists CursorEventLists::ofMapped(const std::vector<TimelineCursorEvent>& source,
    const std::function<std::optional<double>(double)>& timeOf,
    const std::function<SharedList<TimelineCursorEvent>()>& events)
{
    Drawn drawn;
    const auto draw = [&] {
        reserveLargeList(drawn.moves, source.size());
        for (const TimelineCursorEvent& event : source) {
            const std::optional<double> time = timeOf(event.time);
            if (!time)
                continue;
            // An event whose time is unchanged is copied straight into its list, without the
            // temporary copy needed below.
            if (*time == event.time) {
                drawn.add(event);
                continue;
            }
            TimelineCursorEvent moved = event;
            moved.time = *time;
            drawn.add(std::move(moved));
        }
        // Runs on mapped times, so the 0.5 s limit applies to the timeline, not the source.
        smoothCursorTypes(drawn.moves);
    };
    SharedList<TimelineCursorEvent> list;
    // A short list is not worth a thread.
    constexpr std::size_t kSideBySideFrom = 20'000;
    if (source.size() < kSideBySideFrom) {
        list = events();
        draw();
    } else {
        // One part writes only `drawn` and the other only `list`, so they need no lock. `timeOf`
        // and `events` may run at the same time and must allow that.
        SideBySide::run(2, [&](std::size_t part) {
            if (part == 0)
                draw();
            else
                list = events();
        });
    }
    return { std::move(list), SharedList(std::move(drawn.moves)), SharedList(std::move(drawn.clicks)) };
}
