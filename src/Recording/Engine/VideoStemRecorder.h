// The writer of "screen.mov": BGRA frames of the capture stream encoded as
// H.264 at 10 Mbit/s. Before recording is enabled it keeps the newest frame
// (cropped) as a pending frame; those frames also warm the encoder up. The
// stem begins where the audio stems do, at the moment recording began
// (beginAt()), with the pending frame shown until the first frame after it. While the screen
// does not change and the stream delivers no frame, a padding timer on
// "com.zarne.norvella.framePadding" repeats the last frame every 1/60 s of
// media time, so the stem keeps 60 fps timing. A repeat is written only
// where no real frame can still come for its moment, and no two frames of
// the stem are less than three quarters of an interval apart.
// In area mode every frame is cropped to the area first.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QRectF>

#include "Platform/Capture/CaptureStream.h"
#include "Recording/Engine/BaseStemRecorder.h"

class FramePaddingTimer;

class VideoStemRecorder : public BaseStemRecorder, public std::enable_shared_from_this<VideoStemRecorder> {
public:
    // Nanoseconds on a monotonic clock; the padding measures the time since
    // the last real frame with it.
    using HostClock = std::function<int64_t()>;

    // `width` x `height` pixels; `cropRect` in source pixels with a top-left
    // origin. Fails with the writer's error (e.g. a file already there).
    static std::expected<std::shared_ptr<VideoStemRecorder>, MediaError> create(const QString& outputPath, int width,
        int height, bool framePadding, std::optional<QRectF> cropRect = std::nullopt, HostClock hostClock = {});
    ~VideoStemRecorder() override;
    // The screen stem's encoding (10 Mbit/s at 60 fps), and its writer as
    // create() makes it but not yet writing: for programs that write a stem
    // of their own frames the way the recorder would.
    static VideoEncoderSettings encoderSettings(int width, int height);
    static std::expected<VideoWriter, MediaError> makeWriter(const QString& outputPath, int width, int height);

    MediaWriterInput* writerInput() const override { return m_videoInput; }

    // Every screen frame of the capture stream; on the video queue.
    void append(const CapturedFrame& frame);
    // Starts the padding ticks (once per recording; main thread).
    void startPaddingTimer();
    // One padding tick; also called directly by tests.
    void appendPaddingFrame();
    // When the padding timer ticks next, in nanoseconds from now: midway
    // between two frames the capture is due to deliver (at the pace of the
    // interval, from the last real frame on), so that a frame that is a few
    // milliseconds late is not repeated first. A tick fixed to its own start
    // would meet every capture at another moment, some just before their
    // frame. Once an interval without a frame has passed, it still ticks
    // every interval.
    int64_t nanosUntilNextPaddingTick() const;
    // The frame cut to the crop rectangle, in a buffer of the writer's pool;
    // null without a crop rectangle or when no buffer can be had.
    PixelBuffer crop(const PixelBuffer& image);

    // The stem begins at `time`, the moment recording is enabled on the
    // clock the frames are stamped on, as the audio stems do: the newest
    // frame seen before it is shown from then until the first frame after
    // it, and a frame taken before it but handed over later is only kept as
    // that newest frame; a first frame that comes late, however late, keeps
    // its time. Without it, the stem begins at its first frame. Main thread,
    // before enableRecording().
    void beginAt(MediaTime time);
    // The stem ends at `time` (on the frames' clock): no frame and no
    // padding from then on, so it ends where the audio stems do. Any thread.
    void endAt(MediaTime time);

    // Cancels the padding, forgets the frames and finishes the file.
    void finishWriting() override;
    void cancel() override;

    std::optional<MediaTime> framePaddingInterval() const { return m_framePaddingInterval; }
    std::optional<QRectF> cropRect() const { return m_cropRect; }
    bool hasPendingFrame() const;
    MediaTime lastWrittenPTS() const;
    // Of the frames counted in sampleCount(), those that repeat the last
    // image; and real frames dropped because the encoder was behind.
    int64_t paddingFrameCount() const;
    int64_t droppedFrameCount() const;

private:
    VideoStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input, bool framePadding,
        std::optional<QRectF> cropRect, HostClock hostClock);
    void stopPaddingTimer();
    // Where the last image is repeated next: an interval after the last
    // frame written, and never before the image was taken. Write lock held.
    MediaTime nextRepeatTime() const;
    // The time between two frames at the capture's rate (the padding step).
    MediaTime frameInterval() const { return m_framePaddingInterval.value_or(MediaTime(1, 60)); }
    // crop(), or the image itself when that gives nothing.
    PixelBuffer croppedOrWhole(const PixelBuffer& image);
    int64_t hostNanos() const { return m_hostClock(); }

    MediaWriterInput* m_videoInput;
    const std::optional<MediaTime> m_framePaddingInterval;
    const std::optional<QRectF> m_cropRect;
    HostClock m_hostClock;

    PixelBuffer m_lastPixelBuffer; // guarded by m_writeLock
    MediaTime m_lastPTS; // guarded by m_writeLock
    MediaTime m_lastWrittenPTS; // guarded by m_writeLock
    int64_t m_lastFrameWallTime = 0; // guarded by m_writeLock
    PixelBuffer m_cachedPreRecordingFrame; // guarded by m_writeLock
    int64_t m_paddingFrameCount = 0; // guarded by m_writeLock
    int64_t m_droppedFrameCount = 0; // guarded by m_writeLock
    std::optional<MediaTime> m_start; // guarded by m_writeLock
    std::optional<MediaTime> m_end; // guarded by m_writeLock

    std::unique_ptr<FramePaddingTimer> m_paddingTimer; // main thread and the finishing thread, never both
};
