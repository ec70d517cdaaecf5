// Device queries against the PulseAudio server (or PipeWire's PulseAudio
// service): each call connects, asks, and disconnects, so a restarted server
// is simply found again.
#pragma once

#include "Platform/Audio/AudioDeviceDirectory.h"

class PulseAudioDeviceDirectory final : public AudioDeviceDirectory {
public:
    std::expected<std::vector<AudioSourceInfo>, AudioDeviceError> sources() override;
    std::expected<AudioSourceInfo, AudioDeviceError> source(uint32_t index) override;
    std::expected<std::vector<AudioSinkInfo>, AudioDeviceError> sinks() override;
    std::optional<std::string> defaultSourceName() override;
    std::optional<AudioSinkInfo> defaultSink() override;
    // The ALSA capture nodes (/dev/snd/pcmC<card>D<device>c).
    std::vector<RefusedDeviceNode> refusedCaptureNodes() override;
};
