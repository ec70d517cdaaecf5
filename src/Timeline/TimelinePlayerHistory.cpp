// Undo and redo: whole-document snapshots of the edit state in two in-memory
// stacks (at most 50 together), and applying a document as the current one
// (through the edit path, without a snapshot of its own).
#include <algorithm>

#include "Timeline/TimelinePlayer.h"

namespace {

// The session settings that are saved without an undo step: a snapshot holds
// them as they were when it was taken, but undo and redo keep their current
// values, so only the undoable edits move.
void keepSessionSettings(EditState& restored, const EditState& current)
{
    restored.keystrokeSoundsEnabled = current.keystrokeSoundsEnabled;
    restored.keystrokeOverlayEnabled = current.keystrokeOverlayEnabled;
    restored.keystrokeVolume = current.keystrokeVolume;
    restored.keystrokeVelocitySensitivity = current.keystrokeVelocitySensitivity;
    restored.keystrokeOverlayPosition = current.keystrokeOverlayPosition;
    restored.keystrokeOverlayScale = current.keystrokeOverlayScale;
    restored.keystrokeOverlayStyling = current.keystrokeOverlayStyling;
    restored.soundPackId = current.soundPackId;
    restored.clickSoundPackId = current.clickSoundPackId;
    restored.clickIndicatorStyle = current.clickIndicatorStyle;
    restored.expandedLanes = current.expandedLanes;
}

} // namespace

void TimelinePlayer::pushUndoSnapshot()
{
    if (m_sessionInfo)
        pushUndoState(m_sessionInfo->editState);
}

void TimelinePlayer::pushUndoState(EditState state)
{
    if (!m_sessionInfo)
        return;
    // Any other step ends a handle drag's claim on the state before it.
    m_annotationDragOrigin.reset();
    m_undoStack.push_back(std::move(state));
    if (m_undoStack.size() > std::size_t(maxUndoLevels))
        m_undoStack.erase(m_undoStack.begin(), m_undoStack.end() - maxUndoLevels);
    m_redoStack.clear();
}

void TimelinePlayer::undo()
{
    performUndoRedo(m_undoStack, m_redoStack);
}

void TimelinePlayer::redo()
{
    performUndoRedo(m_redoStack, m_undoStack);
}

void TimelinePlayer::performUndoRedo(std::vector<EditState>& from, std::vector<EditState>& to)
{
    if (!m_sessionInfo)
        return;
    m_annotationDragOrigin.reset();
    // A step that would give back the document as it is (the corrections the
    // player saves without a step can bring an older state back) is passed
    // over: every undo shows a change.
    while (!from.empty()) {
        EditState state = std::move(from.back());
        from.pop_back();
        keepSessionSettings(state, m_sessionInfo->editState);
        if (state == m_sessionInfo->editState)
            continue;
        to.push_back(m_sessionInfo->editState);
        applyEditState(state);
        // A step that takes the selected item away leaves nothing selected,
        // as deleting it does: the inspector goes back to the tab's page.
        if (!selectionExists())
            select(std::nullopt);
        return;
    }
}

void TimelinePlayer::applyEditState(const EditState& state)
{
    // Every list and setting is derived again; the selection, trim mode,
    // viewport and playhead stay.
    commitEdit(
        EditCycle { UndoStep::none, Derived::regions | Derived::settings, Refresh::rebuild, SaveStamp::lastSavedAt },
        [&](EditState& stored) {
            stored = state;
            return true;
        });
}

bool TimelinePlayer::selectionExists() const
{
    if (!m_selection)
        return true;
    const auto has = [](const auto& list, const Uuid& id) {
        return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
    };
    const auto volumeKeyframes = [this](TrackID track) -> const std::vector<TimelineVolumeKeyframe>& {
        static const std::vector<TimelineVolumeKeyframe> none;
        const auto found = m_volumeKeyframesPerTrack.find(track);
        return found == m_volumeKeyframesPerTrack.end() ? none : found->second;
    };
    const TimelineSelection& selection = *m_selection;
    switch (selection.kind()) {
    case TimelineSelection::Kind::track:
        return true;
    case TimelineSelection::Kind::zoomRange:
        return has(m_zoomRanges, selection.id());
    case TimelineSelection::Kind::speedRange:
        return has(m_speedRanges, selection.id());
    case TimelineSelection::Kind::cameraPiPKeyframe:
        return has(m_cameraPiPKeyframes, selection.id());
    case TimelineSelection::Kind::cameraPiPSegment:
        return has(m_cameraPiPKeyframes, selection.from()) && has(m_cameraPiPKeyframes, selection.to());
    case TimelineSelection::Kind::volumeKeyframe:
        return has(volumeKeyframes(selection.trackID()), selection.id());
    case TimelineSelection::Kind::volumeSegment: {
        const auto keyframes = volumeKeyframes(selection.trackID());
        return has(keyframes, selection.from()) && has(keyframes, selection.to());
    }
    case TimelineSelection::Kind::annotation:
        return has(m_annotations, selection.id());
    case TimelineSelection::Kind::subtitle:
        return has(m_subtitles, selection.id());
    case TimelineSelection::Kind::keystroke:
        return has(m_keystrokeEvents, selection.id());
    }
    return true;
}
