// Starting the microphone of a recording: through the echo-cancelled
// microphone when echo cancellation is wanted, and through the plain
// microphone when it is not or when the echo-cancelled one cannot start.
#pragma once

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "Recording/Devices/AudioEngineMicCapture.h"
#include "Recording/Devices/MicrophoneCapture.h"

struct MicrophoneRecordingSource {
    // Exactly one is set after a successful start.
    std::unique_ptr<AudioEngineMicCapture> echoCancelled;
    std::unique_ptr<MicrophoneCapture> plain;
    // Echo cancellation was wanted and could not start: why (the error's
    // description). The plain microphone records instead.
    std::optional<QString> echoCancellationFailure;
    // The input recorded: the one asked for, or the real input that stands
    // in for it when it is not connected (findMicrophone()).
    AudioInputDevice recorded;
};

// Main thread. `device` is recorded when it is connected, else the input
// findMicrophone() puts in its place; with no real input at all the start
// fails with microphoneNotAvailable. The input is chosen once, for both
// paths: one that goes after it was chosen fails the start with the sound
// server's error, never leaving another input recorded under its name.
// `stemWriter` receives the buffers; the plain microphone holds it for as
// long as it runs. A failure of the echo-cancelled path is logged
// and reported with the context "echo_cancellation_setup" and the capture's
// diagnostics; only a failure of the plain microphone is returned.
// `onEvent` is told what befalls the microphone that records from the start
// on (MicrophoneCapture::setEventHandler()), on its thread.
QCoro::Task<std::expected<MicrophoneRecordingSource, MicrophoneStartError>> startMicrophoneRecording(
    bool echoCancellation, AudioInputDevice device, std::shared_ptr<AudioSampleSink> stemWriter,
    AudioDeviceDirectory& directory, AudioCaptureBackend& backend,
    std::function<void(const AudioCaptureEvent&)> onEvent = {});
