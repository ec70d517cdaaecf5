// Capture streams on the PulseAudio server (PipeWire's service answers too),
// each with a connection and a thread of its own.
#pragma once

#include "Platform/Audio/AudioCaptureBackend.h"

class PulseAudioCaptureBackend final : public AudioCaptureBackend {
public:
    std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openCapture(const std::string& sourceName,
        AudioCaptureFormat format, const std::string& threadLabel, AudioCaptureCallbacks callbacks) override;
};
