// The waveform pass of a load runs beside it: the session is loaded (and the
// editor's page shown) before the stems are read; the levels that arrive
// later are cut to the regions as they are then, a pass that fails leaves the
// strips plain, and a pass outlived by its player or superseded by a reload
// is stopped and changes nothing.
#include <atomic>
#include <chrono>
#include <cstdio>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PlayerSurface.h"
#include "SessionPlayerTest.h"
#include "Support/Wait.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

WaveformData ramp(int count, float scale = 1)
{
    WaveformData data;
    for (int i = 0; i < count; ++i)
        data.samples.push_back(scale * float(i) / float(count));
    return data;
}

class TimelinePlayerWaveformPassTest : public SessionPlayerTest {
protected:
    TimelinePlayerServices services() override
    {
        TimelinePlayerServices services = fakes.services();
        services.readWaveforms = held.reader();
        return services;
    }
    static SessionSpec withAudio()
    {
        SessionSpec spec;
        spec.duration = 9;
        spec.systemAudio = true;
        spec.mic = true;
        spec.edits = editsWithRegions({ region(0, 3), region(6, 9) });
        return spec;
    }
    // The source levels as the player's regions cut them now.
    static std::optional<WaveformData> cut(const TimelinePlayer& player, const WaveformData& source)
    {
        auto samples = player.sessionInfo()->editState.trimmedWaveform(source.samples, player.sessionInfo()->duration);
        return samples ? std::optional(WaveformData { *samples }) : std::nullopt;
    }

    // A player on a new session of `spec`, loaded while the waveform pass is
    // held: the load must not wait for the pass. Under a load that does, the
    // test fails (and the pass is let go) rather than hang.
    std::unique_ptr<TimelinePlayer> openWhileHeld(const SessionSpec& spec)
    {
        ++m_sessions;
        writeSession(sessionFolder(m_sessions), spec);
        auto player = std::make_unique<TimelinePlayer>(services());
        loadWhileHeld(*player, sessionFolder(m_sessions));
        if (!HasFatalFailure())
            player->waitForSaves();
        return player;
    }
    // Loads `folder` into `player`, the waveform pass held until it is loaded.
    // Once the player says the pass is under way, the load has nothing left
    // to do but publish what it made: the deadline from then on is only
    // reached by a load that waits for the pass. The time from the pass's
    // start to the load's end is printed. A load that waited fails the test
    // at once (fatally: the rest of it would wait on the pass in turn).
    void loadWhileHeld(TimelinePlayer& player, const std::filesystem::path& folder)
    {
        QCoro::Task<> load = player.loadSession(folder);
        EXPECT_TRUE(processEventsUntil([&] { return player.isReadingWaveforms() || load.isReady(); }))
            << "the load never started the waveform pass";
        const auto started = std::chrono::steady_clock::now();
        const bool loaded = processEventsUntil([&] { return load.isReady(); }, 10000);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("loaded %.3f s after the waveform pass started, the pass held\n", took);
        if (!loaded) {
            held.release();
            QCoro::waitFor(std::move(load));
            FAIL() << "the load waited for the held waveform pass";
        }
    }

    // Lets the pass's reads go once the `read`-th has begun (on a worker
    // thread, after the player started the pass).
    void releaseRead(int read)
    {
        EXPECT_TRUE(waitUntil([&] { return held.reads() >= read; }));
        held.release();
    }

    HeldWaveforms held; // outlives every player of a test (declared after the fixture's fakes)
};

TEST_F(TimelinePlayerWaveformPassTest, LoadEndsBeforeThePassAndItsLevelsFollowTheRegionsOfTheirArrival)
{
    held.result = { ramp(90), ramp(90, 0.5f) };
    std::vector<std::pair<bool, bool>> whenLoaded; // (isReadingWaveforms, has a waveform)
    auto player = std::make_unique<TimelinePlayer>(services());
    QObject::connect(player.get(), &TimelinePlayer::isLoadedChanged,
        [&] { whenLoaded.emplace_back(player->isReadingWaveforms(), player->systemAudioWaveform().has_value()); });
    writeSession(sessionFolder(1), withAudio());
    m_sessions = 1;
    ASSERT_NO_FATAL_FAILURE(loadWhileHeld(*player, sessionFolder(1)));

    ASSERT_TRUE(player->isLoaded());
    EXPECT_EQ(held.timedOut(), 0) << "the load waited for the waveform pass";
    EXPECT_EQ(whenLoaded, (std::vector<std::pair<bool, bool>> { { true, false } }));
    EXPECT_TRUE(player->isReadingWaveforms());
    EXPECT_FALSE(player->systemAudioWaveform());
    EXPECT_FALSE(player->micWaveform());

    // An edit before the levels arrive: they are cut to the regions it made.
    const auto before = cut(*player, held.result.systemAudio.value());
    player->moveRegionBoundary(0, 4);
    const auto after = cut(*player, held.result.systemAudio.value());
    ASSERT_NE(before, after);
    releaseRead(1);
    QCoro::waitFor(player->waitForWaveforms());
    EXPECT_FALSE(player->isReadingWaveforms());
    EXPECT_EQ(player->sourceSystemAudioWaveform(), held.result.systemAudio);
    EXPECT_EQ(player->systemAudioWaveform(), after);
    EXPECT_EQ(player->micWaveform(), cut(*player, held.result.mic.value()));
    EXPECT_EQ(held.reads(), 1);
}

TEST_F(TimelinePlayerWaveformPassTest, TheStemsAreReadOnceThePreviewShowsItsFirstFrame)
{
    held.result = { ramp(90), ramp(90, 0.5f) };
    std::atomic<bool> shown = false;
    std::atomic<int> readsBeforeShown = 0;
    TimelinePlayerServices withSurface = services();
    withSurface.readWaveforms
        = [&, read = withSurface.readWaveforms](const fs::path& folder, bool system, bool mic, std::stop_token stop) {
              if (!shown)
                  ++readsBeforeShown;
              return read(folder, system, mic, stop);
          };
    auto player = std::make_unique<TimelinePlayer>(withSurface);
    // As the preview does: a surface on each new player, as it is made.
    QObject::connect(player.get(), &TimelinePlayer::playerLayerChanged, player.get(), [&] { player->playerLayer(); });
    writeSession(sessionFolder(1), withAudio());
    m_sessions = 1;
    ASSERT_NO_FATAL_FAILURE(loadWhileHeld(*player, sessionFolder(1)));
    // The load's first save, as the editor's page is shown: a pass begun with
    // the load would be reading by its end.
    player->waitForSaves();
    ASSERT_TRUE(player->isLoaded());
    EXPECT_TRUE(player->isReadingWaveforms()) << "the strips say the audio is being read";
    ASSERT_NE(player->playerLayer(), nullptr);

    shown = true;
    fakes.player()->presentFrame(PixelBuffer::create(16, 9));
    // The pass begins from the main thread's events, after the frame's.
    EXPECT_TRUE(processEventsUntil([&] { return held.reads() >= 1; }));
    held.release();
    QCoro::waitFor(player->waitForWaveforms());
    EXPECT_EQ(readsBeforeShown, 0) << "the stems were read before the first frame was shown";
    EXPECT_EQ(player->sourceSystemAudioWaveform(), held.result.systemAudio);
}

TEST_F(TimelinePlayerWaveformPassTest, APassThatFailsLeavesTheSessionOpenWithPlainStrips)
{
    for (const bool throws : { false, true }) {
        SCOPED_TRACE(throws ? "the read throws" : "no levels");
        held.throws = throws;
        held.result = {};
        std::unique_ptr<TimelinePlayer> player;
        ASSERT_NO_FATAL_FAILURE(player = openWhileHeld(withAudio()));
        EXPECT_TRUE(player->isLoaded());
        releaseRead(throws ? 2 : 1);
        QCoro::waitFor(player->waitForWaveforms());
        EXPECT_FALSE(player->isReadingWaveforms()) << "a strip would say it is still being read";
        EXPECT_FALSE(player->systemAudioWaveform());
        EXPECT_FALSE(player->micWaveform());
        EXPECT_TRUE(player->isLoaded());
    }
}

TEST_F(TimelinePlayerWaveformPassTest, APassOutlivedByItsPlayerOrSupersededIsStoppedAndChangesNothing)
{
    held.result = { ramp(90, 0.25f), std::nullopt };
    {
        std::unique_ptr<TimelinePlayer> player;
        ASSERT_NO_FATAL_FAILURE(player = openWhileHeld(withAudio()));
        EXPECT_TRUE(player->isReadingWaveforms());
    }
    // The pass's stop reaches the read; its end finds no player.
    EXPECT_TRUE(waitUntil([&] { return held.stopped() == 1 && held.idle(); }));
    QCoreApplication::processEvents();

    std::unique_ptr<TimelinePlayer> player;
    ASSERT_NO_FATAL_FAILURE(player = openWhileHeld(withAudio()));
    // A reload (a rename's) starts a pass of its own: the first one is
    // stopped, and only the second one's levels are published.
    ASSERT_NO_FATAL_FAILURE(loadWhileHeld(*player, sessionFolder(m_sessions)));
    EXPECT_TRUE(player->isReadingWaveforms());
    // The new pass's read starts once the stopped one has ended.
    EXPECT_TRUE(waitUntil([&] { return held.stopped() == 2 && held.reads() == 3; }));
    held.release();
    QCoro::waitFor(player->waitForWaveforms());
    EXPECT_EQ(player->sourceSystemAudioWaveform(), ramp(90, 0.25f));
    EXPECT_EQ(held.reads(), 3);
}

} // namespace
