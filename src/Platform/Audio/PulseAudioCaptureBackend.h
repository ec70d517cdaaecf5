// Capture streams on the PulseAudio server (PipeWire's service answers too),
// each with a connection and a thread of its own.
#pragma once

#include "Platform/Audio/AudioCaptureBackend.h"

class PulseAudioCaptureBackend final : public AudioCaptureBackend {
public:
    std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openCapture(const std::string& sourceName,
        AudioCaptureFormat format, const std::string& threadLabel, AudioCaptureCallbacks callbacks) override;
};

// Whether a capture stream asks the server never to move it to another
// source. Only tests leave it to the server: it then stands for a server that
// moves a stream although asked not to, which ends the stream.
enum class PulseCaptureMoves { Refused, LeftToServer };

// One capture stream of `sourceName` (empty: the server's default source;
// "@DEFAULT_MONITOR@": what the default sink plays), listed by the server as
// `streamName`, delivering on a new thread named `threadLabel`. A format of 0
// chunk frames hands the buffers on as they were read. Blocks until the stream
// runs or failed, at most ten seconds.
//
// After the start the stream stays on the source it opened: the server may not
// move it to another one, neither when a mixer asks nor when its source goes
// away: then onEvent says SourceLost, onError StreamFailed, and nothing
// follows. When the server goes away, onEvent says ServerLost, the stream
// tries to reach it again every twentieth of a second, and says ServerBack once
// the same source records again; its sound lies where it was heard, never
// before the server answered again nor over the sound handed on before, and
// the time between is missing. "@DEFAULT_MONITOR@"
// follows the default output instead: when the desktop makes another output
// the default, or the one recorded goes away, the stream records the new
// default's monitor and says OutputChanged.
std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openPulseCapture(const std::string& sourceName,
    AudioCaptureFormat format, const std::string& streamName, const std::string& threadLabel,
    AudioCaptureCallbacks callbacks, PulseCaptureMoves moves = PulseCaptureMoves::Refused);
