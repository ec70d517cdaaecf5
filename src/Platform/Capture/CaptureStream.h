// A running capture of a display, an area of a display or one window, with
// the system audio beside it: B,G,R,x frames without the cursor and interleaved
// float audio, both stamped on the monotonic host clock (CLOCK_MONOTONIC, in
// nanoseconds) that every capture source of a recording shares.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include <QRectF>

#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"

// What a stream captures.
struct CaptureFilter {
    enum class Kind { Display, Window };
    Kind kind = Kind::Display;
    uint32_t displayId = 0;
    std::optional<QRectF> area; // root-space points inside the display; the whole display when absent
    uint32_t windowId = 0;

    static CaptureFilter display(uint32_t id) { return { Kind::Display, id, std::nullopt, 0 }; }
    static CaptureFilter displayArea(uint32_t id, const QRectF& rect) { return { Kind::Display, id, rect, 0 }; }
    static CaptureFilter window(uint32_t id) { return { Kind::Window, 0, std::nullopt, id }; }
};

struct CaptureStreamConfiguration {
    // Pixel size of the delivered frames. The picture is scaled to fit into the
    // top-left corner (a window is only ever shrunk); the rest is black.
    int width = 0;
    int height = 0;
    MediaTime minimumFrameInterval = MediaTime(1, 60);
    // Frames the receiver may hold at once; a frame that would exceed it is
    // not captured (the receiver is behind).
    int queueDepth = 5;
    bool capturesAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
};

struct CapturedFrame {
    // width x height B,G,R and a fourth byte that carries nothing: frames of
    // a whole display come straight from the X server's shared memory, with
    // its padding there. Must not be written to.
    PixelBuffer pixels;
    MediaTime presentationTime;
};

class CaptureStream {
public:
    using VideoHandler = std::function<void(const CapturedFrame&)>;
    using AudioHandler = std::function<void(const AudioSampleBuffer&)>;
    using ErrorHandler = std::function<void(const CaptureError&)>;
    using AudioEventHandler = std::function<void(const AudioCaptureEvent&)>;

    virtual ~CaptureStream() = default;

    // Set before start(). Frames arrive on the thread "com.zarne.norvella.video",
    // audio on "com.zarne.norvella.audio"; handlers must return quickly.
    virtual void setVideoHandler(VideoHandler handler) = 0;
    virtual void setAudioHandler(AudioHandler handler) = 0;
    // Called at most once, on one of the stream's threads, when the stream
    // stops on its own (the display went away); no frame or audio follows.
    // The owner still calls stop(). The system audio never stops the picture.
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    // What befell the system audio while the picture went on (the sound
    // server gone and back, the default output followed), on the audio thread.
    virtual void setAudioEventHandler(AudioEventHandler handler) = 0;

    // Starts capturing. Blocks until frames and (when asked for) audio flow
    // or the start failed: a few milliseconds, at most five seconds when the
    // sound server does not answer. Call once.
    virtual std::expected<void, CaptureError> start() = 0;
    // Stops both threads and waits for them; no handler runs after it returns.
    // Call from outside the handlers. Harmless when not started.
    virtual void stop() = 0;
};

// Nanoseconds on CLOCK_MONOTONIC as a media time (timescale 1e9).
MediaTime captureHostTimeNow();
