// Speed ranges: the edits of the speed lane and their writer. A speed range
// changes the composition's timing, so every commit rebuilds it.
#include <algorithm>

#include "Timeline/TimelinePlayer.h"

namespace {
// Bounds for setSpeedRangeSpeed: a speed of 0.1 is stored as 0.25, and 9 as 4.
constexpr double kSlowest = 0.25;
constexpr double kFastest = 4.0;
} // namespace

// The edits below all commit through this cycle; the caller chooses just whether the edit records
// an undo step.
TimelinePlayer::EditCycle TimelinePlayer::speedEdit(UndoStep undo)
{
    return EditCycle { undo, Derived::speedRanges, Refresh::rebuild, SaveStamp::lastSavedAt };
}

void TimelinePlayer::addSpeedRange(double start, double length, double speed)
{
    if (!FiniteArguments::allFinite(start, length, speed))
        return;
    // Made before the edit so that the selection below can name the new range once it is in the
    // list.
    const Uuid id = Uuid::random();
    const bool added
        = editList(speedEdit(UndoStep::record), &EditState::speedRanges, [&](std::vector<SpeedRange>& ranges) {
              const auto span = fittedSourceSpan(m_sessionInfo->editState, start, length);
              // No fitting span means no edit: the list stays untouched and the selection does not
              // move.
              if (!span)
                  return false;
              ranges.push_back(SpeedRange { id, span->first, span->second, speed, true });
              sortBySourceStart(ranges);
              return true;
          });
    if (added)
        select(TimelineSelection::speedRange(id));
}

void TimelinePlayer::deleteSpeedRange(Uuid id)
{
    editList(speedEdit(UndoStep::record), &EditState::speedRanges, [&](std::vector<SpeedRange>& ranges) {
        std::erase_if(ranges, [&](const SpeedRange& range) { return range.id == id; });
        return true; // saved also when nothing was removed
    });
    // A selection that names the deleted range would point at nothing, so it falls back to the
    // screen track.
    if (selectedSpeedRangeId() == id)
        select(TimelineSelection::track(TrackID::screen));
}

void TimelinePlayer::moveSpeedRange(Uuid id, double start)
{
    if (!FiniteArguments::allFinite(start))
        return;
    editItem(speedEdit(UndoStep::record), &EditState::speedRanges, id,
        [&](SpeedRange& range, std::vector<SpeedRange>& ranges) {
            if (!moveSpan(m_sessionInfo->editState, range, start))
                return false;
            // The sort comes last: the range is a reference into the list, and after sorting it
            // may refer to a different element.
            sortBySourceStart(ranges);
            return true;
        });
}

void TimelinePlayer::resizeSpeedRange(Uuid id, std::optional<double> start, std::optional<double> end)
{
    if (!FiniteArguments::allFinite(start, end))
        return;
    editItem(speedEdit(UndoStep::record), &EditState::speedRanges, id,
        [&](SpeedRange& range, std::vector<SpeedRange>& ranges) {
            // A refused resize returns before the sort, so the edit is dropped as a whole.
            if (!resizeSpan(m_sessionInfo->editState, range, start, end, minimumSpeedRangeLength))
                return false;
            sortBySourceStart(ranges);
            return true;
        });
}

void TimelinePlayer::setSpeedRangeSpeed(Uuid id, double speed)
{
    // Needed before the clamp: NaN fails both of its comparisons and would be stored unchanged.
    if (!FiniteArguments::allFinite(speed))
        return;
    editItem(speedEdit(UndoStep::record), &EditState::speedRanges, id, [&](SpeedRange& range, auto&) {
        // The start stays the same, so the list needs no new sort.
        range.speed = std::clamp(speed, kSlowest, kFastest);
        return true;
    });
}

void TimelinePlayer::toggleSpeedRangeEnabled(Uuid id)
{
    editItem(speedEdit(UndoStep::record), &EditState::speedRanges, id, [](SpeedRange& range, auto&) {
        range.enabled = !range.enabled;
        return true;
    });
}
