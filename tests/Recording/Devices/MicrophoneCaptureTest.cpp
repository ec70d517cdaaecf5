/*
 * Tests how a microphone is chosen and recorded, and how its level is measured before a take.
 * findMicrophone looks up the wanted name in a directory of sources and falls back to another real
 * input; MicrophoneCapture then opens the chosen source on a backend and hands its buffers to a
 * sink. MicLevelMeter does its own lookup and reports a level through onLevel. The directory and
 * the backend are fakes, so no sound server or hardware is needed, but buffers still arrive on
 * another thread and tests wait for them.
 */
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
    MicrophoneCapture capture(backend);
    const std::optional<AudioSourceInfo> chosen = findMicrophone(directory, "alsa_input.usb-Blue_Yeti.analog-stereo");
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(capture.start(*chosen, &sink).has_value());
    // start() returns before any audio has to be there. Waiting also makes sure that front() below
    // has a buffer to return.
    ASSERT_TRUE(sink.waitForBuffers(2));
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(sink.label(), "com.zarne.norvella.mic");
    EXPECT_EQ(backend.openedSources(), std::vector<std::string> { "alsa_input.usb-Blue_Yeti.analog-stereo" });
    const AudioSampleBuffer first = sink.buffers().front();
    EXPECT_EQ(first.sampleRate(), 48000);
    EXPECT_EQ(first.channelCount(), 2);
}

TEST(MicrophoneCapture, AMissingMicrophoneIsReplacedByARealInputOnly)
{
    // When the last real input goes, the sound server makes an output's
    // monitor its default source: it must never stand in for a microphone.
    const AudioSourceInfo monitor = fakeSource(1, "alsa_output.pci.analog-stereo.monitor", "Monitor", true);
    const AudioSourceInfo builtIn = fakeSource(2, "alsa_input.pci.analog-stereo", "Built-in Audio", false, true);
    const AudioSourceInfo usb = fakeSource(3, "alsa_input.usb-headset", "USB_Headset_Mic");
    const AudioSourceInfo lineIn = fakeSource(4, "alsa_input.line-in", "Line In");
    struct Case {
        const char* name;
        std::vector<AudioSourceInfo> sources;
        std::optional<std::string> defaultSource;
        std::optional<std::string> recorded; // none: no microphone
        // The default is the headset's name, so leaving `usb` out of a source list is what makes
        // it missing.
        std::string asked = "alsa_input.usb-headset";
    };
    // In each list that has one, the monitor stands first, so simply taking the first source would
    // pick it. In the third case the default is the monitor, so the search passes over it and
    // takes lineIn, which stands before builtIn.
    const Case cases[] = {
        { "the chosen one is there", { monitor, builtIn, usb }, builtIn.name, usb.name },
        { "the default input stands in", { monitor, lineIn, builtIn }, builtIn.name, builtIn.name },
        { "the default is a monitor: the first real input", { monitor, lineIn, builtIn }, monitor.name, lineIn.name },
        { "no default: the first real input", { monitor, builtIn }, std::nullopt, builtIn.name },
        { "only a monitor is left", { monitor }, monitor.name, std::nullopt },
        { "a monitor asked for by name", { monitor }, monitor.name, std::nullopt, monitor.name },
        { "nothing at all", {}, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioDeviceDirectory directory;
        directory.sourceList = c.sources;
        directory.defaultSource = c.defaultSource;
        const QString asked = QString::fromStdString(c.asked);
        const std::optional<AudioSourceInfo> found = findMicrophone(directory, asked);
        // Compares names as optionals, so "nothing found" and "found the wrong one" both show up
        // in the same check.
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.recorded);

        // The meter before the take opens what it found, or nothing.
        FakeAudioCaptureBackend backend;
        MicLevelMeter meter(directory, backend);
        // Having no microphone is not an error for the meter: start() succeeds, but the meter is
        // not running and no source was opened.
        EXPECT_TRUE(meter.start(asked).has_value());
        EXPECT_EQ(meter.isRunning(), c.recorded.has_value());
        EXPECT_EQ(backend.openedSources(),
            c.recorded ? std::vector<std::string> { *c.recorded } : std::vector<std::string> {});
    }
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
    MicrophoneCapture capture(backend);
    // The sink can be null here because the open fails before there is any audio to deliver.
    auto result = capture.start(*findMicrophone(directory, "alsa_input.pci.analog-stereo"), nullptr);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<AudioDeviceError>(result.error()));
    EXPECT_EQ(std::get<AudioDeviceError>(result.error()).code, 23);
}

TEST(MicLevelMeter, RmsOfBuffers)
{
    const std::vector<float> halfFloat(480, 0.5f);
    // 16384 / 32768 = 0.5, so 16-bit samples are scaled to the same range as floats.
    const std::vector<int16_t> halfInt(480, 16384);
    // As stereo, this is 0.3 throughout on the left and -0.3 on the right. Squaring comes before
    // averaging, so the signs do not cancel; mixing the channels first would give 0.
    const std::vector<float> alternating { 0.3f, -0.3f, 0.3f, -0.3f };
    EXPECT_FLOAT_EQ(MicLevelMeter::rmsLevel(AudioSampleBuffer::fromFloat(halfFloat, 48000, 1, MediaTime(1, 1))), 0.5f);
    EXPECT_FLOAT_EQ(MicLevelMeter::rmsLevel(AudioSampleBuffer::fromInt16(halfInt, 48000, 2, MediaTime(1, 1))), 0.5f);
    EXPECT_NEAR(
        MicLevelMeter::rmsLevel(AudioSampleBuffer::fromFloat(alternating, 48000, 2, MediaTime(1, 1))), 0.3f, 1e-6);
    // A buffer with no samples reads as silence. Dividing by its sample count would give NaN.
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
    // onLevel runs on the meter's thread, so this mutex guards both `levels` and `label`. All of
    // these are declared before the meter and so outlive it.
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
        // The block gives up the lock before stop(): a callback still under way needs the mutex to
        // finish.
        std::unique_lock lock(mutex);
        // The predicate also counts levels that came in before the wait began, and the five
        // seconds keep a silent meter from hanging the test.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return levels.size() >= 3; }));
    }
    meter.stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(label, "com.zarne.norvella.micmeter");
    // 0.5 / 1.414 is about 0.354; a meter that reported the peak would give 0.5.
    EXPECT_NEAR(levels[1], 0.5f / std::sqrt(2.f), 0.01f); // a sine's RMS
}
