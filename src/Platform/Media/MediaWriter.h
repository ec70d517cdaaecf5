// The asset writer: QuickTime (.mov), MPEG-4 (.mp4) and M4A files with H.264
// video encoded from BGRA frames and AAC-LC audio encoded from PCM.
//
// Usage, as the recording stems and the exporter drive it:
//   auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie);   // fails if the file exists
//   MediaWriterInput *video = *writer->addVideoInput({.width = 1920, .height = 1080, .averageBitRate = 10'000'000});
//   video->setExpectsMediaDataInRealTime(true);
//   writer->startWriting();                       // opens the file and the encoders
//   writer->startSession(firstFrameTime);         // times in the file are relative to this
//   if (video->isReadyForMoreMediaData()) video->appendPixelBuffer(frame, t);   // never blocks
//   video->markAsFinished();
//   writer->finishWriting([] { ... });            // completion runs on a writer thread
//
// Each input owns a bounded queue and an encoder thread: appending only
// queues the frame (a reference, no copy), so conversion and encoding happen
// outside the caller's locks, and an input that is behind reports "not ready"
// instead of blocking. A frame handed to appendPixelBuffer must not be
// written to afterwards.
//
// Threads: every method may be called from any thread. Completions and
// requestMediaDataWhenReady blocks run on the writer's own threads; a writer
// must not be destroyed from inside one of them while others still use it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/MediaTypes.h"
#include "Platform/Media/PixelBuffer.h"

enum class MediaFileType {
    QuickTimeMovie, // .mov
    Mpeg4, // .mp4
    AppleM4A, // .m4a, audio only
};

// The numbers are the ones logs and error reports show.
enum class MediaWriterStatus {
    Unknown = 0, // created, not yet writing
    Writing = 1,
    Completed = 2,
    Failed = 3,
    Cancelled = 4,
};

enum class H264Profile { High, Baseline };

struct VideoEncoderSettings {
    int width = 0; // pixels; odd sizes are padded to even (see MediaWriter.cpp)
    int height = 0;
    int64_t averageBitRate = 0; // bits per second; 0 leaves rate control to the encoder's quality default
    H264Profile profile = H264Profile::High; // the level is chosen automatically
    double expectedFrameRate = 0; // frames per second for rate control; 0 means 60
    // The longest time between key frames, for files a reader seeks in: a
    // key frame comes after this many seconds of frames, or after as many
    // frames as the expected frame rate gives for it, whichever is first (so
    // the interval is that many frames at a steady rate, and still holds when
    // frames come late or are left out). The encoder may add key frames of
    // its own (scene changes). 0 leaves the interval to the encoder (x264:
    // 250 frames), as players of finished movies expect.
    double keyFrameIntervalSeconds = 0;
};

struct AudioEncoderSettings {
    int sampleRate = 48000; // 48000 or 44100
    int channels = 2; // 1 or 2
    int64_t bitRate = 128000;
};

struct MediaWriterOptions {
    // Write the movie as fragments, each flushed to disk when complete, so
    // that a file cut off by a crash stays readable up to its last whole
    // fragment. A fragment starts at each key frame and, between them,
    // once it has lasted `fragmentDurationSeconds` (by decoding time), so a
    // fragment may start with a frame decoded from a key frame in an
    // earlier one: a cut file still decodes every frame up to its last
    // whole fragment, since the fragments before it are all there. A writer
    // that fails (a full disk) leaves its file with its whole fragments only,
    // or empty when none reached the disk.
    bool writesMovieFragments = false;
    double fragmentDurationSeconds = 1.0;
};

class MediaWriter;

// One track of a writer. Owned by its writer; valid as long as the writer is.
class MediaWriterInput {
public:
    MediaType mediaType() const;

    // Real-time inputs use a faster encoder tuning and a short queue (a
    // little longer in the first second of the session, when every source
    // goes live at once); offline inputs (the exporter) trade speed for
    // quality. Set before startWriting.
    void setExpectsMediaDataInRealTime(bool realTime);

    // An input that may fall behind the others when the processor is short
    // (a camera beside the screen) encodes on threads of lower scheduling
    // priority: their nice value is raised by `increment` (1 to 19), the
    // encoder library's own threads included, so that under load the other
    // inputs are served first. Set before startWriting.
    void setEncoderNiceIncrement(int increment);

    // True while writing, not marked finished and the queue has room.
    // Never blocks; a sample offered while false should be dropped (real
    // time) or offered again later.
    bool isReadyForMoreMediaData() const;
    // Blocks until ready, or until readiness can no longer come (finished,
    // failed, cancelled) or `timeoutSeconds` passed. For tools, tests and
    // benchmarks; real-time callers use isReadyForMoreMediaData().
    bool waitUntilReadyForMoreMediaData(double timeoutSeconds) const;

    // Video inputs: queues one BGRA frame to be shown from `presentationTime`
    // (its alpha byte is not read: it may hold anything).
    // False (nothing queued) when the input is not ready, not video, the frame
    // is null, the session has not started, or the time is not later than
    // the previous frame's. A frame of another size than the settings is
    // scaled. A frame before the session start is accepted and left out.
    bool appendPixelBuffer(const PixelBuffer& frame, const MediaTime& presentationTime);
    // Real-time video inputs, before the session starts: warms the encoder
    // up with throw-away repeats of `frame` that never reach the file. An
    // encoder's first pictures cost far more than later ones (its threads
    // start, its buffers are made, its pipeline of a dozen or more pictures
    // fills before the first comes out); a recorder that warms its input
    // while it waits to go live pays that then, instead of stalling when
    // every source goes live at once. Once per input; false when the input
    // has no room, already took one, or its session started. Never blocks.
    // After a warm-up the session's first frame is encoded as a key frame,
    // so nothing refers to a throw-away picture.
    bool warmUpWithPixelBuffer(const PixelBuffer& frame);
    // Whether the encoder has been through a warm-up taken above: it encoded
    // its throw-away pictures, or gave way to what came after them. Any
    // thread; never blocks.
    bool isWarmedUp() const;
    // Buffers of the input's size for callers that render frames to append.
    // Null for audio inputs.
    PixelBufferPool* pixelBufferPool();

    // Audio inputs: queues PCM (Float32 or Int16, mono or stereo, any rate;
    // converted to the encoder's). A buffer later than the end of the
    // previous one leaves silence in between, made as it is encoded (it takes
    // no room in the queue), up to kMaxSilenceSeconds of it; one that
    // overlaps the previous one loses the overlapping part. False when not
    // ready, not audio, the buffer is invalid or the session has not started.
    bool appendAudio(const AudioSampleBuffer& buffer);
    static constexpr double kMaxSilenceSeconds = 3600.0;

    // No more samples for this input. Idempotent.
    void markAsFinished();

    // Calls `block` on a thread named `threadName` each time the input can
    // take data, until the input is marked finished or the writer stops
    // writing. The block should append while isReadyForMoreMediaData() and
    // return; it is called again when there is room. Call at most once.
    void requestMediaDataWhenReady(const std::string& threadName, std::function<void()> block);

    struct Impl;
    explicit MediaWriterInput(Impl* impl)
        : m_impl(impl)
    {
    }

private:
    Impl* m_impl; // owned by the writer
};

class MediaWriter {
public:
    // A writer for a new file at `path`. Fails when a file is already there
    // or the folder does not exist. The file itself is created by startWriting.
    static std::expected<std::unique_ptr<MediaWriter>, MediaError> create(
        const std::string& path, MediaFileType fileType, const MediaWriterOptions& options = {});

    // A writer still writing is finished (blocking) so that nothing appended
    // is lost; one still finishing is waited for.
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    const std::string& path() const;
    MediaFileType fileType() const;

    // Inputs are added before startWriting. An error means the writer does
    // not accept that input (wrong media type for the file, bad settings,
    // already writing); nothing changes then.
    std::expected<MediaWriterInput*, MediaError> addVideoInput(const VideoEncoderSettings& settings);
    std::expected<MediaWriterInput*, MediaError> addAudioInput(const AudioEncoderSettings& settings);

    // Opens the encoders and creates the file. False (status failed, error
    // set) when that fails or the writer is not in the unknown state.
    bool startWriting();
    // Anchors the file's timeline: sample times are written relative to
    // `sourceTime`. Once; ignored when not writing or already started.
    void startSession(const MediaTime& sourceTime);

    MediaWriterStatus status() const;
    std::optional<MediaError> error() const;

    // Marks every input finished, drains the encoders and completes the file
    // on a writer thread, then calls `completion` there. A writer that never
    // started writing, or started without a session, ends failed with its
    // error (and leaves no file). A completion is always called exactly once.
    void finishWriting(std::function<void()> completion = {});
    // Blocks until a finish started by finishWriting has completed; returns
    // at once when none was started.
    void waitUntilFinished();
    // Stops writing at once, drops what is queued and deletes the file.
    // Blocks until the encoder threads have stopped. No effect once
    // completed or failed.
    void cancelWriting();

    struct Impl;

private:
    explicit MediaWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
