/*
 * Runs the echo-cancelled microphone capture, and its fallback to the plain microphone, against
 * fake devices. The fixture's directory says which devices exist, its backend decides how a stream
 * opened under a given name behaves, and its analytics collect error reports. A test sets up
 * directory and backend first, as starting is what reads them, then starts with a sink and looks
 * at the buffers, the log, the opened sources and the reports. The output's monitor supplies the
 * far end, the sound to be cancelled, so making it fail is how the tests force the fallback.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Recording/Devices/AudioEngineMicCapture.h"
#include "Recording/Devices/VoiceProcessingFallback.h"
#include "Support/LogCapture.h"
#include "Support/Wait.h"

namespace {

// Must agree with source 2 of fillTypicalDevices, which is also the default source there. Starting
// on it therefore takes the path for the system default.
AudioInputDevice builtInMic()
{
    return { 2, "Built-in Audio Analog Stereo", "alsa_input.pci.analog-stereo", true };
}
// Matches source 3, which is not the default, so the capture has to select it explicitly.
AudioInputDevice usbMic()
{
    return { 3, "Yeti Stereo Microphone", "alsa_input.usb-Blue_Yeti.analog-stereo", false };
}

// Sets the kind and leaves the rest at its defaults; tests that need a certain open error fill it
// in afterwards.
FakeAudioCaptureBackend::Behaviour behaviour(FakeAudioCaptureBackend::Behaviour::Kind kind)
{
    FakeAudioCaptureBackend::Behaviour b;
    b.kind = kind;
    return b;
}

class AudioEngineMicCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setErrorCaptureClient(&analytics);
        fillTypicalDevices(directory);
    }
    // The client is a pointer to a member of this fixture, so it must be unregistered before the
    // fixture is destroyed.
    void TearDown() override { setErrorCaptureClient(nullptr); }
    RecordingAnalytics analytics;
    FakeAudioDeviceDirectory directory;
    FakeAudioCaptureBackend backend;
};

} // namespace

TEST(AudioEngineMicCaptureConversion, StereoFortyFourKilohertzBecomesMonoFortyEightFromFirstChannel)
{
    // Channel 0 rises by 1/4096 per frame, so the value of an output sample tells which source
    // position it was taken from. Channel 1 is constantly -1 and would pull the values down
    // visibly if it were mixed in.
    std::vector<float> interleaved(4096 * 2);
    for (int i = 0; i < 4096; ++i) {
        interleaved[size_t(i) * 2] = float(i) / 4096; // a ramp on channel 0
        interleaved[size_t(i) * 2 + 1] = -1; // ignored
    }
    const auto input = AudioSampleBuffer::fromFloat(interleaved, 44100, 2, MediaTime(5, 1));
    const auto output = AudioEngineMicCapture::resampleToMono48k(input);
    ASSERT_TRUE(output.has_value());
    // 4096 x 48000 / 44100 = 4458.2, rounded down. The last output frame, 4457, sits at source
    // position 4094.87; one more would sit at 4095.79, beyond the last input frame, 4095.
    EXPECT_EQ(output->frameCount(), 4458);
    EXPECT_EQ(output->channelCount(), 1);
    EXPECT_EQ(output->sampleRate(), 48000);
    const auto samples = output->floatSamples();
    // Output frame 100 sits at source position 100 × 44100 / 48000 = 91.875.
    EXPECT_NEAR(samples[100], 91.875f / 4096, 1e-6);
    EXPECT_NEAR(samples.back(), 4457 * 44100.0 / 48000 / 4096, 1e-5); // between frames 4094 and 4095

    // Sound that is already mono at 48 kHz must come through with its samples unchanged.
    const std::vector<float> mono(480, 0.25f);
    const auto same = AudioSampleBuffer::fromFloat(mono, 48000, 1, MediaTime(1, 1));
    const auto passed = AudioEngineMicCapture::resampleToMono48k(same);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->frameCount(), 480);
    EXPECT_TRUE(std::ranges::equal(passed->floatSamples(), same.floatSamples()));

    // Rate and channel count are right here, so it is the integer format alone that gets the
    // buffer refused: the conversion takes float samples.
    const std::vector<int16_t> ints(480, 100);
    EXPECT_FALSE(
        AudioEngineMicCapture::resampleToMono48k(AudioSampleBuffer::fromInt16(ints, 48000, 1, MediaTime(1, 1))));
    // An empty buffer yields nothing instead of an empty result. A valid one gets the time passed
    // in, not its own: the buffer stamped 1 s comes out at 7/2 = 3.5 s.
    EXPECT_FALSE(AudioEngineMicCapture::makeSampleBuffer(AudioSampleBuffer(), MediaTime(1, 1)));
    EXPECT_EQ(AudioEngineMicCapture::makeSampleBuffer(same, MediaTime(7, 2))->presentationTime(), MediaTime(7, 2));
}

TEST_F(AudioEngineMicCaptureTest, ConflictingDriversMatchIgnoringCaseOnce)
{
    directory.sinkList[0].description = "BlackHole 2ch";
    AudioSinkInfo teams;
    teams.name = "teams";
    teams.description = "Microsoft Teams Audio";
    directory.sinkList.push_back(teams);
    directory.sourceList.push_back(fakeSource(9, "loop", "Loopback Audio"));
    directory.sourceList.push_back(fakeSource(10, "loop2", "Loopback Audio"));
    const std::vector<QString> found = AudioEngineMicCapture::detectConflictingDrivers(directory);
    // Outputs come first, then sources, each under its description as spelled by the device. The
    // two sources described as "Loopback Audio" give one entry.
    EXPECT_EQ(found, (std::vector<QString> { "BlackHole 2ch", "Microsoft Teams Audio", "Loopback Audio" }));
}

TEST_F(AudioEngineMicCaptureTest, StartsOnDefaultDeviceFillsDiagnosticsAndDeliversMonoBuffers)
{
    // Has to exist before start(), whose log lines are checked next.
    LogCapture log;
    auto sink = std::make_shared<CollectingSink>();
    AudioEngineMicCapture capture(directory, backend);
    ASSERT_TRUE(capture.start(builtInMic(), sink).has_value());
    EXPECT_TRUE(log.contains("VPIO: Input device is system default, skipping explicit set: "
                             "'Built-in Audio Analog Stereo' (ID 2)"));
    // The check is a coroutine; waitFor runs the event loop until it has finished and returns its
    // result.
    auto flowing = QCoro::waitFor(capture.validateDataFlow());
    EXPECT_TRUE(flowing.has_value());
    EXPECT_TRUE(log.contains("VPIO: Data flow validated after"));
    ASSERT_TRUE(sink->waitForBuffers(2));
    // Cleaned as the microphone's frames or the far end of their moment
    // come, on the thread of either stream.
    const std::string label = sink->label();
    EXPECT_TRUE(label == "com.zarne.norvella.mic" || label == "com.zarne.norvella.mic.farend") << label;
    capture.stop();

    // buffers() returns a copy of the list, so the first buffer is copied out of it; a reference
    // into that temporary would dangle after this statement.
    const AudioSampleBuffer first = sink->buffers().front();
    EXPECT_EQ(first.channelCount(), 1);
    EXPECT_EQ(first.sampleRate(), 48000);
    EXPECT_EQ(first.frameCount(), AudioEngineMicCapture::kDeliveryFrames);
    EXPECT_TRUE(first.presentationTime().isPositive());
    // The far end follows the default output's monitor; the microphone is the default source.
    const auto opened = backend.openedSources();
    // The comparison includes the order: the far end is opened before the microphone.
    EXPECT_EQ(opened, (std::vector<std::string> { "@DEFAULT_MONITOR@", "" }));

    // The output id is the index 0 of the fake sink and the input id the index 2 of the fake
    // source. Whole maps are compared, so an extra or missing key fails the test as well.
    const QMap<QString, QString> expected {
        { "output_device", "Built-in Audio Analog Stereo" },
        { "output_device_id", "0" },
        { "output_channels", "2" },
        { "output_is_builtin", "true" },
        { "input_device", "Built-in Audio Analog Stereo" },
        { "input_device_id", "2" },
    };
    EXPECT_EQ(capture.diagnostics(), expected);
}

TEST_F(AudioEngineMicCaptureTest, ExplicitDeviceIsOpenedByNameAndUnknownOneFails)
{
    LogCapture log;
    auto sink = std::make_shared<CollectingSink>();
    {
        // The scope destroys the first capture, without a call to stop(), before a second one is
        // made on the same backend.
        AudioEngineMicCapture capture(directory, backend);
        ASSERT_TRUE(capture.start(usbMic(), sink).has_value());
        EXPECT_TRUE(log.contains("VPIO: Input device set on element 1: 'Yeti Stereo Microphone' (ID 3)"));
        EXPECT_EQ(backend.openedSources().back(), "alsa_input.usb-Blue_Yeti.analog-stereo");
    }
    AudioEngineMicCapture capture(directory, backend);
    // No source in the directory matches this device, so the start must fail at selecting it and
    // must not settle for the default microphone.
    auto result = capture.start({ 7, "Gone", "gone-mic", false }, sink);
    ASSERT_FALSE(result.has_value());
    const auto& error = std::get<AudioEngineMicCaptureError>(result.error());
    EXPECT_EQ(error.kind, AudioEngineMicCaptureError::Kind::deviceSelectionFailed);
    EXPECT_EQ(error.localizedDescription(), "Failed to set input device on VPIO (OSStatus 5)");
    // The diagnostics must not name an input that was never selected, since they go into error
    // reports.
    EXPECT_FALSE(capture.diagnostics().contains("input_device"));
}

// A microphone that has delivered nothing after half a second keeps echo
// cancellation (a source may hand over its sound in blocks of seconds, or
// stay quiet until the recording is live); one whose stream broke does not.
TEST_F(AudioEngineMicCaptureTest, OnlyABrokenMicrophoneStreamFailsTheDataFlowCheck)
{
    struct Case {
        FakeAudioCaptureBackend::Behaviour::Kind microphone;
        bool flowing;
        const char* logged;
    };
    const Case cases[] = {
        { FakeAudioCaptureBackend::Behaviour::Kind::NoData, true,
            "VPIO: No data after 500ms — the microphone has delivered nothing yet; echo cancellation stays on" },
        { FakeAudioCaptureBackend::Behaviour::Kind::Breaks, false,
            "VPIO: No data after 500ms — voice processing pipeline is broken" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        LogCapture log;
        // The backend is shared by the cases, so each one replaces the microphone's behaviour, and
        // does so before start() opens the stream. The far end keeps working in both.
        backend.setBehaviour("", behaviour(c.microphone));
        auto sink = std::make_shared<CollectingSink>();
        AudioEngineMicCapture capture(directory, backend);
        ASSERT_TRUE(capture.start(builtInMic(), sink).has_value());
        auto flowing = QCoro::waitFor(capture.validateDataFlow());
        EXPECT_EQ(flowing.has_value(), c.flowing);
        if (!flowing) {
            EXPECT_EQ(
                flowing.error().localizedDescription(), "Voice processing initialized but produced no audio data");
        }
        EXPECT_TRUE(log.contains(c.logged));
        // Holds in both cases: no data arrived in either, so the different verdicts come from the
        // state of the stream and not from what was received.
        EXPECT_FALSE(capture.hasReceivedData());
        capture.stop(); // again, after a failure: harmless
    }
}

TEST_F(AudioEngineMicCaptureTest, GoneRecorderReceivesNothingAndNeverStartedStopIsHarmless)
{
    AudioEngineMicCapture idle(directory, backend);
    // Stopping a capture that has opened nothing must do no harm, so owners need not track whether
    // start() was reached.
    idle.stop();

    auto sink = std::make_shared<CollectingSink>();
    AudioEngineMicCapture capture(directory, backend);
    ASSERT_TRUE(capture.start(builtInMic(), sink).has_value());
    std::weak_ptr<CollectingSink> weak = sink;
    // The test held the last owning reference. If the capture kept one of its own, the sink would
    // not expire here, and a recorder that is gone would stay alive as long as its microphone
    // runs.
    sink.reset();
    EXPECT_TRUE(weak.expired());
    // Buffers keep coming for a while; none of them reaches anyone.
    EXPECT_TRUE(staysFalse([&] { return capture.hasReceivedData(); }, std::chrono::milliseconds(60)));
}

// Without the output's monitor nothing could be cancelled: the plain
// microphone records instead, and the caller learns why.
TEST_F(AudioEngineMicCaptureTest, FallsBackToPlainMicrophoneAndReportsWithDiagnostics)
{
    // Only the monitor refuses to open. The microphone itself still works, which leaves the
    // fallback something to record.
    FakeAudioCaptureBackend::Behaviour refused = behaviour(FakeAudioCaptureBackend::Behaviour::Kind::FailOpen);
    refused.openError = { AudioDeviceError::Kind::StreamFailed, 0, "Access denied" };
    backend.setBehaviour("@DEFAULT_MONITOR@", refused);
    auto sink = std::make_shared<CollectingSink>();
    auto started = QCoro::waitFor(startMicrophoneRecording(true, builtInMic(), sink, directory, backend));
    ASSERT_TRUE(started.has_value());
    // The result holds one of the two captures, and here it is the plain one; the failure text
    // goes along with a successful start.
    EXPECT_EQ(started->echoCancelled, nullptr);
    ASSERT_NE(started->plain, nullptr);
    ASSERT_TRUE(started->echoCancellationFailure);
    EXPECT_EQ(
        *started->echoCancellationFailure, "The sound the computer plays cannot be captured as the echo to remove");
    const auto reports = analytics.events("$exception");
    // One failed attempt gives one report. It carries the diagnostics the echo-cancelled capture
    // had gathered, the input device included, although it was the monitor that failed.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties.value("context"), "echo_cancellation_setup");
    EXPECT_EQ(reports[0].properties.value("input_device"), "Built-in Audio Analog Stereo");
    EXPECT_EQ(reports[0].properties.value("output_is_builtin"), "true");

    // The plain microphone opened the device by its name and records into the sink.
    EXPECT_EQ(backend.openedSources().back(), "alsa_input.pci.analog-stereo");
    EXPECT_TRUE(sink->waitForBuffers(1));
    started->plain->stop();
}

// The input is chosen once: one that goes after it was chosen (while the
// echo-cancelled path is tried) fails the start with the server's error;
// another input is never recorded under its name.
TEST_F(AudioEngineMicCaptureTest, WhatIsOpenedIsWhatWasChosenOrTheStartFails)
{
    const std::string usb = usbMic().uid.toStdString();
    backend.setBehaviour("@DEFAULT_MONITOR@", behaviour(FakeAudioCaptureBackend::Behaviour::Kind::FailOpen));
    // Opening the monitor marks the moment after the choice and before the plain microphone is
    // opened. At that point the observer removes the USB microphone from the directory and makes
    // opening it fail, as if it had been pulled out.
    backend.setOpenObserver([&](const std::string& opened) {
        if (opened != "@DEFAULT_MONITOR@")
            return;
        std::erase_if(directory.sourceList, [&](const AudioSourceInfo& source) { return source.name == usb; });
        FakeAudioCaptureBackend::Behaviour gone = behaviour(FakeAudioCaptureBackend::Behaviour::Kind::FailOpen);
        gone.openError = { AudioDeviceError::Kind::NoSuchDevice, 5, "No such entity" };
        backend.setBehaviour(usb, gone);
    });
    auto sink = std::make_shared<CollectingSink>();
    auto started = QCoro::waitFor(startMicrophoneRecording(true, usbMic(), sink, directory, backend));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(localizedDescription(started.error()), "Audio device not found");
    // The built-in microphone is still present and still the default, which makes it the tempting
    // replacement; it must not appear among the opened sources.
    for (const std::string& opened : backend.openedSources())
        EXPECT_TRUE(opened == usb || opened == "@DEFAULT_MONITOR@") << opened << " was opened";
    EXPECT_EQ(backend.openedSources().back(), usb);
}

TEST_F(AudioEngineMicCaptureTest, EchoCancelledPathIsKeptWhenDataFlows)
{
    auto sink = std::make_shared<CollectingSink>();
    auto started = QCoro::waitFor(startMicrophoneRecording(true, builtInMic(), sink, directory, backend));
    ASSERT_TRUE(started.has_value());
    ASSERT_NE(started->echoCancelled, nullptr);
    // With the echo-cancelled capture kept, no plain one may exist beside it, or two captures
    // would feed the same sink. Success leaves neither a failure text nor an error report.
    EXPECT_EQ(started->plain, nullptr);
    EXPECT_FALSE(started->echoCancellationFailure);
    EXPECT_TRUE(analytics.events("$exception").empty());
    started->echoCancelled->stop();
}
