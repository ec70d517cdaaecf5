#include "Model/CursorEventLists.h"
#include "Model/LargeList.h"

namespace {
const std::string kArrow = "arrow";

const std::string& cursorTypeOf(const TimelineCursorEvent& event)
{
    return event.cursorType ? *event.cursorType : kArrow;
}
} // namespace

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
    if (runs.size() < 3)
        return;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const double start = events[runs[r].startIndex].time;
        const double end = r + 1 < runs.size() ? events[runs[r + 1].startIndex].time : events.back().time;
        runs[r].duration = end - start;
    }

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

CursorEventLists CursorEventLists::of(SharedList<TimelineCursorEvent> events)
{
    std::vector<TimelineCursorEvent> moves;
    std::vector<TimelineCursorEvent> clicks;
    reserveLargeList(moves, events.size());
    for (const TimelineCursorEvent& event : events) {
        if (event.type != "click")
            moves.push_back(event);
        else if (event.enabled)
            clicks.push_back(event);
    }
    smoothCursorTypes(moves);
    return { std::move(events), SharedList(std::move(moves)), SharedList(std::move(clicks)) };
}
