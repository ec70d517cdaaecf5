#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "AudioTestSignals.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Audio/PulseAudioDeviceDirectory.h"
#include "Platform/Media/CaptureTimeline.h"
#include "Platform/System/SerialQueue.h"
#include "Support/PactlModules.h"
#include "Support/PipeSource.h"
#include "Support/Wait.h"

namespace {
// The scheduler state ('R', 'S', 'D', ...) of this process's thread named
// `name`; none when there is no such thread.
std::optional<char> threadState(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size())
            return line[close + 2];
    }
    return std::nullopt;
}

// A time of steady_clock, on the clock capture stamps its sound on.
MediaTime steadyTime(std::chrono::steady_clock::time_point time)
{
    return MediaTime(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count(), 1'000'000'000);
}
} // namespace

TEST(PulseAudioDeviceDirectory, ListsSourcesWithMonitorsFlaggedAndNamesDefaults)
{
    PulseAudioDeviceDirectory directory;
    auto sources = directory.sources();
    ASSERT_TRUE(sources.has_value()) << sources.error().debugDescription();
    const AudioSourceInfo* sine = nullptr;
    const AudioSourceInfo* monitor = nullptr;
    for (const AudioSourceInfo& source : *sources) {
        if (source.name == "sine")
            sine = &source;
        if (source.name == "nsink.monitor")
            monitor = &source;
    }
    ASSERT_NE(sine, nullptr);
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(sine->isMonitor);
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_FALSE(monitor->isBuiltIn);
    EXPECT_GT(sine->channels, 0);

    EXPECT_EQ(directory.source(sine->index)->name, "sine");
    auto missing = directory.source(999999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, AudioDeviceError::Kind::NoSuchDevice);

    EXPECT_EQ(directory.defaultSourceName(), "sine");
    const auto sink = directory.defaultSink();
    ASSERT_TRUE(sink.has_value());
    EXPECT_EQ(sink->name, "nsink");
    EXPECT_EQ(sink->monitorSourceName, "nsink.monitor");
}

TEST(PulseAudioDeviceDirectory, NoServerIsReportedAsUnreachable)
{
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string previous = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/norvella-pulse", 1);
    PulseAudioDeviceDirectory directory;
    auto sources = directory.sources();
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("sine", {}, "test", {});
    if (saved)
        setenv("PULSE_SERVER", previous.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    ASSERT_FALSE(sources.has_value());
    EXPECT_EQ(sources.error().kind, AudioDeviceError::Kind::ServerUnreachable);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, AudioDeviceError::Kind::ServerUnreachable);
}

TEST(PulseAudioCaptureBackend, SineSourceDeliversOneKilohertzOnNamedThread)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> samples;
    std::string label;
    int buffers = 0;
    MediaTime firstTime, lastTime;
    AudioCaptureCallbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(mutex);
        if (buffers++ == 0)
            firstTime = buffer.presentationTime();
        lastTime = buffer.presentationTime();
        label = SerialQueue::currentLabel();
        auto s = buffer.floatSamples();
        samples.insert(samples.end(), s.begin(), s.end());
        changed.notify_all();
    };
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("sine", { 48000, 1, 480 }, "com.zarne.norvella.mic", callbacks);
    ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return samples.size() >= 48000 / 2; }));
    }
    (*stream)->stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(label, "com.zarne.norvella.mic");
    EXPECT_LT(firstTime, lastTime);
    // Skip the first buffers: a stream may start with a little silence.
    std::span<const float> steady(samples.data() + 4800, samples.size() - 4800);
    EXPECT_NEAR(toneFrequency(steady, 48000), 1000, 20);
    const double rms = rootMeanSquare(steady);
    EXPECT_GT(rms, 0.01);
    EXPECT_LT(rms, 0.75);
}

// A source that hands its sound over in blocks of seconds (a pipe, the
// network): the chunks read back to back from one block lie back to back,
// and each block follows the one before, as the source's samples say.
TEST(PulseAudioCaptureBackend, BlocksHandedOverAtOnceLieBackToBack)
{
    PipeSource source("blocksatonce");
    ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<MediaTime, MediaTime>> buffers; // start, end
    AudioCaptureCallbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(mutex);
        buffers.emplace_back(buffer.presentationTime(), buffer.presentationTime() + buffer.duration());
        changed.notify_all();
    };
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture(source.name(), { 48000, 1, 1024 }, "test.blocks", callbacks);
    ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
    // Two seconds at once, and two more once real time has caught up.
    const auto fed = std::chrono::steady_clock::now();
    ASSERT_TRUE(source.writeTone(2.0));
    std::this_thread::sleep_until(fed + std::chrono::seconds(2));
    ASSERT_TRUE(source.writeTone(2.0));
    {
        std::unique_lock lock(mutex);
        // Until the four seconds have come back, but for what following the
        // source's clock may take off their count: waiting for every sample
        // would wait for ever on sound resampled a little short.
        double seconds = 0;
        const bool back = changed.wait_for(lock, std::chrono::milliseconds(kHangDeadlineMs), [&] {
            seconds = 0;
            for (const auto& [start, end] : buffers)
                seconds += (end - start).seconds();
            return seconds >= 4.0 * (1 - SourceClockFollower::kMaxSkew - SourceClockFollower::kMaxSteer);
        });
        ASSERT_TRUE(back) << buffers.size() << " buffers, " << seconds << " s of the 4 s fed";
    }
    (*stream)->stop();
    std::lock_guard lock(mutex);
    int apart = 0;
    for (size_t i = 1; i < buffers.size(); ++i) {
        const double step = (buffers[i].first - buffers[i - 1].second).seconds();
        if (std::abs(step) > 1e-6 && ++apart <= 5)
            ADD_FAILURE() << "buffer " << i << " starts " << step * 1000 << " ms from the end of the one before";
    }
    EXPECT_EQ(apart, 0) << "of " << buffers.size() << " buffers";
}

// A microphone that stalls and then delivers what it held at once fills the
// stall with it; sound it never delivers is a gap; and every piece lies when
// it was heard, the first one included.
TEST(PulseAudioCaptureBackend, AStallThatCatchesUpIsFilledAndOnlySoundNeverDeliveredIsAGap)
{
    using Kind = PipeSourceFeeder::Kind;
    // A dropout is told from sound read late only once the lag it leaves has
    // stayed for the settle time while the source went on delivering: the
    // tone after it lasts longer than that, so that a first read after it
    // held up on a busy machine leaves enough sound to tell it by.
    constexpr double kToneAfterTheDropoutSeconds = CaptureTimeline::kSettleSeconds + 0.5;
    const std::vector<PipeSourceFeeder::Step> steps { { Kind::Tone, 1.0 }, { Kind::Stall, 1.0 }, { Kind::Flood, 1.0 },
        { Kind::Tone, 0.5 }, { Kind::Dropout, 0.3 }, { Kind::Tone, kToneAfterTheDropoutSeconds } };
    constexpr double kFedSeconds = 2.5 + kToneAfterTheDropoutSeconds;
    // What following the source's clock may take off the sound's count.
    constexpr double kKeptShare = 1 - SourceClockFollower::kMaxSkew - SourceClockFollower::kMaxSteer;
    // A feeder held up on a busy machine writes late what was due: sound
    // written late just before the dropout is sound heard late, as far as
    // the stream can tell, and the dropout's gap then lies elsewhere. A
    // sound server held up as long leaves the source's pipe full, and what
    // did not fit is lost. A take that did not lie as heard while its feeder
    // fell behind or its source lost sound was not the one staged; it is fed
    // again.
    constexpr int kTakes = 5;
    for (int take = 1; take <= kTakes; ++take) {
        PipeSource source("stallandflood" + std::to_string(take));
        ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
        std::mutex mutex;
        std::vector<std::pair<MediaTime, MediaTime>> buffers; // start, end
        double handedOnSeconds = 0;
        AudioCaptureCallbacks callbacks;
        callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
            std::lock_guard lock(mutex);
            buffers.emplace_back(buffer.presentationTime(), buffer.presentationTime() + buffer.duration());
            handedOnSeconds += buffer.duration().seconds();
        };
        const auto handedOn = [&] {
            std::lock_guard lock(mutex);
            return handedOnSeconds;
        };
        PulseAudioCaptureBackend backend;
        auto stream = backend.openCapture(source.name(), { 48000, 1, 480 }, "test.stall", callbacks);
        ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
        PipeSourceFeeder feeder(source, steps);
        ASSERT_TRUE(waitUntil([&] { return feeder.done(); }, std::chrono::milliseconds(kHangDeadlineMs)));
        // Until the sound the source took has come back, but for what
        // following the source's clock may take off its count: waiting for
        // every sample would wait for ever on sound resampled a little short.
        const double lost = feeder.lostSeconds();
        EXPECT_TRUE(waitUntil([&] { return handedOn() >= (kFedSeconds - lost) * kKeptShare; },
            std::chrono::milliseconds(kHangDeadlineMs)))
            << handedOn() << " s of the " << kFedSeconds - lost << " s the source took came back";
        (*stream)->stop();

        std::lock_guard lock(mutex);
        ASSERT_FALSE(buffers.empty());
        std::vector<std::pair<size_t, double>> gaps;
        for (size_t i = 1; i < buffers.size(); ++i) {
            const double step = (buffers[i].first - buffers[i - 1].second).seconds();
            if (std::abs(step) > 0.001)
                gaps.emplace_back(i, step);
        }
        // What did not lie as heard.
        std::string wrong;
        const auto expectNear = [&wrong](double value, double due, double within, const char* what) {
            if (std::abs(value - due) > within)
                wrong += std::string(what) + ": " + std::to_string(value) + " s, " + std::to_string(due) + " s due; ";
        };
        // The first sound lies when it was heard: the tone's first piece.
        expectNear(
            (buffers.front().first - steadyTime(*feeder.stepStart(0))).seconds(), 0, 0.02, "the first sound lies");
        // One gap, where sound was never delivered: from where the dropout
        // began to where it ended, the sound on both sides lying when it was
        // heard.
        if (gaps.size() != 1) {
            wrong += std::to_string(gaps.size()) + " gaps; ";
        } else {
            const auto [after, seconds] = gaps.front();
            expectNear(seconds, 0.3, CaptureTimeline::kJitterSeconds, "the gap");
            expectNear((buffers[after - 1].second - steadyTime(*feeder.stepStart(4))).seconds(), 0, 0.02,
                "the gap begins off the dropout's start by");
            expectNear((buffers[after].first - steadyTime(*feeder.stepStart(5))).seconds(), 0, 0.02,
                "the sound after the dropout lies off it by");
        }
        const double late = feeder.latestSeconds();
        std::printf("take %d: %zu gaps, the first at buffer %zu of %.3f s; %.3f s fed, %.3f s of it lost; the feeder "
                    "fell up to %.3f s behind\n",
            take, gaps.size(), gaps.empty() ? 0 : gaps.front().first, gaps.empty() ? 0.0 : gaps.front().second,
            kFedSeconds, lost, late);
        if (!wrong.empty() && (late > CaptureTimeline::kJitterSeconds || lost > 0) && take < kTakes)
            continue;
        EXPECT_EQ(wrong, "") << "the feeder fell up to " << late << " s behind, " << lost << " s lost";
        return;
    }
}

// A source whose clock runs further off than its sound can be kept in time
// (a sender kFarClockRatio of the rate) is told by the stream itself, once,
// with how far off it runs and from when its sound lay off the picture, while
// its sound goes on.
TEST(PulseAudioCaptureBackend, AClockTooFarOffToFollowIsToldWithHowFarAndFromWhen)
{
    constexpr double kFarClockRatio = 0.96;
    // A sound server held up on a busy machine leaves the source's pipe
    // full, and what did not fit is lost: the source's count then falls
    // behind as a slower clock's would. A take whose source lost sound was
    // not the clock staged; it is fed again.
    constexpr int kTakes = 3;
    for (int take = 1; take <= kTakes; ++take) {
        PipeSource source("farclock" + std::to_string(take));
        ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
        std::mutex mutex;
        std::vector<AudioCaptureEvent> told;
        double handedOnSeconds = 0;
        AudioCaptureCallbacks callbacks;
        callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
            std::lock_guard lock(mutex);
            handedOnSeconds += buffer.duration().seconds();
        };
        callbacks.onEvent = [&](const AudioCaptureEvent& event) {
            std::lock_guard lock(mutex);
            told.push_back(event);
        };
        PulseAudioCaptureBackend backend;
        auto stream = backend.openCapture(source.name(), { 48000, 1, 480 }, "test.farclock", callbacks);
        ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
        using Kind = PipeSourceFeeder::Kind;
        PipeSourceFeeder feeder(source, { { Kind::Tone, 15.0 } }, 0.01, 0.01, kFarClockRatio);
        // Told well within the sound fed: it is found over the seconds a
        // line through them takes.
        EXPECT_TRUE(waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return !told.empty() || feeder.done();
            },
            std::chrono::seconds(60)));
        (*stream)->stop();

        std::lock_guard lock(mutex);
        const double lost = feeder.lostSeconds();
        const bool toldOnce = told.size() == 1 && told.front().kind == AudioCaptureEvent::Kind::ClockOutOfReach;
        // From a moment within the first seconds of its sound.
        const double from = toldOnce ? (told.front().at - steadyTime(*feeder.stepStart(0))).seconds() : -1;
        const double skew = toldOnce ? told.front().clockSkew : 0;
        const double skewDue = kFarClockRatio - 1;
        std::printf("take %d: told %+.2f %% off from %.2f s, with %.1f s of sound handed on, %.3f s lost\n", take,
            skew * 100, from, handedOnSeconds, lost);
        const bool asStaged = toldOnce && std::abs(skew - skewDue) <= std::abs(skewDue) * 0.1 && from >= 0 && from < 5;
        if (!asStaged && lost > 0 && take < kTakes)
            continue;
        EXPECT_GT(handedOnSeconds, 5.0);
        ASSERT_EQ(told.size(), 1u) << "nothing told in " << handedOnSeconds << " s of sound";
        EXPECT_EQ(told.front().kind, AudioCaptureEvent::Kind::ClockOutOfReach);
        EXPECT_NEAR(skew, skewDue, std::abs(skewDue) * 0.1) << lost << " s of the sound fed lost";
        EXPECT_GE(from, 0.0);
        EXPECT_LT(from, 5.0);
        return;
    }
}

// A source that delivers nothing (a suspended sink's monitor) leaves the
// reading thread blocked in its read: stopping must not wait for it, and no
// callback may run once stop() has returned.
TEST(PulseAudioCaptureBackend, StopReturnsWhileAReadIsBlocked)
{
    QProcess load;
    load.start(QStringLiteral("pactl"),
        { QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
            QStringLiteral("sink_name=stoppedwhileblocked") });
    ASSERT_TRUE(load.waitForFinished(kHangDeadlineMs) && load.exitCode() == 0);
    const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"),
                  { QStringLiteral("suspend-sink"), QStringLiteral("stoppedwhileblocked"), QStringLiteral("1") }),
        0);

    std::atomic<int> buffers { 0 };
    AudioCaptureCallbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer&) { ++buffers; };
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("stoppedwhileblocked.monitor", { 48000, 2, 480 }, "test.blocked", callbacks);
    ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
    // Its thread sleeps in the read that the suspended sink keeps waiting.
    EXPECT_TRUE(waitUntil([] { return threadState("test.blocked") == 'S'; }));
    (*stream)->stop();
    const int atStop = buffers.load();
    stream->reset();

    // Waking the sink ends the blocked read; its samples are not delivered.
    QProcess::execute(QStringLiteral("pactl"),
        { QStringLiteral("suspend-sink"), QStringLiteral("stoppedwhileblocked"), QStringLiteral("0") });
    EXPECT_TRUE(waitUntil([] { return !threadState("test.blocked"); })) << "the read did not end";
    QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("unload-module"), module });
    EXPECT_EQ(atStop, 0);
    EXPECT_EQ(buffers.load(), atStop);
}

TEST(PulseAudioCaptureBackend, UnknownSourceFailsToOpen)
{
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("no-such-source", {}, "test", {});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, AudioDeviceError::Kind::NoSuchDevice);
}

namespace {
// What a capture delivered and told, gathered from its thread.
struct CaptureLog {
    std::mutex mutex;
    std::vector<float> samples; // as delivered
    std::vector<AudioCaptureEvent> events;
    std::vector<AudioDeviceError> errors;
    size_t samplesAtEvent = 0; // samples delivered before the last event

    AudioCaptureCallbacks callbacks()
    {
        AudioCaptureCallbacks callbacks;
        callbacks.onBuffer = [this](const AudioSampleBuffer& buffer) {
            std::lock_guard lock(mutex);
            auto s = buffer.floatSamples();
            samples.insert(samples.end(), s.begin(), s.end());
        };
        callbacks.onEvent = [this](const AudioCaptureEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            samplesAtEvent = samples.size();
        };
        callbacks.onError = [this](const AudioDeviceError& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        };
        return callbacks;
    }
    size_t sampleCount()
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    size_t eventCount()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};
} // namespace

// A microphone whose module is unloaded (a USB microphone pulled out): the
// server may not move the stream to its fallback (here the "sine" source, the
// default), so nothing more is delivered, and the stream says its source is
// gone.
TEST(PulseAudioCaptureBackend, ASourceThatGoesAwayEndsItsStreamAndIsNeverReplaced)
{
    PactlModules microphone;
    ASSERT_TRUE(microphone.load({ "module-sine-source", "source_name=unplugged", "frequency=1500" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    CaptureLog log;
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("unplugged", { 48000, 1, 480 }, "com.zarne.norvella.mic", log.callbacks());
    ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
    ASSERT_TRUE(waitUntil([&] { return log.sampleCount() >= 48000 / 4; }));
    ASSERT_TRUE(microphone.unloadAll());
    ASSERT_TRUE(waitUntil([&] { return log.eventCount() >= 1; }, std::chrono::milliseconds(kHangDeadlineMs)));
    const size_t atLoss = log.sampleCount();
    // What a stream moved to the fallback would have delivered meanwhile.
    EXPECT_TRUE(staysFalse([&] { return log.sampleCount() > atLoss; }, std::chrono::milliseconds(500)));
    (*stream)->stop();
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, AudioCaptureEvent::Kind::SourceLost);
    EXPECT_EQ(log.errors.size(), 1u);
    std::span<const float> heard(log.samples.data() + 4800, log.samples.size() - 4800);
    EXPECT_NEAR(toneFrequency(heard, 48000), 1500, 30);
}

// The default output's monitor is followed when the desktop switches outputs
// (headphones plugged in): the stream then records the new output, and says
// which. The server moves what is played to the new default output too; the
// tone played before the switch is then stopped, so that only the new
// output's own tone is left to hear.
TEST(PulseAudioCaptureBackend, TheDefaultMonitorFollowsTheDefaultOutput)
{
    PactlModules outputs;
    ASSERT_TRUE(outputs.load({ "module-null-sink", "sink_name=phones", "sink_properties=device.description=Phones" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(outputs.load({ "module-sine", "sink=phones", "frequency=3000" }));
    PactlModules played;
    ASSERT_TRUE(played.load({ "module-sine", "sink=nsink", "frequency=2000" }));
    PactlModules defaults;
    CaptureLog log;
    auto stream = openPulseCapture(
        "@DEFAULT_MONITOR@", { 48000, 1, 0 }, "System audio", "com.zarne.norvella.audio", log.callbacks());
    ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
    ASSERT_TRUE(waitUntil([&] { return log.sampleCount() >= 48000 / 2; }));
    const size_t beforeSwitch = log.sampleCount();
    ASSERT_TRUE(defaults.makeDefault(QStringLiteral("sink"), "phones"));
    ASSERT_TRUE(played.unloadAll());
    const size_t playedUntil = log.sampleCount();
    ASSERT_TRUE(waitUntil([&] { return log.eventCount() >= 1; }, std::chrono::milliseconds(kHangDeadlineMs)));
    size_t switchedAt = 0;
    {
        std::lock_guard lock(log.mutex);
        switchedAt = log.samplesAtEvent;
    }
    const size_t afterFrom = std::max(switchedAt, playedUntil) + 4800;
    ASSERT_TRUE(waitUntil([&] { return log.sampleCount() >= afterFrom + 48000 / 2; }));
    (*stream)->stop();
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, AudioCaptureEvent::Kind::OutputChanged);
    EXPECT_EQ(log.events[0].deviceDescription, "Phones");
    EXPECT_TRUE(log.errors.empty());
    EXPECT_GE(switchedAt, beforeSwitch);
    std::span<const float> before(log.samples.data() + 4800, beforeSwitch - 4800);
    std::span<const float> after(log.samples.data() + afterFrom, log.samples.size() - afterFrom);
    EXPECT_NEAR(toneFrequency(before, 48000), 2000, 30);
    EXPECT_NEAR(toneFrequency(after, 48000), 3000, 30);
}

namespace {
// The index (first column) of the line of `pactl list short <list>` whose
// column `column` is `value`: a source by its name, a capture stream by its
// source's index. None when there is no such line.
std::optional<QString> pactlIndex(const QString& list, int column, const QString& value)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("short"), list });
    if (!pactl.waitForFinished(kHangDeadlineMs) || pactl.exitCode() != 0)
        return std::nullopt;
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() > column && fields[column] == value)
            return fields[0];
    }
    return std::nullopt;
}
} // namespace

// A mixer that asks the server to move the microphone's stream to another
// source is refused: the stream stays on its source and its sound goes on,
// untold. A server that moves it all the same (stood for by a stream that
// leaves moves to the server) ends it, rather than have it record the other
// source for the rest of the take.
TEST(PulseAudioCaptureBackend, AStreamIsNeverMovedToAnotherSource)
{
    PactlModules sources;
    ASSERT_TRUE(sources.load({ "module-sine-source", "source_name=recorded", "frequency=1500" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(sources.load({ "module-sine-source", "source_name=elsewhere", "frequency=2500" }));
    const std::optional<QString> recorded = pactlIndex(QStringLiteral("sources"), 1, QStringLiteral("recorded"));
    ASSERT_TRUE(recorded);
    for (const PulseCaptureMoves moves : { PulseCaptureMoves::Refused, PulseCaptureMoves::LeftToServer }) {
        const bool refused = moves == PulseCaptureMoves::Refused;
        SCOPED_TRACE(refused ? "refused" : "left to the server");
        CaptureLog log;
        auto stream = openPulseCapture(
            "recorded", { 48000, 1, 480 }, "test.moved", "com.zarne.norvella.mic", log.callbacks(), moves);
        ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
        ASSERT_TRUE(waitUntil([&] { return log.sampleCount() >= 48000 / 4; }));
        const std::optional<QString> output = pactlIndex(QStringLiteral("source-outputs"), 1, *recorded);
        ASSERT_TRUE(output);
        const int moved = QProcess::execute(
            QStringLiteral("pactl"), { QStringLiteral("move-source-output"), *output, QStringLiteral("elsewhere") });
        if (refused) {
            EXPECT_NE(moved, 0) << "the server moved the stream";
            const size_t atMove = log.sampleCount();
            EXPECT_TRUE(waitUntil(
                [&] { return log.sampleCount() >= atMove + 48000 / 2; }, std::chrono::milliseconds(kHangDeadlineMs)))
                << "the sound did not go on";
        } else {
            ASSERT_EQ(moved, 0) << "the server refused a move it was not asked to refuse";
            EXPECT_TRUE(waitUntil([&] { return log.eventCount() >= 1; }, std::chrono::milliseconds(kHangDeadlineMs)));
        }
        (*stream)->stop();
        std::lock_guard lock(log.mutex);
        if (refused) {
            EXPECT_TRUE(log.events.empty());
            EXPECT_TRUE(log.errors.empty());
        } else {
            ASSERT_EQ(log.events.size(), 1u);
            EXPECT_EQ(log.events[0].kind, AudioCaptureEvent::Kind::SourceLost);
            EXPECT_EQ(log.errors.size(), 1u);
        }
        // Only ever the source opened, to the last sound delivered.
        ASSERT_GE(log.samples.size(), size_t(48000 / 4));
        const size_t tail = std::min<size_t>(log.samples.size() - 4800, 9600);
        EXPECT_NEAR(toneFrequency(std::span<const float>(log.samples).last(tail), 48000), 1500, 30);
    }
}

namespace {
// A sound server of the test's own, in a runtime folder of its own, that the
// test may kill and start again: this process and the `pactl` it runs talk to
// it while it lives.
class OwnSoundServer {
public:
    OwnSoundServer()
        : m_previousRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }
    ~OwnSoundServer()
    {
        kill();
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    QString path(const QString& name) const { return m_runtime.filePath(name); }

    bool start()
    {
        return QProcess::execute(QStringLiteral("pulseaudio"),
                   { "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit", "-n",
                       "--load=module-native-protocol-unix", "--log-target=file:" + path("pulse.log") })
            == 0;
    }
    // Kills the daemon and waits until it no longer answers.
    bool kill()
    {
        QProcess::execute(QStringLiteral("pulseaudio"), { QStringLiteral("--kill") });
        return waitUntil([] { return QProcess::execute(QStringLiteral("pactl"), { QStringLiteral("info") }) != 0; },
            std::chrono::milliseconds(kHangDeadlineMs));
    }
    // `pactl <arguments>`, its output left unsaid; false when it refused.
    static bool pactl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        return process.waitForFinished(kHangDeadlineMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    QTemporaryDir m_runtime;
    QByteArray m_previousRuntime;
};

// Writes all of `samples` to `fd`, waiting for room; false when it could not.
bool writeAll(int fd, const std::vector<int16_t>& samples)
{
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    size_t left = samples.size() * sizeof(int16_t);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangDeadlineMs);
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n > 0) {
            bytes += n;
            left -= size_t(n);
        } else {
            pollfd room { fd, POLLOUT, 0 };
            ::poll(&room, 1, 10);
        }
    }
    return left == 0;
}
} // namespace

// A microphone that holds its sound while nobody reads it (a pipe or network
// source: a restarted server does not read it until the stream is back)
// hands over at once, as the stream connects again, what it heard since the
// server came back. That sound, and all that follows it, lies where it was
// heard, not from when the stream began to connect again, which would put
// the rest of the take off the picture.
TEST(PulseAudioCaptureBackend, AMicrophoneBackAfterItsServerWentAwayLiesWhereItWasHeard)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kRate = 48000;
    OwnSoundServer server;
    ASSERT_TRUE(server.start()) << "pulseaudio did not start";
    const QString fifo = server.path(QStringLiteral("mic.fifo"));
    const QStringList pipeSource { "load-module", "module-pipe-source", "source_name=held", "file=" + fifo,
        "format=s16le", QStringLiteral("rate=%1").arg(kRate), "channels=1" };
    ASSERT_TRUE(OwnSoundServer::pactl(pipeSource));
    int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    std::mutex mutex;
    std::vector<std::pair<MediaTime, MediaTime>> buffers; // start, end
    std::vector<AudioCaptureEvent::Kind> events;
    int64_t frames = 0;
    int64_t framesAtLoss = 0;
    AudioCaptureCallbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(mutex);
        buffers.emplace_back(buffer.presentationTime(), buffer.presentationTime() + buffer.duration());
        frames += buffer.frameCount();
    };
    callbacks.onEvent = [&](const AudioCaptureEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event.kind);
        if (event.kind == AudioCaptureEvent::Kind::ServerLost)
            framesAtLoss = frames;
    };
    const auto told = [&](AudioCaptureEvent::Kind kind) {
        std::lock_guard lock(mutex);
        return std::ranges::find(events, kind) != events.end();
    };
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("held", { kRate, 1, 480 }, "test.held", callbacks);
    ASSERT_TRUE(stream.has_value()) << stream.error().debugDescription();
    // Sound heard in real time, in pieces of 10 ms, until `end`.
    const std::vector<int16_t> piece(kRate / 100, 8000);
    const auto feedUntil = [&](Clock::time_point from, Clock::time_point end) {
        for (Clock::time_point due = from + std::chrono::milliseconds(10); due <= end;
             due += std::chrono::milliseconds(10)) {
            std::this_thread::sleep_until(due);
            if (!writeAll(fd, piece))
                return false;
        }
        return true;
    };
    const Clock::time_point first = Clock::now();
    ASSERT_TRUE(feedUntil(first, first + std::chrono::seconds(1)));

    ASSERT_TRUE(server.kill());
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return told(AudioCaptureEvent::Kind::ServerLost); }));
    // The server comes back without the microphone, which returns half a
    // second after the stream found the server again: the stream tries it
    // again and again meanwhile.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return told(AudioCaptureEvent::Kind::ServerBackWithoutSource); }));
    std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(500));
    ASSERT_TRUE(OwnSoundServer::pactl(pipeSource));
    fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // What it heard over the last 0.4 s, since the server was back, held;
    // then it goes on in real time.
    const Clock::time_point back = Clock::now();
    const Clock::time_point heardFrom = back - std::chrono::milliseconds(400);
    ASSERT_TRUE(writeAll(fd, std::vector<int16_t>(size_t(kRate * 0.4), 8000)));
    ASSERT_TRUE(feedUntil(back, back + std::chrono::seconds(1)));
    // Until all of it has come back, but the last piece the stream keeps
    // until it stops.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return frames - framesAtLoss >= int64_t(kRate * 1.39);
    })) << "the sound after the return did not come";
    (*stream)->stop();
    ::close(fd);

    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::ranges::find(events, AudioCaptureEvent::Kind::ServerBack) != events.end());
    // The sound before the loss, then the gap, then the sound after it.
    size_t afterGap = 0;
    for (size_t i = 1; i < buffers.size(); ++i)
        if ((buffers[i].first - buffers[i - 1].second).seconds() > 0.1)
            afterGap = i;
    ASSERT_GT(afterGap, 0u) << "no gap where the server was gone";
    EXPECT_NEAR((buffers.front().first - steadyTime(first)).seconds(), 0, 0.03);
    EXPECT_NEAR((buffers[afterGap].first - steadyTime(heardFrom)).seconds(), 0, 0.03)
        << "the sound held while the server was back lies off where it was heard";
    EXPECT_NEAR((buffers.back().second - steadyTime(back + std::chrono::seconds(1))).seconds(), 0, 0.03);
}
