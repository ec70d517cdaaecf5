// Capture streams from the sound server: float samples of one source, in
// chunks of a fixed length, delivered on a named thread of the stream.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Media/AudioSampleBuffer.h"

struct AudioCaptureFormat {
    int sampleRate = 48000;
    int channels = 1;
    int chunkFrames = 480; // frames per delivered buffer
};

// Something that befell a running capture without ending it, told on the
// stream's thread, in order, before the sound that follows it.
struct AudioCaptureEvent {
    enum class Kind {
        // The source went away (unplugged, its module unloaded): the stream
        // ends, onError follows, and no other source takes its place.
        SourceLost,
        // The sound server went away: nothing is delivered while it is gone,
        // and the stream keeps trying to reach it again.
        ServerLost,
        // The server answered again and the stream records its source anew:
        // its sound follows from `at`, the first sound heard again.
        ServerBack,
        // The server answered again without the stream's source: nothing is
        // delivered, and the stream keeps looking for its source (ServerBack
        // follows when it is there). Told once an outage, at `at`.
        ServerBackWithoutSource,
        // The stream of the default output's monitor followed the desktop to
        // another output (`deviceDescription`); its sound follows from `at`.
        OutputChanged,
        // The source's clock runs further off the host clock than its sound
        // can be followed (SourceClockReach): from `at` on, its sound lies
        // off the picture. Told once; the stream goes on.
        ClockOutOfReach,
    };
    Kind kind = Kind::ServerLost;
    // On the host clock: when it was noticed; for ServerBack and
    // OutputChanged, where the first sound heard again lies.
    MediaTime at;
    std::string deviceDescription; // OutputChanged: the output now recorded, as the person knows it
    double clockSkew = 0; // ClockOutOfReach: how far the source's clock runs off (0.02: 2 % fast)
};

struct AudioCaptureCallbacks {
    // Float32 interleaved, `chunkFrames` frames (fewer in the last one
    // before a gap and in the last one of all), stamped on the monotonic host
    // clock where the first frame lies (placed by counting the source's
    // samples, CaptureTimeline), handed on once that place is known: at once,
    // or a moment later for sound that came late. Stream thread.
    std::function<void(const AudioSampleBuffer&)> onBuffer;
    // The stream's source went away (unplugged, its module unloaded) or the
    // stream broke for good; nothing follows. A source is never replaced by
    // another one. Stream thread.
    std::function<void(const AudioDeviceError&)> onError;
    // What the stream lived through and went on from (the server gone and
    // back, the output followed). Stream thread.
    std::function<void(const AudioCaptureEvent&)> onEvent;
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
    // stream is connected. The stream stays on that source: when it goes
    // away the stream ends (onError); when the server goes away the stream
    // waits for it and records the same source again once it is back.
    // "@DEFAULT_MONITOR@" instead follows the default output as it changes.
    virtual std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openCapture(
        const std::string& sourceName, AudioCaptureFormat format, const std::string& threadLabel,
        AudioCaptureCallbacks callbacks)
        = 0;
};

// The current time on the monotonic host clock, as capture stamps it.
MediaTime audioHostTimeNow();
