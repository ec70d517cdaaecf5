// Key presses: the recorded ones copied into the document once, the writer of
// the stored list, and the overlay's settings in the compositor config.
#include "Model/KeystrokeEvent.h"
#include "Timeline/TimelinePlayer.h"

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
    commitEdit(EditCycle { UndoStep::none, Derived::keystrokes, Refresh::compositor }, [&](EditState& state) {
        state.keystrokeEvents = events;
        return true;
    });
}

void TimelinePlayer::syncKeystrokeOverlay()
{
    std::vector<TimelineKeystrokeEvent> events = m_keystrokeEvents;
    for (TimelineKeystrokeEvent& event : events)
        event.time = compositionTime(event.time);
    CodablePoint position { 0.1, 0.9 };
    double scale = 5.0;
    KeystrokeOverlayStyling styling;
    if (m_sessionInfo) {
        const EditState& state = m_sessionInfo->editState;
        position = state.keystrokeOverlayPosition.value_or(position);
        scale = state.keystrokeOverlayScale.value_or(scale);
        styling = state.keystrokeOverlayStyling.value_or(styling);
    }
    auto config = m_compositorConfig->lock();
    config->setKeystrokeEvents(std::move(events));
    config->keystrokeOverlayEnabled = m_keystrokeOverlayEnabled;
    config->keystrokeOverlayPosition = position;
    config->keystrokeOverlayScale = scale;
    config->keystrokeOverlayStyling = styling;
}
