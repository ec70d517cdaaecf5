#include <atomic>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Devices/MicrophoneCapture.h"

TEST(MicrophoneCapture, CapturesChosenDeviceOnMicThread)
{
    FakeAudioDeviceDirectory directory;
    fillTypicalDevices(directory);
    FakeAudioCaptureBackend backend;
    CollectingSink sink;
    MicrophoneCapture capture(directory, backend);
    ASSERT_TRUE(capture.start("alsa_input.usb-Blue_Yeti.analog-stereo", &sink).has_value());
    ASSERT_TRUE(sink.waitForBuffers(2));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(sink.label(), "com.zarne.norvella.mic");
    EXPECT_EQ(backend.openedSources(), std::vector<std::string> { "alsa_input.usb-Blue_Yeti.analog-stereo" });
    const AudioSampleBuffer first = sink.buffers().front();
    EXPECT_EQ(first.sampleRate(), 48000);
    EXPECT_EQ(first.channelCount(), 2);
}

TEST(MicrophoneCapture, UnknownDeviceUsesDefaultAndNoDeviceFails)
{
    FakeAudioDeviceDirectory directory;
    fillTypicalDevices(directory);
    FakeAudioCaptureBackend backend;
    CollectingSink sink;
    {
        MicrophoneCapture capture(directory, backend);
        ASSERT_TRUE(capture.start("unplugged-mic", &sink).has_value());
        EXPECT_EQ(backend.openedSources().back(), "alsa_input.pci.analog-stereo");
    }
    directory.sourceList.clear();
    directory.defaultSource.reset();
    MicrophoneCapture none(directory, backend);
    auto result = none.start("unplugged-mic", &sink);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(localizedDescription(result.error()), "Microphone not available");

    // The level meter starts nothing and says nothing.
    MicLevelMeter meter(directory, backend);
    EXPECT_TRUE(meter.start("unplugged-mic").has_value());
    EXPECT_FALSE(meter.isRunning());
}

TEST(MicrophoneCapture, StreamErrorIsPassedOnUnchanged)
{
    FakeAudioDeviceDirectory directory;
    fillTypicalDevices(directory);
    FakeAudioCaptureBackend backend;
    FakeAudioCaptureBackend::Behaviour busy;
    busy.kind = FakeAudioCaptureBackend::Behaviour::Kind::FailOpen;
    busy.openError = { AudioDeviceError::Kind::StreamFailed, 23, "Device or resource busy" };
    backend.setBehaviour("alsa_input.pci.analog-stereo", busy);
    MicrophoneCapture capture(directory, backend);
    auto result = capture.start("alsa_input.pci.analog-stereo", nullptr);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<AudioDeviceError>(result.error()));
    EXPECT_EQ(std::get<AudioDeviceError>(result.error()).code, 23);
}

TEST(MicLevelMeter, RmsOfBuffers)
{
    const std::vector<float> halfFloat(480, 0.5f);
    const std::vector<int16_t> halfInt(480, 16384);
    const std::vector<float> alternating { 0.3f, -0.3f, 0.3f, -0.3f };
    EXPECT_FLOAT_EQ(MicLevelMeter::rmsLevel(AudioSampleBuffer::fromFloat(halfFloat, 48000, 1, MediaTime(1, 1))), 0.5f);
    EXPECT_FLOAT_EQ(MicLevelMeter::rmsLevel(AudioSampleBuffer::fromInt16(halfInt, 48000, 2, MediaTime(1, 1))), 0.5f);
    EXPECT_NEAR(
        MicLevelMeter::rmsLevel(AudioSampleBuffer::fromFloat(alternating, 48000, 2, MediaTime(1, 1))), 0.3f, 1e-6);
    EXPECT_EQ(MicLevelMeter::rmsLevel(AudioSampleBuffer()), 0.f);
    EXPECT_EQ(MicLevelMeter::rmsLevel(AudioSampleBuffer::fromFloat({}, 48000, 1, MediaTime(1, 1))), 0.f);
}

TEST(MicLevelMeter, ReportsOneLevelPerBufferOnMeterThread)
{
    FakeAudioDeviceDirectory directory;
    fillTypicalDevices(directory);
    FakeAudioCaptureBackend backend;
    FakeAudioCaptureBackend::Behaviour tone;
    tone.amplitude = 0.5f;
    backend.setBehaviour("alsa_input.pci.analog-stereo", tone);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> levels;
    std::string label;
    MicLevelMeter meter(directory, backend);
    meter.onLevel = [&](float level) {
        std::lock_guard lock(mutex);
        levels.push_back(level);
        label = SerialQueue::currentLabel();
        changed.notify_all();
    };
    ASSERT_TRUE(meter.start("alsa_input.pci.analog-stereo").has_value());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return levels.size() >= 3; }));
    }
    meter.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(label, "com.zarne.norvella.micmeter");
    EXPECT_NEAR(levels[1], 0.5f / std::sqrt(2.f), 0.01f); // a sine's RMS
}
