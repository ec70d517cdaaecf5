// Undo and redo: whole-document snapshots of the edit state in two in-memory
// stacks (at most 50 together), and applying a document as the current one
// (through the edit path, without a snapshot of its own).
#include "Timeline/TimelinePlayer.h"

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
    if (from.empty() || !m_sessionInfo)
        return;
    m_annotationDragOrigin.reset();
    to.push_back(m_sessionInfo->editState);
    EditState state = std::move(from.back());
    from.pop_back();
    applyEditState(state);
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
