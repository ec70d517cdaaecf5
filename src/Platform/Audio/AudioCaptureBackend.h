// Capture streams from the sound server: float samples of one source, in
// chunks of a fixed length, delivered on a named thread of the stream.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Media/AudioSampleBuffer.h"

struct AudioCaptureFormat {
    int sampleRate = 48000;
    int channels = 1;
    int chunkFrames = 480; // frames per delivered buffer
};

struct AudioCaptureCallbacks {
    // Float32 interleaved, `chunkFrames` frames (fewer in the last one
    // before a gap and in the last one of all), stamped on the monotonic host
    // clock where the first frame lies (placed by counting the source's
    // samples, CaptureTimeline), handed on once that place is known: at once,
    // or a moment later for sound that came late. Stream thread.
    std::function<void(const AudioSampleBuffer&)> onBuffer;
    // The stream broke (device gone, server gone); nothing follows. Stream thread.
    std::function<void(const AudioDeviceError&)> onError;
};

// A running capture. Destroying it stops it.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    // Hands on the sound received until now, stops delivery and waits until
    // no callback runs. Idempotent; not from a callback.
    virtual void stop() = 0;
};

class AudioCaptureBackend {
public:
    virtual ~AudioCaptureBackend() = default;
    // Opens source `sourceName` (empty: the server's default source) and
    // starts delivering on a new thread named `threadLabel`. Blocks until the
    // stream is connected.
    virtual std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openCapture(
        const std::string& sourceName, AudioCaptureFormat format, const std::string& threadLabel,
        AudioCaptureCallbacks callbacks)
        = 0;
};

// The current time on the monotonic host clock, as capture stamps it.
MediaTime audioHostTimeNow();
