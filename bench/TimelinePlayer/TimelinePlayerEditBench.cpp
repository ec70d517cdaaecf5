// Main-thread time of one committed edit on the one-hour session of
// bench/Model (200,000 cursor events, 10,000 keystrokes): the time the
// operation blocks the main thread, from the call until it returns, with the
// writer thread saving "edits.json" meanwhile. The preview's builder answers
// at once without a composition, so what is measured is the player's own
// work: snapshot, change, hand-over to the writer, republished lists and the
// start of the rebuild (the copy of the session the build reads).
//
// For comparison, BM_SynchronousSave is the save as the main thread did it
// before the writer thread: encoding plus the atomic write with fsync.
#include <chrono>
#include <ctime>
#include <fstream>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Model/EditStateEncoding.h"
#include "OneHourSession.h"
#include "Platform/Media/FakePlayer.h"
#include "Platform/System/Notifications.h"
#include "QuietPlayerBench.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"

namespace {

struct Session {
    QTemporaryDir dir;
    std::filesystem::path folder;

    Session()
        : folder(dir.path().toStdString())
    {
        std::ofstream(folder / "session.json", std::ios::binary) << OneHourSession::manifest();
        EditState edits = EditState::defaultState(OneHourSession::duration);
        edits.regions = { TimeRegion { Uuid::random(), 0, 1800 }, TimeRegion { Uuid::random(), 1810, 3600 } };
        edits.keystrokeEvents = OneHourSession::keystrokes();
        std::ofstream(folder / "edits.json", std::ios::binary) << *encodeEditState(edits);
    }
};

std::unique_ptr<TimelinePlayer> openPlayer(const Session& session)
{
    TimelinePlayerServices services;
    services.builder = std::make_shared<AnsweringBuilder>();
    services.makePlayer = [] { return std::make_unique<FakePlayer>(); };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    services.notifications = &NotificationCenter::defaultCenter();
    auto player = std::make_unique<TimelinePlayer>(std::move(services));
    QCoro::waitFor(player->loadSession(session.folder));
    player->waitForSaves();
    return player;
}

double mainThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Times `edit(i)` for the i-th iteration on the main thread (wall time, and
// the main thread's own CPU time as "main_cpu_ms"). Between gestures the
// writer and the cursor events' worker keep up with the edits, as they do
// while a person edits: their waits are not timed. "later_cpu_ms" is the main
// thread's CPU time in the events the edit left behind (the publication of
// the derived cursor events, the end of the rebuild), outside the edit.
void timeEdits(benchmark::State& state, TimelinePlayer& player, const std::function<void(int)>& edit)
{
    int i = 0;
    double cpuSeconds = 0;
    double laterSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = mainThreadCpuSeconds();
        edit(++i);
        cpuSeconds += mainThreadCpuSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        player.waitForSaves();
        const double laterStart = mainThreadCpuSeconds();
        while (player.isDerivingCursorEvents())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        laterSeconds += mainThreadCpuSeconds() - laterStart;
    }
    state.counters["main_cpu_ms"] = cpuSeconds * 1e3 / double(state.iterations());
    state.counters["later_cpu_ms"] = laterSeconds * 1e3 / double(state.iterations());
}

// Moves the cut between the two regions back and forth: every list is
// republished through the regions and the composition rebuilt.
void BM_RegionEdit(benchmark::State& state)
{
    Session session;
    auto player = openPlayer(session);
    timeEdits(state, *player, [&](int i) { player->moveRegionBoundary(0, 1800 + (i % 2 ? 1.0 : -1.0)); });
}
BENCHMARK(BM_RegionEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Undo and redo: a whole document applied, every list and setting derived again.
void BM_UndoRedo(benchmark::State& state)
{
    Session session;
    auto player = openPlayer(session);
    player->moveRegionBoundary(0, 1801);
    timeEdits(state, *player, [&](int i) { i % 2 ? player->undo() : player->redo(); });
}
BENCHMARK(BM_UndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A zoom range's scale: the compositor's copy and a redraw, no rebuild.
void BM_ZoomEdit(benchmark::State& state)
{
    Session session;
    auto player = openPlayer(session);
    player->addZoomRange(100, 2);
    const Uuid id = player->zoomRanges().at(0).id;
    timeEdits(state, *player, [&](int i) { player->setZoomRangeScale(id, i % 2 ? 2.0 : 2.5); });
}
BENCHMARK(BM_ZoomEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A session setting (the keystroke overlay's place): the no-undo save with a
// compositor refresh, the lightest committed change.
void BM_SessionSettingSave(benchmark::State& state)
{
    Session session;
    auto player = openPlayer(session);
    timeEdits(state, *player, [&](int i) {
        const double x = i % 2 ? 0.2 : 0.3;
        player->saveSessionSettings([&](EditState& edits) {
            edits.keystrokeOverlayPosition = CodablePoint { x, 0.9 };
        });
    });
}
BENCHMARK(BM_SessionSettingSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SynchronousSave(benchmark::State& state)
{
    Session session;
    auto player = openPlayer(session);
    const EditState edits = player->sessionInfo()->editState;
    for (auto _ : state) {
        if (!SessionLoader::saveEditState(edits, session.folder))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SynchronousSave)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    return runQuietPlayerBenchmarks(argc, argv);
}
