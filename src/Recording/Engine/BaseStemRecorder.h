// What every stem writer shares: one media writer with one input, started at
// creation, whose timeline begins at the first usable sample after the
// recorder enables it; samples the encoder cannot take at once are dropped,
// never queued; a writer that breaks mid-recording is logged and reported
// once. Stems are written as movie fragments, so a recording cut off by a
// crash or a power loss keeps everything up to its last fragment.
//
// Threads: samples arrive on one capture thread per writer; enabling happens
// on the main thread; finishWriting() blocks and runs off the main thread.
// `m_writeLock` guards the session flag, the count and every mutable field of
// the subclasses, and every start-session, append and mark-finished call.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaWriter.h"

class BaseStemRecorder {
public:
    virtual ~BaseStemRecorder();
    BaseStemRecorder(const BaseStemRecorder&) = delete;
    BaseStemRecorder& operator=(const BaseStemRecorder&) = delete;

    // The stem's input (never null once made).
    virtual MediaWriterInput* writerInput() const = 0;

    // Whether a sample may be written: it is valid, recording is enabled and
    // the writer is still writing. The first time the writer is found broken
    // it logs and reports that once; every later sample is dropped silently.
    bool shouldProcessSample(bool sampleIsValid);

    // From now on samples are written. Main thread; takes the write lock.
    virtual void enableRecording();
    bool isRecordingEnabled() const { return m_recordingEnabled.load(std::memory_order_acquire); }

    // Marks the input finished, completes the file and reports an error the
    // writer is left with ("<stem>_stem_writer"). Blocks; not on a capture thread.
    virtual void finishWriting();
    // Abandons the stem: stops the encoder and deletes the file. For a start
    // that gives up before anything was recorded. Blocks.
    virtual void cancel();

    int64_t sampleCount() const;
    const QString& stemName() const { return m_stemName; }
    MediaWriter& assetWriter() { return *m_assetWriter; }
    const MediaWriter& assetWriter() const { return *m_assetWriter; }

    // Options every stem writer is made with: movie fragments of half a
    // second at most, each on disk once the next has begun, so a recording
    // cut off by a crash or a kill keeps every stem up to less than a second
    // before.
    static MediaWriterOptions writerOptions();

    // The longest time between key frames of a video stem: the most an exact
    // seek in the editor decodes before its frame.
    static constexpr double kKeyFrameIntervalSeconds = 1.0;

    // A video stem's encoding: H.264 (High) at `averageBitRate` bits a
    // second, rate control for `frameRate`, key frames at least every
    // kKeyFrameIntervalSeconds.
    static VideoEncoderSettings videoSettings(int width, int height, int64_t averageBitRate, double frameRate);

    // A QuickTime writer (stem options) with one real-time input of
    // `settings`, not yet writing; `niceIncrement` as MediaWriterInput's.
    struct VideoWriter {
        std::unique_ptr<MediaWriter> writer;
        MediaWriterInput* input = nullptr;
    };
    static std::expected<VideoWriter, MediaError> makeVideoWriter(
        const QString& outputPath, const VideoEncoderSettings& settings, int niceIncrement = 0);

    // The least time between two frames of a video stem taken at one every
    // `interval`: three quarters of it. Players and remuxers take frames a
    // fraction of a millisecond apart for timestamps out of order.
    static MediaTime minimumFrameSpacing(MediaTime interval);

protected:
    BaseStemRecorder(std::unique_ptr<MediaWriter> writer, QString stemName);
    // Starts the session at `time` unless started already; false when the
    // time is not usable (invalid or not positive). Write lock held.
    bool ensureSessionStarted(const MediaTime& time);
    // Starts the writer; its error (or a plain one) when it does not start.
    std::optional<MediaError> startWriting(const QString& outputPath);
    // Video stems: appends `image` at `from`, then again every `step` while
    // the time is before `before`, counting each in m_sampleCount and
    // calling `appended` with its time. With a positive `waitSeconds` it
    // waits up to that long for room before each; otherwise it stops where
    // the input has none. Returns how many it appended. Write lock held.
    int64_t appendRepeats(MediaWriterInput& input, const PixelBuffer& image, MediaTime from, MediaTime step,
        MediaTime before, double waitSeconds, const std::function<void(MediaTime)>& appended);

    std::unique_ptr<MediaWriter> m_assetWriter;
    mutable std::mutex m_writeLock;
    bool m_sessionStarted = false; // guarded by m_writeLock
    int64_t m_sampleCount = 0; // guarded by m_writeLock
    // Written under m_writeLock, read without it by the sample handlers (a
    // stale read only drops or caches one more sample).
    std::atomic<bool> m_recordingEnabled { false };

private:
    const QString m_stemName;
    std::atomic<bool> m_didLogWriterFailure { false };
};
