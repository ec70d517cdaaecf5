// The published cursor events: the recording's cursor events moved onto the
// timeline through the kept regions. A one-hour recording holds some 200,000
// of them, tens of megabytes to copy, compare and free: an edit of the
// regions has them derived on a worker, so the edit returns at once, and the
// list follows as soon as it is ready. Loading derives them at once, so a
// loaded session publishes everything together.
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Timeline/TimelinePlayerPublish.h"

namespace {
using SharedCursorEvents = SharedList<TimelineCursorEvent>;

std::vector<std::pair<double, double>> spansOf(const std::vector<TimeRegion>& regions)
{
    std::vector<std::pair<double, double>> spans;
    spans.reserve(regions.size());
    for (const TimeRegion& region : regions)
        spans.emplace_back(region.sourceStart, region.sourceEnd);
    return spans;
}

// The mapping reads only the regions (any thread).
SharedCursorEvents onTimeline(const std::vector<std::pair<double, double>>& spans, const SharedCursorEvents& recorded)
{
    EditState cut;
    cut.regions.reserve(spans.size());
    for (const auto& [start, end] : spans)
        cut.regions.push_back(TimeRegion { Uuid(), start, end });
    return cut.sharedTimelineCursorEvents(recorded);
}

// Dropping the last reference to a long list frees every event: done on a
// worker, not in the main thread's event.
void releaseOnWorker(SharedCursorEvents list)
{
    if (list.empty())
        return;
    (void)QtConcurrent::run([list = std::move(list)]() mutable { list = {}; });
}
} // namespace

void TimelinePlayer::deriveCursorEvents(Derivation derivation)
{
    if (!m_sessionInfo)
        return;
    CursorEventSources sources { m_sessionInfo->cursorEvents, spansOf(m_sessionInfo->editState.regions) };
    const bool sameSources = sources.recorded.sharesStorageWith(m_cursorEventsDerivedFrom.recorded)
        && sources.spans == m_cursorEventsDerivedFrom.spans;
    // A running derivation of the same sources publishes what a new one
    // would; so does the list in effect when it is the one derived (a click
    // toggled since is put back, as a derivation would).
    if (sameSources && derivation == Derivation::onWorker
        && (m_cursorEventsDerivation || m_cursorEvents.sharesStorageWith(m_derivedCursorEvents)))
        return;
    const std::uint64_t generation = ++m_cursorEventsGeneration;
    m_cursorEventsDerivedFrom = sources;
    if (derivation == Derivation::now) {
        m_cursorEventsDerivation.reset();
        m_derivedCursorEvents = onTimeline(sources.spans, sources.recorded);
        PUBLISH(cursorEvents, m_derivedCursorEvents);
        return;
    }
    CursorEventDerivationRun run;
    run.generation = generation;
    run.published = m_cursorEvents;
    run.result = std::make_shared<DerivedCursorEvents>();
    run.done = QtConcurrent::run([sources = std::move(sources), published = m_cursorEvents, result = run.result] {
        result->events = onTimeline(sources.spans, sources.recorded);
        result->sameAsPublished = result->events == published;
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
        releaseOnWorker(std::exchange(result->events, {}));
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
            m_derivedCursorEvents = m_cursorEvents;
            releaseOnWorker(std::move(derived.events));
            return;
        }
        m_derivedCursorEvents = derived.events;
        SharedCursorEvents replaced = std::exchange(m_cursorEvents, std::move(derived.events));
        emit cursorEventsChanged();
        releaseOnWorker(std::move(replaced));
        return;
    }
    m_derivedCursorEvents = derived.events;
    PUBLISH(cursorEvents, std::move(derived.events));
}
