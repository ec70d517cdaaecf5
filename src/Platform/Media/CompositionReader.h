// Reads a Composition: the source frame of every video track at a time, the
// frame its video composition's compositor draws from them, and the audio of
// every audio track mixed down to 48 kHz stereo Float32 with the audio mix
// applied (volumes, ramps, and the time-pitch choice for scaled segments).
//
// Random access (a player's seeks, a still frame) and sequential reading (an
// export: setTimeRange(), then nextVideoFrame() at the frame duration and
// nextAudioBuffer() until they return nothing) use the same decoders. One
// decoder stays open per video track, so reading forward never decodes a
// frame twice: a time that the current frame still covers reuses it, a time
// shortly ahead decodes forward, and only a jump back or far ahead seeks
// (exactly, to the frame showing at that time). Sequential reading decodes
// the source frames of the next times on a second thread while the
// compositor draws the current one.
//
// Threads: the video calls (sourceFrames, composedFrame, nextVideoFrame) are
// made from one thread at a time, the render thread, which is also where the
// compositor runs; the audio calls (readAudio, nextAudioBuffer) from one
// thread at a time; the two sides may run in parallel. cancelReading(),
// status(), error() and statistics() may be called from any thread.
// Source frames handed to the compositor are shared: it must not write them.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Media/AudioMix.h"
#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/Composition.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoComposition.h"

struct ComposedVideoFrame {
    PixelBuffer image; // render size, BGRA
    MediaTime presentationTime; // composition time
};

class CompositionReader {
public:
    static constexpr int kAudioSampleRate = 48000;
    static constexpr int kAudioChannels = 2;
    // Audio buffers of sequential reading hold this many frames (the last
    // one fewer).
    static constexpr int64_t kAudioBufferFrames = 4096;
    // Sequential reading decodes the source frames of this many times ahead
    // of the one drawn: one alone leaves the drawing waiting whenever a
    // decode runs long.
    static constexpr int kSequentialLookAheadFrames = 2;

    struct Statistics {
        int64_t decodedVideoFrames = 0; // frames the video decoders produced
        int64_t videoSeeks = 0; // decoder repositionings
        int64_t reusedVideoFrames = 0; // requests served by the frame already decoded
    };

    // `composition` and the optional video composition and audio mix are
    // copied; later changes to the caller's values do not reach the reader.
    // Fails with InvalidArgument for a video composition whose frame
    // duration is not positive.
    static std::expected<std::unique_ptr<CompositionReader>, MediaError> create(Composition composition,
        std::optional<VideoComposition> videoComposition = std::nullopt,
        std::optional<AudioMix> audioMix = std::nullopt);
    ~CompositionReader();
    CompositionReader(const CompositionReader&) = delete;
    CompositionReader& operator=(const CompositionReader&) = delete;

    const Composition& composition() const { return m_composition; }
    const std::optional<VideoComposition>& videoComposition() const { return m_videoComposition; }

    // The algorithm of audio tracks without their own mix parameters
    // (Spectral unless set). Set before reading audio.
    void setDefaultTimePitchAlgorithm(TimePitchAlgorithm algorithm);

    // --- Random access ---------------------------------------------------
    // The frame each listed video track (every video track when empty)
    // plays at composition time `t`; a null frame where it plays nothing.
    std::expected<std::vector<std::pair<int, PixelBuffer>>, MediaError> sourceFrames(
        const MediaTime& t, const std::vector<int>& trackIDs = {});
    // The compositor's frame at `t`, from the source frames the covering
    // instruction requires. Fails without a video composition, instruction
    // or compositor, or when the compositor fails the request.
    std::expected<PixelBuffer, MediaError> composedFrame(const MediaTime& t);
    // `frameCount` frames of the mix starting at composition time `start`
    // (rounded to the sample). Silence where no track plays.
    std::expected<AudioSampleBuffer, MediaError> readAudio(const MediaTime& start, int64_t frameCount);

    // --- Sequential reading ----------------------------------------------
    // The range that nextVideoFrame() and nextAudioBuffer() walk; an invalid
    // range (the default) is the whole composition. Set before reading.
    void setTimeRange(const MediaTimeRange& range);
    MediaTimeRange timeRange() const;
    // Frames at range start + k × frame duration, while before the range's
    // end; nothing at the end, on failure (status failed) or after cancel.
    std::optional<ComposedVideoFrame> nextVideoFrame();
    // The mix in buffers of kAudioBufferFrames; nothing as above.
    std::optional<AudioSampleBuffer> nextAudioBuffer();

    // Reading (also before anything was read), Completed once every side
    // read sequentially has reached the end, Failed, or Cancelled.
    MediaReaderStatus status() const;
    std::optional<MediaError> error() const;
    void cancelReading();
    Statistics statistics() const;

    struct VideoSide;
    struct AudioSide;

private:
    CompositionReader(
        Composition composition, std::optional<VideoComposition> videoComposition, std::optional<AudioMix> audioMix);
    void fail(MediaError error);
    bool cancelled() const { return m_cancelled.load(); }

    // `next` are the times sequential reading asks for after `t`: their
    // source frames are decoded on the decode thread while `t` is drawn.
    std::expected<PixelBuffer, MediaError> composeLocked(const MediaTime& t, const std::vector<MediaTime>& next = {});
    // The decode thread's loop: the queued times' source frames, in order.
    void decodeAhead();
    // Stops and joins the decode thread and drops what it queued.
    void stopLookAheadLocked();
    // The frames of `t` when they are the next the decode thread delivers
    // (waiting for them); nothing when it is not working towards `t`.
    std::optional<std::expected<std::vector<std::pair<int, PixelBuffer>>, MediaError>> takeLookAheadLocked(
        const MediaTime& t, const std::vector<int>& trackIDs);
    std::expected<std::vector<std::pair<int, PixelBuffer>>, MediaError> sourceFramesLocked(
        const MediaTime& t, const std::vector<int>& trackIDs);
    std::expected<AudioSampleBuffer, MediaError> readAudioLocked(int64_t startSample, int64_t frameCount);

    const Composition m_composition;
    const std::optional<VideoComposition> m_videoComposition;
    const std::optional<AudioMix> m_audioMix;

    std::mutex m_videoMutex;
    std::unique_ptr<VideoSide> m_video; // guarded by m_videoMutex
    std::mutex m_audioMutex;
    std::unique_ptr<AudioSide> m_audio; // guarded by m_audioMutex

    mutable std::mutex m_stateMutex;
    MediaTimeRange m_range; // guarded by m_stateMutex
    std::optional<MediaError> m_error; // guarded by m_stateMutex
    bool m_videoStarted = false; // guarded by m_stateMutex
    bool m_videoEnded = false; // guarded by m_stateMutex
    bool m_audioStarted = false; // guarded by m_stateMutex
    bool m_audioEnded = false; // guarded by m_stateMutex
    std::atomic<bool> m_cancelled { false };

    std::atomic<int64_t> m_decoded { 0 };
    std::atomic<int64_t> m_seeks { 0 };
    std::atomic<int64_t> m_reused { 0 };
};
