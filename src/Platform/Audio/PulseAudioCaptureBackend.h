// Capture streams on the PulseAudio server (PipeWire's service answers too),
// each with a connection and a thread of its own.
#pragma once

#include "Platform/Audio/AudioCaptureBackend.h"

class PulseAudioCaptureBackend final : public AudioCaptureBackend {
public:
    std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openCapture(const std::string& sourceName,
        AudioCaptureFormat format, const std::string& threadLabel, AudioCaptureCallbacks callbacks) override;
};

// One capture stream of `sourceName` (empty: the server's default source;
// "@DEFAULT_MONITOR@": what the default sink plays), listed by the server as
// `streamName`, delivering on a new thread named `threadLabel`. A format of 0
// chunk frames hands the buffers on as they were read. Blocks until the stream
// runs or failed, at most ten seconds. After the start, onError says
// ServerUnreachable when the server went away and StreamFailed when only the
// stream broke.
std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openPulseCapture(const std::string& sourceName,
    AudioCaptureFormat format, const std::string& streamName, const std::string& threadLabel,
    AudioCaptureCallbacks callbacks);
