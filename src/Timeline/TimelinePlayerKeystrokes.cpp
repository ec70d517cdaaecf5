// Key presses: the recorded ones copied into the document once, the writer of
// the stored list, and the overlay's settings in the compositor config.
#include "Model/KeystrokeEvent.h"
#include "Timeline/TimelinePlayer.h"

// Seeds the editable list from the recording only while the document has no list of its own. A
// stored list that is empty still counts as one, so key presses deleted earlier do not come back
// on the next load.
void TimelinePlayer::loadKeystrokeEvents()
{
    if (!m_sessionInfo)
        return;
    if (m_sessionInfo->editState.keystrokeEvents || m_sessionInfo->keystrokeEvents.empty())
        return;
    syncKeystrokeEvents(keystrokeEventsFromRecorded(m_sessionInfo->keystrokeEvents));
}

void TimelinePlayer::syncKeystrokeEvents(const std::vector<KeystrokeEvent>& events)
{
    // The whole list is replaced without an undo step, so filling it in at load leaves nothing for
    // the user to undo.
    commitEdit(EditCycle { UndoStep::none, Derived::keystrokes, Refresh::compositor }, [&](EditState& state) {
        state.keystrokeEvents = events;
        return true;
    });
}

void TimelinePlayer::syncKeystrokeOverlay()
{
    // Works on a copy because m_keystrokeEvents must stay in timeline time; shifting it in place
    // would apply the speed ranges again on each call. The compositor runs in composition time:
    // with a 2x range over 0 to 10 s, a key at 4 s is shown at 2 s.
    std::vector<TimelineKeystrokeEvent> events = m_keystrokeEvents;
    for (TimelineKeystrokeEvent& event : events)
        event.time = compositionTime(event.time);
    // These defaults hold when no session is open, and each one separately when the document
    // leaves that setting unset.
    CodablePoint position { 0.1, 0.9 };
    double scale = 5.0;
    KeystrokeOverlayStyling styling;
    if (m_sessionInfo) {
        const EditState& state = m_sessionInfo->editState;
        position = state.keystrokeOverlayPosition.value_or(position);
        scale = state.keystrokeOverlayScale.value_or(scale);
        styling = state.keystrokeOverlayStyling.value_or(styling);
    }
    // Everything is worked out before the lock is taken, so it is held just for the stores.
    auto config = m_compositorConfig->lock();
    config->setKeystrokeEvents(std::move(events));
    config->keystrokeOverlayEnabled = m_keystrokeOverlayEnabled;
    config->keystrokeOverlayPosition = position;
    config->keystrokeOverlayScale = scale;
    config->keystrokeOverlayStyling = styling;
}

// ---- Edits of single key presses ----------------------------------------------------------

namespace {
constexpr auto kKeystrokeEdit = TimelinePlayer::Derived::keystrokes;
} // namespace

TimelinePlayer::OptionalUuid TimelinePlayer::selectedKeystrokeId() const
{
    if (m_selection && m_selection->kind() == TimelineSelection::Kind::keystroke)
        return m_selection->id();
    return std::nullopt;
}

void TimelinePlayer::editKeystroke(
    const Uuid& id, const std::function<bool(KeystrokeEvent&, std::vector<KeystrokeEvent>&)>& change)
{
    editItem(
        EditCycle { UndoStep::record, kKeystrokeEdit, Refresh::compositor }, &EditState::keystrokeEvents, id, change);
}

void TimelinePlayer::deleteKeystroke(Uuid id)
{
    editList(EditCycle { UndoStep::record, kKeystrokeEdit, Refresh::compositor }, &EditState::keystrokeEvents,
        [&](std::vector<KeystrokeEvent>& events) {
            std::erase_if(events, [&](const KeystrokeEvent& event) { return event.id == id; });
            return true;
        });
    // An empty result never equals an id, so the selection moves to the screen track only if the
    // deleted key press was the selected one.
    if (selectedKeystrokeId() == id)
        select(TimelineSelection::track(TrackID::screen));
}

void TimelinePlayer::deleteAllKeystrokes()
{
    commitEdit(EditCycle { UndoStep::record, kKeystrokeEdit, Refresh::compositor }, [](EditState& state) {
        // An empty list is stored rather than no list: with none, loadKeystrokeEvents would copy
        // the recorded key presses in again.
        state.keystrokeEvents = std::vector<KeystrokeEvent> {};
        return true;
    });
    select(TimelineSelection::track(TrackID::screen));
}

// Takes a timeline time but stores a source time, so the key press stays with its moment of the
// recording when regions change. If the first region starts at source 5 s, a drop at 2 s is stored
// as 7 s.
void TimelinePlayer::moveKeystroke(Uuid id, double time)
{
    // A NaN would also break the ordering that the sort below depends on.
    if (!FiniteArguments::allFinite(time))
        return;
    editKeystroke(id, [&](KeystrokeEvent& event, std::vector<KeystrokeEvent>& events) {
        const auto sourceTime = m_sessionInfo->editState.sourceTimeForTimelineTime(time);
        // With no source moment at that time, the event and the list order are left untouched.
        if (!sourceTime)
            return false;
        event.sourceTime = *sourceTime;
        // Runs after the new time is written, since it sorts by that time; being stable, it keeps
        // key presses with equal times in their order. It moves elements about, so change the
        // event before it, not after.
        std::stable_sort(events.begin(), events.end(),
            [](const KeystrokeEvent& a, const KeystrokeEvent& b) { return a.sourceTime < b.sourceTime; });
        return true;
    });
}

void TimelinePlayer::updateKeystrokeText(Uuid id, const std::string& text)
{
    editKeystroke(id, [&](KeystrokeEvent& event, std::vector<KeystrokeEvent>&) {
        event.displayString = text;
        return true;
    });
}

void TimelinePlayer::toggleKeystrokeEnabled(Uuid id)
{
    editKeystroke(id, [](KeystrokeEvent& event, std::vector<KeystrokeEvent>&) {
        event.enabled = !event.enabled;
        return true;
    });
}
