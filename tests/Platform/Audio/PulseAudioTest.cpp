#include "AudioTestSignals.h"

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Audio/PulseAudioDeviceDirectory.h"
#include "Platform/System/SerialQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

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
    auto stream = backend.openCapture("sine", {48000, 1, 480}, "com.zarne.norvella.mic", callbacks);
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

TEST(PulseAudioCaptureBackend, UnknownSourceFailsToOpen)
{
    PulseAudioCaptureBackend backend;
    auto stream = backend.openCapture("no-such-source", {}, "test", {});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, AudioDeviceError::Kind::NoSuchDevice);
}
