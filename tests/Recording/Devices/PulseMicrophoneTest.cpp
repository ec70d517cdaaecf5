// The microphone sources against a real PulseAudio daemon: "sine" (1 kHz,
// the default input) and the null sink "nsink" (the default output).
#include <atomic>
#include <cstdio>
#include <numbers>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include "AudioTestSupport.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Audio/PulseAudioDeviceDirectory.h"
#include "Platform/System/Analytics.h"
#include "Recording/Devices/AudioDeviceManager.h"
#include "Recording/Devices/AudioEngineMicCapture.h"
#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Devices/MicrophoneCapture.h"

namespace {

double zeroCrossingFrequency(std::span<const float> samples, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return double(crossings) * rate / double(samples.size());
}

// Plays a broadband test signal into "nsink" until stopped.
class NullSinkPlayer {
public:
    NullSinkPlayer()
    {
        pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, 48000, 1 };
        // A short playback buffer keeps the null sink, and so its monitor,
        // running in small steps, as a sound card would.
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = 480 * 4 * 4; // 40 ms
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        int error = 0;
        m_connection = pa_simple_new(
            nullptr, "NorvellaTest", PA_STREAM_PLAYBACK, "nsink", "far end", &spec, nullptr, &attributes, &error);
        if (m_connection)
            m_thread = std::thread([this] { run(); });
    }
    ~NullSinkPlayer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            pa_simple_free(m_connection);
    }
    bool isPlaying() const { return m_connection != nullptr; }

private:
    void run()
    {
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0, 0.02f);
        std::vector<float> chunk(480);
        int64_t n = 0;
        while (!m_stop) {
            for (float& s : chunk) {
                const double t = double(n++) / 48000;
                const double envelope = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 1.5 * t);
                s = float(envelope
                        * (0.2 * std::sin(2 * std::numbers::pi * 440 * t)
                            + 0.1 * std::sin(2 * std::numbers::pi * 1250 * t)))
                    + noise(random);
            }
            int error = 0;
            if (pa_simple_write(m_connection, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
                return;
        }
    }

    pa_simple* m_connection = nullptr;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace

TEST(PulseMicrophone, DeviceListExcludesMonitors)
{
    PulseAudioDeviceDirectory directory;
    NullAnalytics analytics;
    AudioDeviceManager manager(directory, analytics);
    const auto devices = manager.inputDevices();
    EXPECT_TRUE(std::ranges::any_of(devices, [](const AudioInputDevice& d) { return d.uid == "sine"; }));
    EXPECT_FALSE(std::ranges::any_of(devices, [](const AudioInputDevice& d) { return d.uid.endsWith(".monitor"); }));
    EXPECT_EQ(manager.defaultInputDeviceUID(), "sine");
}

TEST(PulseMicrophone, SineSourceRecordsOneKilohertzWithPlausibleLevel)
{
    PulseAudioDeviceDirectory directory;
    PulseAudioCaptureBackend backend;
    CollectingSink sink;
    MicrophoneCapture capture(backend);
    const std::optional<AudioSourceInfo> sine = findMicrophone(directory, "sine");
    ASSERT_TRUE(sine);
    ASSERT_TRUE(capture.start(*sine, &sink).has_value());
    ASSERT_TRUE(sink.waitForBuffers(30)); // ~0.6 s
    capture.stop();
    EXPECT_EQ(sink.label(), "com.zarne.norvella.mic");
    const auto buffers = sink.buffers();
    const std::vector<float> samples = sink.firstChannel();
    std::span<const float> steady(samples.data() + 4800, samples.size() - 4800);
    EXPECT_NEAR(zeroCrossingFrequency(steady, 48000), 1000, 20);
    const float level = MicLevelMeter::rmsLevel(buffers.back());
    EXPECT_GT(level, 0.01f);
    EXPECT_LT(level, 0.75f);
    EXPECT_NEAR(level, rms(steady), 0.05);
}

TEST(PulseMicrophone, EchoCancellerAttenuatesWhatTheOutputPlays)
{
    // The "microphone" is the null sink's monitor, so it hears exactly what is
    // played; the echo canceller's far end is that same monitor. Whatever the
    // canceller leaves is echo it failed to remove.
    PulseAudioDeviceDirectory directory;
    PulseAudioCaptureBackend backend;
    NullSinkPlayer player;
    ASSERT_TRUE(player.isPlaying());

    // The raw monitor, for comparison. Opened first and awaited: a null sink
    // that idled at its longest latency needs a couple of seconds before it
    // runs in small steps for its monitor's readers.
    CollectingSink raw;
    AudioCaptureCallbacks rawCallbacks;
    rawCallbacks.onBuffer = [&](const AudioSampleBuffer& b) { raw.append(b); };
    auto rawStream = backend.openCapture("nsink.monitor", { 48000, 1, 480 }, "raw", rawCallbacks);
    ASSERT_TRUE(rawStream.has_value());
    ASSERT_TRUE(raw.waitForBuffers(1, std::chrono::seconds(5)));

    auto cleaned = std::make_shared<CollectingSink>();
    AudioEngineMicCapture capture(directory, backend);
    std::optional<AudioSourceInfo> monitor;
    const std::vector<AudioSourceInfo> sources = directory.sources().value();
    for (const AudioSourceInfo& s : sources) {
        if (s.name == "nsink.monitor")
            monitor = s;
    }
    ASSERT_TRUE(monitor.has_value());
    const AudioInputDevice device { monitor->index, QString::fromStdString(monitor->description), "nsink.monitor",
        false };
    auto startedCapture = capture.start(device, cleaned);
    ASSERT_TRUE(startedCapture.has_value()) << localizedDescription(startedCapture.error()).toStdString();
    auto flowing = QCoro::waitFor(capture.validateDataFlow());
    ASSERT_TRUE(flowing.has_value());

    // Enough sound on both sides for the canceller to converge and leave a
    // tail to measure.
    ASSERT_TRUE(raw.waitForFrames(48000 * 4, std::chrono::seconds(30)));
    ASSERT_TRUE(cleaned->waitForFrames(48000 * 3, std::chrono::seconds(30)));
    capture.stop();
    (*rawStream)->stop();

    const std::vector<float> before = raw.firstChannel();
    const std::vector<float> after = cleaned->firstChannel();
    ASSERT_GT(before.size(), 48000u * 3);
    ASSERT_GT(after.size(), 48000u * 2);
    // The last 1.5 s, after the canceller has converged.
    const size_t tail = 72000;
    const double rawLevel = rms(std::span<const float>(before).last(tail));
    const double cleanedLevel = rms(std::span<const float>(after).last(tail));
    ASSERT_GT(rawLevel, 0.05);
    const double attenuationDb = 20 * std::log10(rawLevel / std::max(cleanedLevel, 1e-9));
    std::printf("echo attenuation over the last 1.5 s: %.1f dB\n", attenuationDb);
    EXPECT_GT(attenuationDb, 10) << "raw " << rawLevel << " cleaned " << cleanedLevel;
}
