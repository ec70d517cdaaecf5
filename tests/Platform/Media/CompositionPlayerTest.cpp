// The real player on stems the test writes (frames that carry their index as
// a colour, a tone), playing through a private null sink of the test
// PulseAudio daemon.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/PlayerSurface.h"
#include "PlayerTestSupport.h"
#include "Support/TestHome.h"
#include "Support/Wait.h"

namespace {

constexpr double kFps = 30;
constexpr int kFrames = 90; // 3 s

class CompositionPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_movie = s_dir->filePath(QStringLiteral("screen.mov")).toStdString();
        s_tone = s_dir->filePath(QStringLiteral("tone.m4a")).toStdString();
        ASSERT_EQ(fixtures::writeIndexedMovie(s_movie, 160, 96, kFps, kFrames), "");
        ASSERT_EQ(fixtures::writeSine(s_tone, 3.0, 440), "");
        s_sink = new PrivateNullSink("norvella_player_test");
    }
    static void TearDownTestSuite()
    {
        delete s_sink;
        delete s_dir;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_sink->valid()) << "no PulseAudio daemon";
        player = std::make_unique<CompositionPlayer>(
            [name = s_sink->name()] { return std::make_unique<PulseAudioPlaybackOutput>(name); });
        ASSERT_TRUE(player->waitForAudioOutput(5));
        surface = std::make_unique<PlayerSurface>(player.get());
        item = makeItem(s_movie, s_tone, kFps, stats);
        ASSERT_TRUE(item);
        player->replaceCurrentItem(item);
        ASSERT_TRUE(processEventsUntil([&] { return surface->presentedFrameCount() > 0; }));
    }

    void TearDown() override
    {
        surface.reset();
        player.reset();
    }

    bool seekAndWait(double seconds)
    {
        bool done = false, finished = false;
        player->seek(MediaTime::fromSeconds(seconds, 1'000'000'000), [&](bool f) {
            done = true;
            finished = f;
        });
        return processEventsUntil([&] { return done; }) && finished;
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::string s_movie;
    static inline std::string s_tone;
    static inline PrivateNullSink* s_sink = nullptr;
    std::shared_ptr<CopyingCompositorStats> stats = std::make_shared<CopyingCompositorStats>();
    std::unique_ptr<CompositionPlayer> player;
    std::unique_ptr<PlayerSurface> surface;
    std::shared_ptr<PlayerItem> item;
};

TEST_F(CompositionPlayerTest, PlaybackTicksEveryFiftyMillisecondsOnTheAudioClock)
{
    std::vector<double> ticks;
    player->addPeriodicTimeObserver(MediaTime(1, 20), [&](const MediaTime& t) { ticks.push_back(t.seconds()); });
    const double started = CompositionPlayer::hostSeconds();
    player->play();
    // Plays for a while: the ticks of that stretch of real time are what is checked.
    processEventsUntil([] { return false; }, 1200);
    player->pause();
    const double wall = CompositionPlayer::hostSeconds() - started;

    EXPECT_TRUE(player->isAudioClockActive());
    EXPECT_GT(player->statistics().audioFramesWritten, 48000 / 2);
    ASSERT_GT(ticks.size(), 15u);
    std::vector<double> steps;
    for (std::size_t i = 2; i + 1 < ticks.size(); ++i)
        steps.push_back(ticks[i] - ticks[i - 1]);
    std::sort(steps.begin(), steps.end());
    EXPECT_NEAR(steps[steps.size() / 2], 0.05, 0.008) << "median tick";
    // The clock is the sound's: never ahead of the time that passed, and
    // behind it only by what the sink lacked (the real-time pass runs ahead
    // of other work, but a machine busy far beyond its cores still starves
    // the stream for about a quarter of the time; a clock at half speed or
    // slower is a fault).
    const double played = player->currentTime().seconds();
    EXPECT_LE(played, wall + 0.05);
    EXPECT_GE(played, wall * 0.6);
    EXPECT_GT(surface->presentedFrameCount(), 20);
    // Paused, the picture is the clock's, once the render thread (which may
    // trail while playing on a busy machine) has caught up.
    EXPECT_TRUE(processEventsUntil([&] { return std::abs(indexOf(surface->currentFrame()) - played * kFps) <= 1.5; }))
        << "frame " << indexOf(surface->currentFrame()) << " shown at " << played << " s";
}

TEST_F(CompositionPlayerTest, SeeksLandOnTheExactFrameAndRedrawsReuseTheDecodedFrame)
{
    for (int frame : { 47, 3, 88, 46, 47 }) {
        // Anywhere inside the frame's interval shows exactly that frame.
        ASSERT_TRUE(seekAndWait((frame + 0.6) / kFps)) << frame;
        EXPECT_EQ(indexOf(surface->currentFrame()), frame);
        EXPECT_EQ(player->currentTime(), MediaTime::fromSeconds((frame + 0.6) / kFps, 1'000'000'000));
    }
    const auto before = player->statistics();
    const int rendersBefore = stats->renders;
    ASSERT_TRUE(seekAndWait(player->currentTime().seconds() + 1.0 / 6000));
    const auto after = player->statistics();
    EXPECT_EQ(after.decodedFrames, before.decodedFrames) << "a redraw decodes nothing";
    EXPECT_GT(after.reusedFrames, before.reusedFrames);
    EXPECT_GT(stats->renders, rendersBefore) << "but composites again";

    // A rebuilt item over the same files redraws from the same decoded frame.
    auto rebuilt = makeItem(s_movie, s_tone, kFps, stats);
    player->replaceCurrentItem(rebuilt);
    ASSERT_TRUE(seekAndWait((47 + 0.6) / kFps + 2.0 / 6000));
    EXPECT_EQ(player->statistics().decodedFrames, after.decodedFrames);
    EXPECT_EQ(indexOf(surface->currentFrame()), 47);
}

// Where a rehearsed seek lands in the 3 s item over `movie`: in the
// key-frame interval the middle lies in, as far in as six tenths of the
// interval before it (the stem's key frames as its index has them, which
// the encoder places about, not exactly, where asked).
double rehearsedFrameSeconds(const std::string& movie)
{
    auto reader = MediaReader::openVideo(*MediaAsset::open(movie), 1);
    const MediaTime key = *(*reader)->keyFrameAtOrBefore(MediaTime(3, 2));
    const MediaTime before = *(*reader)->keyFrameAtOrBefore(key - MediaTime(1, 6000));
    return std::floor((key.seconds() + 0.6 * (key - before).seconds()) * kFps) / kFps;
}

// Left alone after its first frame, the player rehearses a seek into the
// middle of the item, once: nothing of it is shown, and playing from the
// frame shown goes on from there exactly.
TEST_F(CompositionPlayerTest, AfterItsFirstFrameThePlayerRehearsesAFarSeekUnseen)
{
    ASSERT_TRUE(processEventsUntil([&] { return stats->rehearsals > 0; }));
    EXPECT_EQ(stats->rehearsals, 1);
    EXPECT_NEAR(stats->rehearsedSeconds, rehearsedFrameSeconds(s_movie), 0.5 / kFps)
        << "deep in the key-frame interval of the middle";
    EXPECT_EQ(surface->presentedFrameCount(), 1);
    EXPECT_EQ(indexOf(surface->currentFrame()), 0);

    std::vector<std::pair<double, int>> shown; // (item seconds, frame index)
    QObject context;
    QObject::connect(surface.get(), &PlayerSurface::frameChanged, &context,
        [&](const MediaTime& t) { shown.emplace_back(t.seconds(), indexOf(surface->currentFrame())); });
    player->play();
    ASSERT_TRUE(processEventsUntil([&] { return shown.size() >= 20; }));
    player->pause();
    // (The movie's frame 1 is one step of red from frame 0, which its
    // encoder does not keep apart.)
    for (const auto& [seconds, index] : shown) {
        if (seconds * kFps > 1.5)
            EXPECT_EQ(index, int(std::floor(seconds * kFps + 1e-6))) << seconds;
    }
    EXPECT_LT(shown.front().first, 0.5) << "played on from the first frame";

    // Nor again after a seek, or in a rebuilt item over the same files: the
    // half second left idle is ample for it.
    ASSERT_TRUE(seekAndWait(1.0));
    player->replaceCurrentItem(makeItem(s_movie, s_tone, kFps, stats));
    ASSERT_TRUE(seekAndWait(2.0));
    processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(stats->rehearsals, 1);

    // An item over other files is rehearsed in turn, as deep into the
    // interval the middle lies in as its own key frames are apart (about
    // half a second here).
    const std::string other = s_dir->filePath(QStringLiteral("other.mov")).toStdString();
    ASSERT_EQ(fixtures::writeIndexedMovie(other, 160, 96, kFps, kFrames, false, 0.5), "");
    player->replaceCurrentItem(makeItem(other, {}, kFps, stats));
    ASSERT_TRUE(processEventsUntil([&] { return stats->rehearsals > 1; }));
    EXPECT_NEAR(stats->rehearsedSeconds, rehearsedFrameSeconds(other), 0.5 / kFps);
}

// The rehearsal's drawing comes at once; its decoding waits to be left
// alone. A seek in between is answered exactly, and takes that decoding
// over: nothing is decoded for the rehearsal after it.
TEST_F(CompositionPlayerTest, ASeekAfterTheRehearsalsDrawingTakesOverItsDecoding)
{
    ASSERT_TRUE(processEventsUntil([&] { return stats->rehearsals > 0; }));
    ASSERT_TRUE(seekAndWait((47 + 0.5) / kFps));
    EXPECT_EQ(indexOf(surface->currentFrame()), 47);
    const int64_t decoded = player->statistics().decodedFrames;
    // Left alone for longer than the rehearsal waits.
    processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(player->statistics().decodedFrames, decoded);
    EXPECT_EQ(stats->rehearsals, 1);
    ASSERT_TRUE(seekAndWait((20 + 0.5) / kFps));
    EXPECT_EQ(indexOf(surface->currentFrame()), 20);
}

// Play pressed on a paused frame goes on from the frame after it: the one on
// screen is not drawn and shown again first, which would put the first
// moving picture off by a drawing. The item's first frame, from decoders
// just opened, and a seek's frame inside its interval.
TEST_F(CompositionPlayerTest, PlayGoesOnFromThePausedFrameWithoutShowingItAgain)
{
    for (const double at : { 0.0, (47 + 0.5) / kFps }) {
        if (at > 0) {
            ASSERT_TRUE(seekAndWait(at));
        }
        const MediaTime paused = surface->frameTime();
        std::vector<MediaTime> shown;
        QObject context;
        QObject::connect(
            surface.get(), &PlayerSurface::frameChanged, &context, [&](const MediaTime& t) { shown.push_back(t); });
        player->play();
        ASSERT_TRUE(processEventsUntil([&] { return !shown.empty(); })) << at;
        player->pause();
        EXPECT_GT(shown.front().seconds(), paused.seconds()) << "played from " << at << " s";
    }
}

TEST_F(CompositionPlayerTest, FramesAreDrawnWithTheirOwnItemsCompositorConfig)
{
    // Another editor window's player with its config, and this player's item
    // swapped for a rebuilt one with a new config: every frame is drawn with
    // the config of the item it belongs to, never the other window's.
    const auto mine = std::make_shared<int>(1), theirs = std::make_shared<int>(2), rebuilt = std::make_shared<int>(3);
    auto myStats = std::make_shared<CopyingCompositorStats>(), theirStats = std::make_shared<CopyingCompositorStats>();
    player->replaceCurrentItem(makeItem(s_movie, {}, kFps, myStats, mine));
    CompositionPlayer other;
    PlayerSurface otherSurface(&other);
    other.replaceCurrentItem(makeItem(s_movie, {}, kFps, theirStats, theirs));
    ASSERT_TRUE(seekAndWait(1.0));
    ASSERT_TRUE(processEventsUntil([&] { return otherSurface.presentedFrameCount() > 0; }));
    EXPECT_EQ(myStats->lastConfig, mine.get());
    EXPECT_EQ(theirStats->lastConfig, theirs.get());

    player->replaceCurrentItem(makeItem(s_movie, {}, kFps, myStats, rebuilt));
    ASSERT_TRUE(seekAndWait(1.5));
    EXPECT_EQ(myStats->lastConfig, rebuilt.get());
    EXPECT_EQ(theirStats->lastConfig, theirs.get());
}

TEST_F(CompositionPlayerTest, SupersededSeekCompletesUnfinished)
{
    std::vector<bool> results;
    player->seek(MediaTime(1, 1), [&](bool f) { results.push_back(f); });
    player->seek(MediaTime(2, 1), [&](bool f) { results.push_back(f); });
    ASSERT_TRUE(processEventsUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool> { false, true }));
    EXPECT_EQ(indexOf(surface->currentFrame()), 60);
}

TEST_F(CompositionPlayerTest, TheEndOfTheItemStopsPlayback)
{
    int ends = 0;
    player->addEndObserver(item, [&] { ++ends; });
    ASSERT_TRUE(seekAndWait(2.6));
    player->play();
    ASSERT_TRUE(processEventsUntil([&] { return ends == 1; }, 60000));
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->currentTime(), item->duration());
    EXPECT_EQ(indexOf(surface->currentFrame()), kFrames - 1);

    // A render thread far behind the clock (every frame takes longer than
    // what is left to play) still ends on the last frame.
    stats->delayMs = 250;
    ASSERT_TRUE(seekAndWait(2.7));
    player->play();
    ASSERT_TRUE(processEventsUntil([&] { return ends == 2; }, 60000));
    EXPECT_TRUE(processEventsUntil([&] { return indexOf(surface->currentFrame()) == kFrames - 1; }, 60000))
        << indexOf(surface->currentFrame());
}

// The sound a sink's monitor heard, in 1 ms blocks: a block is heard when
// its peak reaches 0.1 (any millisecond of a tone above 400 Hz holds a
// crest). Blocks that fine put each end of a gap that a starved stream
// leaves within a millisecond of where it lay; whole monitor chunks would
// count or drop each end's chunk.
struct HeardBlock {
    double hostSeconds;
    bool heard;
};
std::vector<HeardBlock> heardBlocks(const std::vector<MonitorRecording::Chunk>& chunks)
{
    constexpr int64_t kBlock = 48;
    std::vector<HeardBlock> blocks;
    for (const MonitorRecording::Chunk& chunk : chunks) {
        const int64_t frames = int64_t(chunk.samples.size() / 2);
        for (int64_t b = 0; b + kBlock <= frames; b += kBlock) {
            float peak = 0;
            for (int64_t i = b; i < b + kBlock; ++i)
                peak = std::max(peak, std::abs(chunk.samples[size_t(i) * 2]));
            blocks.push_back({ chunk.hostSeconds + double(b) / 48000, peak >= 0.1f });
        }
    }
    return blocks;
}

// The first 0.1 s of sound heard without a break from `fromHost` on, joined
// (stereo); empty when there is none. A stream starved on a busy machine
// leaves gaps of silence, which would count as missing zero crossings.
std::vector<float> steadySoundFrom(const std::vector<MonitorRecording::Chunk>& chunks, double fromHost)
{
    constexpr int64_t kBlock = 48, kWindow = 4800;
    std::vector<float> steady;
    double nextHost = -1;
    for (const MonitorRecording::Chunk& chunk : chunks) {
        if (chunk.hostSeconds < fromHost)
            continue;
        // Sound is steady only where the chunks follow on without a jump.
        if (nextHost >= 0 && std::abs(chunk.hostSeconds - nextHost) > 0.0005)
            steady.clear();
        const int64_t frames = int64_t(chunk.samples.size() / 2);
        nextHost = chunk.hostSeconds + double(frames) / 48000;
        for (int64_t b = 0; b < frames; b += kBlock) {
            const int64_t n = std::min(kBlock, frames - b);
            float peak = 0;
            for (int64_t i = b; i < b + n; ++i)
                peak = std::max(peak, std::abs(chunk.samples[size_t(i) * 2]));
            if (peak < 0.1f) {
                steady.clear();
                continue;
            }
            steady.insert(steady.end(), chunk.samples.begin() + b * 2, chunk.samples.begin() + (b + n) * 2);
            if (int64_t(steady.size() / 2) >= kWindow) {
                steady.resize(size_t(kWindow) * 2);
                return steady;
            }
        }
    }
    return {};
}

// The tone's frequency from the median of its periods (between upward zero
// crossings, placed between samples): a join in the monitor's sound (a
// block it placed anew on a busy machine) makes one odd period, which would
// move a count of crossings over the whole window.
double medianFrequency(const std::vector<float>& interleaved)
{
    std::vector<double> periods;
    double last = -1;
    for (std::size_t i = 1; i < interleaved.size() / 2; ++i) {
        const float before = interleaved[(i - 1) * 2], after = interleaved[i * 2];
        if (before >= 0 || after < 0)
            continue;
        const double at = double(i - 1) + before / (before - after);
        if (last >= 0)
            periods.push_back(at - last);
        last = at;
    }
    if (periods.empty())
        return 0;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return 48000 / periods[periods.size() / 2];
}

TEST_F(CompositionPlayerTest, RateTwoPlaysTwiceAsFastWithThePitchKeptOrNot)
{
    for (const auto& [algorithm, expectedHz] : std::vector<std::pair<TimePitchAlgorithm, double>> {
             { TimePitchAlgorithm::Spectral, 440 }, { TimePitchAlgorithm::Varispeed, 880 } }) {
        const char* name = algorithm == TimePitchAlgorithm::Spectral ? "spectral" : "varispeed";
        item->setAudioTimePitchAlgorithm(algorithm);
        ASSERT_TRUE(seekAndWait(0.2));
        MonitorRecording monitor(s_sink->name());
        ASSERT_TRUE(monitor.valid());
        const double startHost = CompositionPlayer::hostSeconds();
        player->setRate(2);
        // The clock, read as it plays, until the monitor has heard 0.4 s of
        // sound after the first reading that came 0.1 s after the sound
        // began (the clock's start, which waits for the first sound, is the
        // av sync test's): a busy machine may be slow to start the sound or
        // starve the sink for a while, and the clock must wait for the sound
        // through both. The deadline is one only a hang reaches.
        struct Reading {
            double host;
            double media;
        };
        std::vector<Reading> readings;
        std::optional<Reading> first, last;
        double heard = 0, lookedAt = 0, beganHost = 0;
        std::vector<std::pair<double, double>> pace; // seconds heard, seconds the clock went, at each reading
        ASSERT_TRUE(processEventsUntil(
            [&] {
                // Looked at every 10 ms: reading the monitor costs the player a share of a busy machine.
                if (CompositionPlayer::hostSeconds() - lookedAt < 0.01)
                    return false;
                lookedAt = CompositionPlayer::hostSeconds();
                readings.push_back({ lookedAt, player->currentTime().seconds() });
                const std::vector<HeardBlock> blocks = heardBlocks(monitor.chunks());
                const auto begun = std::find_if(blocks.begin(), blocks.end(),
                    [&](const HeardBlock& block) { return block.heard && block.hostSeconds >= startHost; });
                if (begun == blocks.end())
                    return false;
                beganHost = begun->hostSeconds;
                const auto from = std::find_if(readings.begin(), readings.end(),
                    [&](const Reading& reading) { return reading.host >= begun->hostSeconds + 0.1; });
                if (from == readings.end())
                    return false;
                first = *from;
                heard = 0;
                pace.clear();
                auto block = begun;
                for (auto reading = from; reading != readings.end() && reading->host <= blocks.back().hostSeconds;
                     ++reading) {
                    for (; block != blocks.end() && block->hostSeconds + 0.001 <= reading->host; ++block)
                        if (block->heard && block->hostSeconds >= first->host)
                            heard += 0.001;
                    pace.emplace_back(heard, reading->media - first->media);
                    if (heard >= 0.4) {
                        last = *reading;
                        return true;
                    }
                }
                return false;
            },
            60000))
            << name << ": 0.4 s of sound not heard";
        player->pause();
        monitor.stop();
        const double advanced = last->media - first->media;
        std::printf("%s: the sound began %.1f ms after play; from 0.1 s on, the clock went %.1f ms while %.1f ms were "
                    "heard in %.1f ms\n",
            name, (beganHost - startHost) * 1000, advanced * 1000, heard * 1000, (last->host - first->host) * 1000);
        // Never faster than twice the time that passed.
        EXPECT_LE(advanced / (last->host - first->host), 2.0 + 0.1) << name;
        // Twice as fast as the sound that was heard in that time: a busy
        // machine that starves the sink holds the clock while nothing
        // plays, so the time that passed alone would blame the player. The
        // pace is the slope over every reading, so that the moment the
        // clock takes to catch up with sound that starts again after a
        // starved stretch weighs as little as it lasts, wherever the
        // measurement happens to end.
        double meanHeard = 0, meanWent = 0;
        for (const auto& [h, went] : pace) {
            meanHeard += h / double(pace.size());
            meanWent += went / double(pace.size());
        }
        double covariance = 0, variance = 0;
        for (const auto& [h, went] : pace) {
            covariance += (h - meanHeard) * (went - meanWent);
            variance += (h - meanHeard) * (h - meanHeard);
        }
        ASSERT_GT(variance, 0) << name;
        std::printf("%s: the clock's pace against the sound heard, over %zu readings: %.3f\n", name, pace.size(),
            covariance / variance);
        EXPECT_NEAR(covariance / variance, 2.0, 0.1)
            << name << ": the clock went " << advanced << " s while " << heard << " s were heard";

        const std::vector<float> steady = steadySoundFrom(monitor.chunks(), first->host);
        ASSERT_FALSE(steady.empty()) << name << ": no 0.1 s of sound without a break";
        EXPECT_NEAR(medianFrequency(steady), expectedHz, expectedHz * 0.05) << name;
    }
}

// Sound written after the stream has played out all it had is heard only
// once the server has started the stream again: until it says when, the
// position stands where the sound stopped, and the player's clock, which
// follows it, with it. Running on instead, the clock went as far ahead of
// the sound as was written at once after the stream ran dry, and the
// picture with it.
TEST_F(CompositionPlayerTest, AfterTheStreamRanDryThePositionWaitsForTheNewSound)
{
    PulseAudioPlaybackOutput output(s_sink->name(), "dry");
    ASSERT_TRUE(output.open());
    const auto heardNow = [&] {
        const std::optional<PlayerAudioOutput::Position> position = output.position();
        return position ? position->heardAt(CompositionPlayer::hostSeconds()) : -1.0;
    };
    const std::vector<float> sound(size_t(48000 / 25) * 2, 0.25f); // 40 ms, what the stream holds
    constexpr int64_t kChunk = 480;
    int64_t written = 0;
    for (int round = 0; round < 3; ++round) {
        // Plays until the server says the sound is heard, then lets the
        // stream play out everything it has.
        const int64_t before = written;
        while (heardNow() <= double(before)) {
            ASSERT_TRUE(output.write(sound.data(), kChunk));
            written += kChunk;
            ASSERT_LT(written - before, 48000 * 60) << "the server never said the sound was heard";
        }
        ASSERT_TRUE(
            waitUntil([&] { return heardNow() >= double(written); }, std::chrono::milliseconds(kHangDeadlineMs)))
            << "the position never came to the end of what was written";
        // Kept dry for longer than the next write lasts, as a writer held up
        // on a busy machine keeps it (a stimulus, not a wait for an event:
        // longer does no harm).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double wroteAt = CompositionPlayer::hostSeconds();
        ASSERT_TRUE(output.write(sound.data(), int64_t(sound.size() / 2)));
        const double ahead = heardNow() - double(written) - (CompositionPlayer::hostSeconds() - wroteAt) * 48000;
        EXPECT_LE(ahead, 48000 * 0.005) << "round " << round << ": " << ahead / 48 << " ms heard before it was written";
        written += int64_t(sound.size() / 2);
    }
}

// A small screen stem of `frames` frames and a tone as long, in `dir`;
// empty paths when either could not be written.
std::pair<std::string, std::string> writeSmallStems(const QTemporaryDir& dir, int frames)
{
    const std::string movie = dir.filePath(QStringLiteral("screen.mov")).toStdString();
    const std::string tone = dir.filePath(QStringLiteral("tone.m4a")).toStdString();
    if (!fixtures::writeIndexedMovie(movie, 64, 64, kFps, frames).empty()
        || !fixtures::writeSine(tone, frames / kFps, 440).empty())
        return {};
    return { movie, tone };
}

TEST(CompositionPlayerSilentTest, WithoutASoundServerPlaybackIsSilentButTimed)
{
    QTemporaryDir dir;
    const auto [movie, tone] = writeSmallStems(dir, 30);
    ASSERT_FALSE(movie.empty());
    struct NoServer final : PlayerAudioOutput {
        bool open() override { return false; }
        bool write(const float*, int64_t) override { return false; }
        std::optional<Position> position() override { return std::nullopt; }
        void flush() override { }
    };
    CompositionPlayer player([] { return std::make_unique<NoServer>(); });
    EXPECT_FALSE(player.waitForAudioOutput(5));
    auto stats = std::make_shared<CopyingCompositorStats>();
    player.replaceCurrentItem(makeItem(movie, tone, kFps, stats));
    const double started = CompositionPlayer::hostSeconds();
    player.play();
    // Plays for a while: how far that stretch of real time took it is what is checked.
    processEventsUntil([] { return false; }, 500);
    const double played = player.currentTime().seconds();
    const double wall = CompositionPlayer::hostSeconds() - started;
    EXPECT_FALSE(player.isAudioClockActive());
    // On the host's clock: it runs, and never ahead of the time that passed.
    EXPECT_GT(played, 0.1);
    EXPECT_LE(played, wall);
    EXPECT_EQ(player.statistics().audioFramesWritten, 0);
}

// A sink that plays whatever it holds in real time (40 ms at most, like the
// real stream) and tells exactly what it has played. Its writer stops once,
// for 150 ms after 1 s of sound, so it runs dry for about a tenth of a second.
class DryingSink final : public PlayerAudioOutput {
public:
    bool open() override { return true; }
    bool write(const float*, int64_t frames) override
    {
        if (!m_stalled && m_written >= kSampleRate) {
            m_stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                playUntil(CompositionPlayer::hostSeconds());
                if (m_written - m_heard < 0.04 * kSampleRate) {
                    m_written += double(frames);
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::optional<Position> position() override
    {
        std::lock_guard lock(m_mutex);
        const double now = CompositionPlayer::hostSeconds();
        playUntil(now);
        return Position { m_heard, now, m_written };
    }
    void flush() override
    {
        std::lock_guard lock(m_mutex);
        m_written = m_heard = 0;
    }
    // Seconds of sound heard by `host`.
    double heardSeconds(double host)
    {
        std::lock_guard lock(m_mutex);
        playUntil(host);
        return m_heard / kSampleRate;
    }
    bool stalled() const { return m_stalled; }

private:
    void playUntil(double host)
    {
        if (host > m_last)
            m_heard = std::min(m_written, m_heard + (host - m_last) * kSampleRate);
        m_last = std::max(m_last, host);
    }

    std::mutex m_mutex;
    double m_written = 0; // guarded by m_mutex
    double m_heard = 0; // guarded by m_mutex
    double m_last = 0; // guarded by m_mutex
    std::atomic<bool> m_stalled { false };
};

TEST(CompositionPlayerClockTest, WhenTheSoundRunsDryThePictureWaitsForItAndNeverGoesBack)
{
    QTemporaryDir dir;
    const auto [movie, tone] = writeSmallStems(dir, 60);
    ASSERT_FALSE(movie.empty());
    DryingSink* sink = nullptr;
    CompositionPlayer player([&sink] {
        auto output = std::make_unique<DryingSink>();
        sink = output.get();
        return output;
    });
    ASSERT_TRUE(player.waitForAudioOutput(5));
    PlayerSurface surface(&player);
    auto stats = std::make_shared<CopyingCompositorStats>();
    player.replaceCurrentItem(makeItem(movie, tone, kFps, stats));
    ASSERT_TRUE(processEventsUntil([&] { return surface.presentedFrameCount() > 0; }));
    player.play();

    double worst = 0, previous = 0;
    int backwards = 0;
    QDeadlineTimer deadline(1700);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The clock was read between `before` and `after`, whose sound
        // brackets what was heard then, however long this thread was held
        // up between the reads on a busy machine.
        const double before = sink->heardSeconds(CompositionPlayer::hostSeconds());
        const double clock = player.currentTime().seconds();
        const double after = sink->heardSeconds(CompositionPlayer::hostSeconds());
        if (clock < previous)
            ++backwards;
        previous = clock;
        if (after > 0)
            worst = std::max({ worst, clock - after, before - clock });
    }
    player.pause();
    EXPECT_TRUE(sink->stalled());
    EXPECT_EQ(backwards, 0);
    EXPECT_LT(worst, 1.0 / kFps) << "the clock strayed from the sound by " << worst * 1000 << " ms";
}

} // namespace
