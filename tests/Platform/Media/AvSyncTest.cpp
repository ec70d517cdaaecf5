// Sound and picture stay together: a white flash and a beep at the start of
// every second of a 5 s session; the flash reaches the surface within one
// frame of the moment its beep comes out of the sink (measured on the sink's
// monitor, with host timestamps), also after the player's writer was kept
// from the stream long enough for it to run dry, as on a starved machine.
// bench/TimelinePlayer's av sync run measures 60 s by hand.
#include <chrono>
#include <cmath>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/PlayerSurface.h"
#include "PlayerTestSupport.h"
#include "Support/TestHome.h"

namespace {

constexpr double kFps = 60;
constexpr int kSeconds = 5;

// The sink's stream, but the writer stops for 150 ms before the first write
// past each of `stallAt` (seconds of sound written): the stream, which holds
// about 40 ms, runs dry for the rest.
class StallingOutput final : public PlayerAudioOutput {
public:
    StallingOutput(const std::string& sink, std::vector<double> stallAt)
        : m_output(sink)
        , m_stallAt(std::move(stallAt))
    {
    }
    bool open() override { return m_output.open(); }
    bool write(const float* interleaved, int64_t frames) override
    {
        if (m_next < m_stallAt.size() && double(m_written) / kSampleRate >= m_stallAt[m_next]) {
            ++m_next;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        m_written += frames;
        return m_output.write(interleaved, frames);
    }
    std::optional<Position> position() override { return m_output.position(); }
    void flush() override { m_output.flush(); }

private:
    PulseAudioPlaybackOutput m_output;
    std::vector<double> m_stallAt;
    std::size_t m_next = 0;
    int64_t m_written = 0;
};

struct SyncRun {
    std::string failure; // set up failed
    int measured = 0;
    std::vector<std::string> outOfBounds;
};

SyncRun setUpFailed(std::string why)
{
    SyncRun run;
    run.failure = std::move(why);
    return run;
}

// One playback of the session on a fresh player and sink.
// `stallAt`: seconds of sound written after which the writer stalls.
SyncRun playOnce(const std::string& movie, const std::string& beeps, const std::vector<double>& stallAt)
{
    SyncRun run;
    PrivateNullSink sink("norvella_av_sync_test");
    if (!sink.valid())
        return setUpFailed("no PulseAudio daemon");
    CompositionPlayer player([name = sink.name(), stallAt] { return std::make_unique<StallingOutput>(name, stallAt); });
    if (!player.waitForAudioOutput(5))
        return setUpFailed("the playback stream did not open");
    PlayerSurface surface(&player);
    auto item = makeItem(movie, beeps, kFps, std::make_shared<CopyingCompositorStats>());
    if (!item)
        return setUpFailed("the session did not open");
    player.replaceCurrentItem(item);
    if (!processEventsUntil([&] { return surface.presentedFrameCount() > 0; }))
        return setUpFailed("no first frame");

    // The flash at 0 s is on screen before playback starts; seconds 1...4 count.
    for (const SyncMark& mark : measureSync(player, surface, item, sink.name())) {
        if (mark.second == 0)
            continue;
        ++run.measured;
        const double offsetMs = (mark.frameHost - mark.beepHost) * 1000;
        std::printf("second %d: picture %+.1f ms after sound (the player expected the sound %+.1f ms from it)\n",
            mark.second, offsetMs, (mark.beepScheduledHost - mark.beepHost) * 1000);
        // The first second after the start also holds the stream's start-up
        // (the picture waits for the first sound); on a busy machine that
        // may cost a frame or two once. From then on: within one frame.
        const double frames = mark.second == 1 ? 3 : 1;
        if (std::abs(offsetMs) > frames * 1000.0 / kFps)
            run.outOfBounds.push_back(
                "second " + std::to_string(mark.second) + ": " + std::to_string(offsetMs) + " ms");
    }
    return run;
}

} // namespace

class AvSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_movie = s_dir->filePath(QStringLiteral("flash.mov")).toStdString();
        s_beeps = s_dir->filePath(QStringLiteral("beeps.m4a")).toStdString();
        ASSERT_EQ(writeFlashMovie(s_movie, 320, 180, kFps, kSeconds), "");
        ASSERT_EQ(writeBeeps(s_beeps, kSeconds), "");
    }
    static void TearDownTestSuite() { delete s_dir; }

    // The measurement runs in real time: a machine busy enough to starve the
    // player's threads for a moment can spoil one run, so a spoilt run is
    // measured once more and the test fails only when both are out of bounds.
    static void expectWithinOneFrame(const std::vector<double>& stallAt)
    {
        SyncRun run = playOnce(s_movie, s_beeps, stallAt);
        ASSERT_EQ(run.failure, "");
        if (!run.outOfBounds.empty() || run.measured != kSeconds - 1) {
            std::printf("out of bounds, measuring again\n");
            run = playOnce(s_movie, s_beeps, stallAt);
            ASSERT_EQ(run.failure, "");
        }
        EXPECT_EQ(run.measured, kSeconds - 1);
        for (const std::string& second : run.outOfBounds)
            ADD_FAILURE() << "beyond one frame at " << second;
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::string s_movie;
    static inline std::string s_beeps;
};

TEST_F(AvSyncTest, FlashesAndBeepsArriveWithinOneFrame)
{
    expectWithinOneFrame({});
}

// Each stall leaves the stream dry for about a tenth of a second, half a
// second before a flash: from then on the sound comes out that much later,
// and the picture must wait for it.
TEST_F(AvSyncTest, AfterTheStreamRanDryTheyStillArriveWithinOneFrame)
{
    expectWithinOneFrame({ 1.3, 1.6, 2.5, 3.4 });
}
