/*
 * Checks which of the sound server's sources the manager offers as microphones, and what it
 * reports when they cannot be listed. The fixture fills a fake directory with typical devices; the
 * tests build a manager over it and read back devices and usage events. The analytics object also
 * serves as the error capture client and is unregistered in TearDown, before the fixture that owns
 * it goes away.
 */
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Recording/Devices/AudioDeviceManager.h"

class AudioDeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setErrorCaptureClient(&analytics);
        fillTypicalDevices(directory);
    }
    void TearDown() override { setErrorCaptureClient(nullptr); }
    RecordingAnalytics analytics;
    FakeAudioDeviceDirectory directory;
};

TEST_F(AudioDeviceManagerTest, ListsMicrophonesButNotOutputMonitors)
{
    AudioDeviceManager manager(directory, analytics);
    const std::vector<AudioInputDevice> devices = manager.inputDevices();
    // Of the three sources in the directory, index 1 is an output's monitor, which leaves 2 and 3.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(
        devices[0], (AudioInputDevice { 2, "Built-in Audio Analog Stereo", "alsa_input.pci.analog-stereo", true }));
    EXPECT_EQ(devices[1].uid, "alsa_input.usb-Blue_Yeti.analog-stereo");
    EXPECT_FALSE(devices[1].isBuiltIn);
    EXPECT_EQ(manager.defaultInputDeviceUID(), "alsa_input.pci.analog-stereo");
    EXPECT_EQ(manager.inputDeviceInfo(3)->name, "Yeti Stereo Microphone");
    EXPECT_FALSE(manager.inputDeviceInfo(1).has_value()); // a monitor
    EXPECT_FALSE(manager.inputDeviceInfo(42).has_value());
    EXPECT_TRUE(analytics.events().empty());
}

TEST_F(AudioDeviceManagerTest, ListingFailuresGiveEmptyListAndUsageEvent)
{
    struct Case {
        AudioDeviceError::Kind kind;
        const char* reason;
    };
    for (const Case& c : { Case { AudioDeviceError::Kind::ServerUnreachable, "failed_to_get_size" },
             Case { AudioDeviceError::Kind::QueryFailed, "failed_to_get_devices" } }) {
        // Cleared per case, so the single event counted below comes from this case.
        analytics.clear();
        directory.listError = AudioDeviceError { c.kind, 0, "" };
        AudioDeviceManager manager(directory, analytics);
        EXPECT_TRUE(manager.inputDevices().empty());
        const auto events = analytics.events("audio_device_error");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].properties, (QVariantMap { { "reason", c.reason } }));
    }
    // Without a default source the answer is empty; no other microphone is put in its place.
    directory.defaultSource.reset();
    EXPECT_FALSE(AudioDeviceManager(directory, analytics).defaultInputDeviceUID().has_value());
}
