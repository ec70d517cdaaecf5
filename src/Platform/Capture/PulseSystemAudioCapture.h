// System audio: what the default sink plays, recorded from its monitor source
// through PulseAudio (or PipeWire's PulseAudio server), on the thread
// "com.zarne.norvella.audio".
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Media/AudioSampleBuffer.h"

class PulseSystemAudioCapture {
public:
    struct Callbacks {
        // Interleaved float samples stamped on the host clock of the capture
        // stream, each buffer where the one before ended unless sound went
        // missing (CaptureTimeline), never later than it was read; on the
        // audio thread, at once or, for sound that came late, once its place
        // is known.
        std::function<void(const AudioSampleBuffer&)> onBuffer;
        // The stream broke for good after the start; on the audio thread, at
        // most once, and nothing follows it.
        std::function<void(const CaptureError&)> onError;
        // The server went away and came back, or the default output changed
        // and the stream followed it (AudioCaptureEvent); on the audio thread.
        std::function<void(const AudioCaptureEvent&)> onEvent;
    };

    // Connects and starts recording `source` ("@DEFAULT_MONITOR@": the monitor
    // of whatever sink is the default, followed as the default changes). Blocks until the stream runs or fails,
    // at most ten seconds.
    static std::expected<std::unique_ptr<PulseSystemAudioCapture>, CaptureError> start(
        int sampleRate, int channels, Callbacks callbacks, std::string source = "@DEFAULT_MONITOR@");
    ~PulseSystemAudioCapture(); // stops
    // Hands on the sound received until now, ends the recording and joins
    // the thread; no callback runs afterwards. Not from a callback.
    void stop();

    struct Impl;

private:
    explicit PulseSystemAudioCapture(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
