// System audio from the PulseAudio test daemon: a tone played to the default
// sink (the null sink "nsink") comes back through its monitor, and the sound
// of a sink whose output stalls and then catches up stays back to back.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include "Platform/Capture/CaptureStream.h"
#include "Platform/Capture/PulseSystemAudioCapture.h"
#include "Platform/System/SerialQueue.h"
#include "Support/PipeSink.h"
#include "Support/Wait.h"

namespace {

constexpr int kRate = 48000;

// Plays `seconds` of a sine tone to the default sink, in stereo.
bool playTone(double frequency, double seconds)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = kRate;
    spec.channels = 2;
    int error = 0;
    pa_simple* playback
        = pa_simple_new(nullptr, "norvella-test", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, &error);
    if (!playback)
        return false;
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float value = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / kRate));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
    }
    const bool written = pa_simple_write(playback, samples.data(), samples.size() * sizeof(float), &error) == 0
        && pa_simple_drain(playback, &error) == 0;
    pa_simple_free(playback);
    return written;
}

bool soundServerAnswers()
{
    pa_sample_spec spec { PA_SAMPLE_S16LE, kRate, 2 };
    int error = 0;
    pa_simple* probe = pa_simple_new(
        nullptr, "norvella-test", PA_STREAM_PLAYBACK, nullptr, "probe", &spec, nullptr, nullptr, &error);
    if (!probe)
        return false;
    pa_simple_free(probe);
    return true;
}

// A PulseAudio daemon of the test's own, with a null sink, which the test can
// kill and start again; while it lives, this process's clients connect to it.
class PrivateSoundServer {
public:
    PrivateSoundServer()
    {
        char folder[] = "/tmp/norvella-private-pulse.XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const char* previous = getenv("PULSE_SERVER");
        if (previous)
            m_previousServer = previous;
        setenv("PULSE_SERVER", ("unix:" + m_folder + "/native").c_str(), 1);
        start();
    }
    // Starts the daemon (again, at the same address); true once it answers.
    bool start()
    {
        if (m_folder.empty() || m_pid > 0)
            return false;
        const std::string socket = m_folder + "/native";
        const std::string runtime = "XDG_RUNTIME_DIR=" + m_folder;
        std::vector<std::string> arguments { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
            "--use-pid-file=no", "--disallow-exit",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
            "--load=module-null-sink sink_name=private_sink", "--log-target=file:" + m_folder + "/pulse.log" };
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment { runtime, "HOME=" + m_folder };
        if (const char* path = getenv("PATH"))
            environment.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
            return false;
        }
        return waitUntil(soundServerAnswers, std::chrono::milliseconds(kHangDeadlineMs));
    }
    ~PrivateSoundServer()
    {
        kill();
        if (m_previousServer)
            setenv("PULSE_SERVER", m_previousServer->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    bool running() const { return m_pid > 0 && soundServerAnswers(); }
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    std::string m_folder;
    pid_t m_pid = -1;
    std::optional<std::string> m_previousServer;
};

// Power of one frequency in a mono signal (Goertzel).
double power(const std::vector<float>& signal, double frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double previous = 0, beforePrevious = 0;
    for (float sample : signal) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

} // namespace

TEST(SystemAudioTest, CapturesATonePlayedToTheDefaultSinkWithItsFrequency)
{
    if (!soundServerAnswers())
        GTEST_SKIP() << "no PulseAudio server (run under scripts/with-test-services.sh)";

    std::mutex mutex;
    std::vector<AudioSampleBuffer> buffers;
    std::set<std::string> labels;
    PulseSystemAudioCapture::Callbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(mutex);
        buffers.push_back(buffer);
        labels.insert(std::string(SerialQueue::currentLabel()));
    };
    const MediaTime startedAt = captureHostTimeNow();
    auto capture = PulseSystemAudioCapture::start(kRate, 2, std::move(callbacks));
    ASSERT_TRUE(capture.has_value()) << capture.error().debugDescription();

    ASSERT_TRUE(playTone(440, 1.0));
    // Until the whole second of tone has come back through the monitor.
    const auto toneCaptured = [&] {
        std::lock_guard lock(mutex);
        int64_t frames = 0;
        std::optional<int64_t> toneStart;
        for (const AudioSampleBuffer& buffer : buffers) {
            const auto samples = buffer.floatSamples();
            for (size_t s = 0; !toneStart && s < samples.size(); s += 2) {
                if (std::abs(samples[s]) >= 0.1f)
                    toneStart = frames + int64_t(s / 2);
            }
            frames += buffer.frameCount();
        }
        return toneStart && frames > *toneStart + kRate;
    };
    EXPECT_TRUE(waitUntil(toneCaptured, std::chrono::milliseconds(kHangDeadlineMs)));
    (*capture)->stop();
    const MediaTime stoppedAt = captureHostTimeNow();

    std::lock_guard lock(mutex);
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(labels, (std::set<std::string> { "com.zarne.norvella.audio" }));
    std::vector<float> left;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const AudioSampleBuffer& buffer = buffers[i];
        ASSERT_EQ(buffer.sampleRate(), kRate);
        ASSERT_EQ(buffer.channelCount(), 2);
        ASSERT_EQ(buffer.format(), AudioSampleFormat::Float32);
        // Stamped on the capture clock, each buffer where the previous one ended.
        // The first frame is placed when its block arrives and the rest by
        // their count, so every stamp trails the sound by as long as the
        // server held that first block: a few milliseconds, tens on a busy
        // machine. A stamp from another clock, or counted at another rate,
        // lands far outside these bounds.
        EXPECT_GT(buffer.presentationTime(), startedAt - MediaTime(1, 2));
        EXPECT_LT(buffer.presentationTime(), stoppedAt + MediaTime(1, 20));
        if (i > 0) {
            const MediaTime gap
                = buffer.presentationTime() - (buffers[i - 1].presentationTime() + buffers[i - 1].duration());
            EXPECT_LT(gap.absolute(), MediaTime(1, 1000)) << i;
        }
        const auto samples = buffer.floatSamples();
        for (size_t s = 0; s < samples.size(); s += 2) {
            left.push_back(samples[s]);
            EXPECT_FLOAT_EQ(samples[s], samples[s + 1]);
        }
    }

    // Half a second from the middle of the tone.
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 0.1f)
        ++first;
    ASSERT_LT(first + kRate, left.size()) << "the tone did not come back";
    const std::vector<float> middle(left.begin() + static_cast<std::ptrdiff_t>(first + kRate / 4),
        left.begin() + static_cast<std::ptrdiff_t>(first + 3 * kRate / 4));
    int crossings = 0;
    for (size_t i = 1; i < middle.size(); ++i)
        crossings += (middle[i - 1] < 0) != (middle[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / 0.5, 440.0, 4.0);
    EXPECT_GT(power(middle, 440), 100 * power(middle, 400));
    EXPECT_GT(power(middle, 440), 100 * power(middle, 880));
}

TEST(SystemAudioTest, AMissingSourceFailsTheStart)
{
    if (!soundServerAnswers())
        GTEST_SKIP() << "no PulseAudio server (run under scripts/with-test-services.sh)";
    auto capture = PulseSystemAudioCapture::start(kRate, 2, {}, "no-such-source.monitor");
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().kind, CaptureError::Kind::SoundStreamFailed);
}

// The sound server killed under a running capture and started again: the
// capture says it went away, waits for it without ending, says when it is
// back, and delivers again from then on.
TEST(SystemAudioTest, ASoundServerThatGoesAwayAndComesBackIsWaitedFor)
{
    PrivateSoundServer server;
    if (!server.running())
        GTEST_SKIP() << "could not start a PulseAudio daemon of the test's own";

    std::mutex mutex;
    std::vector<CaptureError> errors;
    std::vector<AudioCaptureEvent> events;
    size_t buffers = 0;
    size_t buffersAtEvent = 0;
    MediaTime lastStart;
    PulseSystemAudioCapture::Callbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(mutex);
        ++buffers;
        lastStart = buffer.presentationTime();
    };
    callbacks.onError = [&](const CaptureError& error) {
        std::lock_guard lock(mutex);
        errors.push_back(error);
    };
    callbacks.onEvent = [&](const AudioCaptureEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        buffersAtEvent = buffers;
    };
    const auto eventCount = [&] {
        std::lock_guard lock(mutex);
        return events.size();
    };
    auto capture = PulseSystemAudioCapture::start(kRate, 2, std::move(callbacks));
    ASSERT_TRUE(capture.has_value()) << capture.error().debugDescription();

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return eventCount() >= 1; }, std::chrono::milliseconds(kHangDeadlineMs)));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return eventCount() >= 2; }, std::chrono::milliseconds(kHangDeadlineMs)));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return buffers > buffersAtEvent + 10;
    }));
    (*capture)->stop();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AudioCaptureEvent::Kind::ServerLost);
    EXPECT_EQ(events[1].kind, AudioCaptureEvent::Kind::ServerBack);
    EXPECT_LT(events[0].at, events[1].at);
    // The sound after the return lies after it.
    EXPECT_GT(lastStart, events[1].at - MediaTime(1, 10));
}

// The sound server killed under a capture of a source that the server,
// started again, does not have: the capture says the server is back without
// its source, and waits for the source without ending.
TEST(SystemAudioTest, AServerBackWithoutTheSourceIsTold)
{
    PrivateSoundServer server;
    if (!server.running())
        GTEST_SKIP() << "could not start a PulseAudio daemon of the test's own";
    ASSERT_EQ(system("pactl load-module module-null-sink sink_name=gonesink > /dev/null"), 0);
    std::mutex mutex;
    std::vector<AudioCaptureEvent> events;
    std::vector<CaptureError> errors;
    PulseSystemAudioCapture::Callbacks callbacks;
    callbacks.onEvent = [&](const AudioCaptureEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    };
    callbacks.onError = [&](const CaptureError& error) {
        std::lock_guard lock(mutex);
        errors.push_back(error);
    };
    const auto eventCount = [&] {
        std::lock_guard lock(mutex);
        return events.size();
    };
    auto capture = PulseSystemAudioCapture::start(kRate, 2, std::move(callbacks), "gonesink.monitor");
    ASSERT_TRUE(capture.has_value()) << capture.error().debugDescription();

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return eventCount() >= 1; }, std::chrono::seconds(5)));
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return eventCount() >= 2; }, std::chrono::seconds(10)));
    (*capture)->stop();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AudioCaptureEvent::Kind::ServerLost);
    EXPECT_EQ(events[1].kind, AudioCaptureEvent::Kind::ServerBackWithoutSource);
    EXPECT_LT(events[0].at, events[1].at);
}

// A sink whose output is held up and then takes what it owes at once (a pipe
// or network sink whose reader was held up) hands its monitor nothing for a
// while and then a flood: the flood fills the stall, so the sound stays back
// to back, as the sink played it.
TEST(SystemAudioTest, ASinkThatStallsAndCatchesUpKeepsItsSoundBackToBack)
{
    PipeSink sink("stallingsink");
    if (!sink.ok())
        GTEST_SKIP() << "no pipe sink (run under scripts/with-test-services.sh)";
    std::mutex mutex;
    std::vector<AudioSampleBuffer> buffers;
    PulseSystemAudioCapture::Callbacks callbacks;
    callbacks.onBuffer = [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(mutex);
        buffers.push_back(buffer);
    };
    auto capture = PulseSystemAudioCapture::start(kRate, 2, std::move(callbacks), "stallingsink.monitor");
    ASSERT_TRUE(capture.has_value()) << capture.error().debugDescription();

    // Played in real time for a second, held up for a second, the second
    // owed at once, and real time again.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto realTime = [&](double from, double to) {
        for (double at = from; at < to - 1e-9; at += 0.01) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t((at + 0.01) * 1000)));
            if (!sink.readBurst(0.01))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(realTime(0, 1));
    std::this_thread::sleep_until(start + std::chrono::seconds(2));
    ASSERT_TRUE(sink.readBurst(1.0));
    ASSERT_TRUE(realTime(2, 3));
    // Until what was played has come back, but for the last moment, which
    // the sink may still hold.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        int64_t frames = 0;
        for (const AudioSampleBuffer& buffer : buffers)
            frames += buffer.frameCount();
        return frames >= 29 * kRate / 10;
    }));
    (*capture)->stop();

    std::lock_guard lock(mutex);
    int apart = 0;
    for (size_t i = 1; i < buffers.size(); ++i) {
        const double step
            = (buffers[i].presentationTime() - (buffers[i - 1].presentationTime() + buffers[i - 1].duration()))
                  .seconds();
        if (std::abs(step) > 0.001 && ++apart <= 5)
            ADD_FAILURE() << "buffer " << i << " starts " << step * 1000 << " ms from the end of the one before";
    }
    EXPECT_EQ(apart, 0) << "of " << buffers.size() << " buffers";
}
