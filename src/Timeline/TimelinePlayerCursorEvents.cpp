// The published cursor events: the recording's cursor events moved onto the
// timeline through the kept regions. A one-hour recording holds some 200,000
// of them, tens of megabytes to copy, compare and free: they are never mapped
// on the main thread. Loading publishes the list mapped where the session was
// read; an edit of the regions has them derived on a worker, so the edit
// returns at once, and the list follows as soon as it is ready. The preview's
// builds take the list derived last rather than map them again.
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Timeline/TimelinePlayerPublish.h"

namespace {
using SharedCursorEvents = SharedList<TimelineCursorEvent>;

// Dropping the last reference to a long list frees every event: done on a
// worker, not in the main thread's event.
void releaseOnWorker(SharedCursorEvents list)
{
    if (list.empty())
        return;
    (void)QtConcurrent::run([list = std::move(list)]() mutable { list = {}; });
}
} // namespace

void TimelinePlayer::adoptLoadedCursorEvents(TimelineCursorEvents loaded)
{
    if (!m_sessionInfo)
        return;
    // A load supersedes any derivation still running.
    ++m_cursorEventsGeneration;
    m_cursorEventsDerivation.reset();
    if (!loaded.standsFor(m_sessionInfo->cursorEvents, m_sessionInfo->editState.regions)) {
        // Not what the session shown holds: derived again, as an edit would.
        m_derivedCursorEvents = {};
        deriveCursorEvents();
        return;
    }
    m_derivedCursorEvents = std::move(loaded);
    PUBLISH(cursorEvents, m_derivedCursorEvents.events);
}

void TimelinePlayer::deriveCursorEvents()
{
    if (!m_sessionInfo)
        return;
    TimelineCursorEvents::Spans spans = TimelineCursorEvents::spansOf(m_sessionInfo->editState.regions);
    const SharedCursorEvents& recorded = m_sessionInfo->cursorEvents;
    // A running derivation of the same sources publishes what a new one
    // would; so does the list in effect when it is the one derived (a click
    // toggled since is put back, as a derivation would).
    const bool sameSources = m_cursorEventsDerivation
        ? recorded.sharesStorageWith(m_cursorEventsDerivation->recorded) && spans == m_cursorEventsDerivation->spans
        : recorded.sharesStorageWith(m_derivedCursorEvents.recorded) && spans == m_derivedCursorEvents.spans
            && m_cursorEvents.sharesStorageWith(m_derivedCursorEvents.events);
    if (sameSources)
        return;
    const std::uint64_t generation = ++m_cursorEventsGeneration;
    CursorEventDerivationRun run;
    run.generation = generation;
    run.recorded = recorded;
    run.spans = spans;
    run.published = m_cursorEvents;
    run.result = std::make_shared<DerivedCursorEvents>();
    run.done = QtConcurrent::run(
        [recorded, spans = std::move(spans), published = m_cursorEvents, result = run.result]() mutable {
            result->events = TimelineCursorEvents::derive(std::move(recorded), std::move(spans));
            result->sameAsPublished = result->events.events == published;
        });
    QFuture<void> done = run.done;
    std::shared_ptr<DerivedCursorEvents> result = run.result;
    m_cursorEventsDerivation = std::move(run);
    awaitCursorEventDerivation(generation, std::move(done), std::move(result));
}

QCoro::Task<> TimelinePlayer::awaitCursorEventDerivation(
    std::uint64_t generation, QFuture<void> done, std::shared_ptr<DerivedCursorEvents> result)
{
    QPointer<TimelinePlayer> self(this);
    co_await done;
    // A newer derivation, a load or settleCursorEvents() took its place, or
    // the player is gone: the list is not wanted.
    if (!self || !m_cursorEventsDerivation || m_cursorEventsDerivation->generation != generation) {
        releaseOnWorker(std::exchange(result->events.events, {}));
        co_return;
    }
    CursorEventDerivationRun run = std::move(*m_cursorEventsDerivation);
    m_cursorEventsDerivation.reset();
    publishDerivedCursorEvents(std::move(run));
}

void TimelinePlayer::settleCursorEvents()
{
    if (!m_cursorEventsDerivation)
        return;
    CursorEventDerivationRun run = std::move(*m_cursorEventsDerivation);
    m_cursorEventsDerivation.reset();
    run.done.waitForFinished();
    publishDerivedCursorEvents(std::move(run));
}

void TimelinePlayer::publishDerivedCursorEvents(CursorEventDerivationRun run)
{
    DerivedCursorEvents derived = std::exchange(*run.result, {});
    if (m_cursorEvents.sharesStorageWith(run.published)) {
        // Compared on the worker against this very list.
        if (derived.sameAsPublished) {
            // The list in effect stands for the new sources as well.
            SharedCursorEvents same = std::exchange(derived.events.events, m_cursorEvents);
            m_derivedCursorEvents = std::move(derived.events);
            releaseOnWorker(std::move(same));
            return;
        }
        m_derivedCursorEvents = derived.events;
        SharedCursorEvents replaced = std::exchange(m_cursorEvents, std::move(derived.events.events));
        emit cursorEventsChanged();
        releaseOnWorker(std::move(replaced));
        return;
    }
    m_derivedCursorEvents = derived.events;
    PUBLISH(cursorEvents, std::move(derived.events.events));
}
