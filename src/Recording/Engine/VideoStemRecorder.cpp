#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Platform/System/SerialQueue.h"
#include "Recording/Engine/VideoStemRecorder.h"

namespace {

constexpr int64_t kScreenBitRate = 10'000'000;
// How long a late first frame waits for room behind the repeats before it.
constexpr double kFirstFrameWaitSeconds = 1.0;

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t wholeNanoseconds(const MediaTime& interval)
{
    return int64_t(interval.seconds() * 1e9);
}

// A repeat stands in for a frame the capture was due to take only once that
// frame is this many intervals overdue: a frame is stamped when it is taken,
// and under load it can reach the writer a good part of an interval later
// than the one before it did. A repeat written in its place would leave the
// two a fraction of a millisecond apart.
constexpr int kPaddingGraceIntervals = 2;

// How many repeats lead up to a frame that comes after a gap: more than the
// encoder's reordering delay, so that its decoding time is its own again.
constexpr int64_t kRepeatsBeforeGapEnd = 4;

} // namespace

// A repeating tick on its own thread, named like the padding queue, at the
// times the writer asks for (see nanosUntilNextPaddingTick). The tick holds
// the writer weakly; stop() joins the thread, so no tick runs after it.
class FramePaddingTimer {
public:
    FramePaddingTimer(int64_t intervalNanos, std::weak_ptr<VideoStemRecorder> writer)
        : m_thread([this, intervalNanos, writer = std::move(writer)] { run(intervalNanos, writer); })
    {
    }
    ~FramePaddingTimer() { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    void run(int64_t intervalNanos, const std::weak_ptr<VideoStemRecorder>& writer)
    {
        SerialQueue::nameCurrentThread("com.zarne.norvella.framePadding");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(intervalNanos);
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_wake.wait_until(lock, deadline, [this] { return m_stopping; }))
                break;
            lock.unlock();
            int64_t delay = intervalNanos;
            if (auto strong = writer.lock()) {
                strong->appendPaddingFrame();
                delay = strong->nanosUntilNextPaddingTick();
            }
            lock.lock();
            deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;
};

std::expected<std::shared_ptr<VideoStemRecorder>, MediaError> VideoStemRecorder::create(const QString& outputPath,
    int width, int height, bool framePadding, std::optional<QRectF> cropRect, HostClock hostClock)
{
    auto made = makeWriter(outputPath, width, height);
    if (!made)
        return std::unexpected(made.error());
    if (!hostClock)
        hostClock = steadyNanos;
    std::shared_ptr<VideoStemRecorder> recorder(
        new VideoStemRecorder(std::move(made->writer), made->input, framePadding, cropRect, std::move(hostClock)));
    if (auto failure = recorder->startWriting(outputPath))
        return std::unexpected(*failure);
    return recorder;
}

VideoEncoderSettings VideoStemRecorder::encoderSettings(int width, int height)
{
    return videoSettings(width, height, kScreenBitRate, 60);
}

std::expected<BaseStemRecorder::VideoWriter, MediaError> VideoStemRecorder::makeWriter(
    const QString& outputPath, int width, int height)
{
    return makeVideoWriter(outputPath, encoderSettings(width, height));
}

VideoStemRecorder::VideoStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input, bool framePadding,
    std::optional<QRectF> cropRect, HostClock hostClock)
    : BaseStemRecorder(std::move(writer), QStringLiteral("VideoStem"))
    , m_videoInput(input)
    , m_framePaddingInterval(framePadding ? std::optional<MediaTime>(MediaTime(1, 60)) : std::nullopt)
    , m_cropRect(cropRect)
    , m_hostClock(std::move(hostClock))
{
}

VideoStemRecorder::~VideoStemRecorder()
{
    stopPaddingTimer();
}

void VideoStemRecorder::append(const CapturedFrame& frame)
{
    if (frame.pixels.isNull() || !frame.presentationTime.isValid())
        return;
    if (m_assetWriter->status() != MediaWriterStatus::Writing)
        return;

    if (!isRecordingEnabled()) {
        PixelBuffer pending = croppedOrWhole(frame.pixels);
        std::lock_guard lock(m_writeLock);
        // The encoder gets going on the frames of the countdown (none of
        // them is written), so that going live does not stall it.
        m_videoInput->warmUpWithPixelBuffer(pending);
        m_cachedPreRecordingFrame = std::move(pending);
        return;
    }

    std::lock_guard lock(m_writeLock);
    const MediaTime t = frame.presentationTime;
    if (m_end && t >= *m_end)
        return;
    if (!m_sessionStarted && m_start && t < *m_start) {
        // Taken before the recording began, handed over after it: the image
        // the stem begins with, not a frame of its own.
        m_cachedPreRecordingFrame = croppedOrWhole(frame.pixels);
        return;
    }
    // Every frame is stamped on the host clock, so a first frame that comes
    // late, however late, lies where it was taken.
    const bool fromStart = !m_sessionStarted && m_start.has_value();
    if (!ensureSessionStarted(fromStart ? *m_start : t))
        return;

    if (fromStart) {
        // The screen as it was when the recording began, up to this frame:
        // the stem starts with the audio stems however late its first frame
        // comes, so that both stay in sync. Repeated at the padding's pace,
        // since the encoder sets its reordering delay at the start from the
        // spacing of the first frames, and a file's length counts decoding
        // times: one frame long before the next would lengthen the stem.
        const PixelBuffer first
            = m_cachedPreRecordingFrame.isNull() ? croppedOrWhole(frame.pixels) : m_cachedPreRecordingFrame;
        m_cachedPreRecordingFrame = PixelBuffer();
        const MediaTime step = frameInterval();
        const int64_t written
            = appendRepeats(*m_videoInput, first, *m_start, step, t - minimumFrameSpacing(step), 0, [&](MediaTime at) {
                  m_lastPixelBuffer = first;
                  m_lastPTS = at;
                  m_lastWrittenPTS = at;
                  m_lastFrameWallTime = hostNanos();
              });
        if (written == 0) {
            ++m_droppedFrameCount;
            return;
        }
        m_paddingFrameCount += written - 1;
    }

    if (!m_cachedPreRecordingFrame.isNull()) {
        PixelBuffer pending = std::move(m_cachedPreRecordingFrame);
        m_cachedPreRecordingFrame = PixelBuffer();
        const MediaTime pendingTime = t - MediaTime(1, 60);
        if (m_videoInput->isReadyForMoreMediaData() && pendingTime.isPositive()
            && m_videoInput->appendPixelBuffer(pending, pendingTime)) {
            ++m_sampleCount;
            m_lastPixelBuffer = pending;
            m_lastPTS = pendingTime;
            m_lastWrittenPTS = pendingTime;
            m_lastFrameWallTime = hostNanos();
        }
    }

    // The repeats up to a late first frame may have filled the encoder's
    // queue: the first frame itself waits for room rather than be lost.
    if (!(fromStart ? m_videoInput->waitUntilReadyForMoreMediaData(kFirstFrameWaitSeconds)
                    : m_videoInput->isReadyForMoreMediaData())) {
        ++m_droppedFrameCount;
        return;
    }
    const PixelBuffer image = croppedOrWhole(frame.pixels);

    const MediaTime spacing = minimumFrameSpacing(frameInterval());
    // A frame that comes after a gap the padding did not fill (its ticks were
    // held up as well: the process waited for a busy processor) follows a
    // few repeats of the last image just before it. The encoder sets each
    // frame's decoding time a reordering delay of frames before its own
    // time: jumped over at once, the gap would stay in the decoding times of
    // the frames after it, and a stem whose last frames came after a gap
    // would end that much short of the sound. The rest of the gap shows the
    // last image, as repeats would. Frames come in the order they were
    // taken, so nothing else is due for that stretch.
    if (m_framePaddingInterval && m_lastWrittenPTS.isValid() && !m_lastPixelBuffer.isNull()
        && (t - m_lastWrittenPTS).seconds() > (kPaddingGraceIntervals + 2) * m_framePaddingInterval->seconds()) {
        const MediaTime interval = *m_framePaddingInterval;
        const MediaTime before = m_end ? MediaTime::min(t - spacing, *m_end) : t - spacing;
        MediaTime from = nextRepeatTime();
        const auto skipped = int64_t(std::floor((before - from).seconds() / interval.seconds())) - kRepeatsBeforeGapEnd;
        if (skipped > 0)
            from = from + MediaTime(interval.value() * skipped, interval.timescale());
        if (from < before)
            m_paddingFrameCount += appendRepeats(*m_videoInput, m_lastPixelBuffer, from, interval, before, 0,
                [&](MediaTime repeated) { m_lastWrittenPTS = repeated; });
    }
    // A frame taken less than most of an interval after the last one written
    // (the capture caught up on a late tick, or a repeat came first) is shown
    // that much after it instead, a few milliseconds late, so that no two
    // frames of the stem are closer: players and remuxers take frames a
    // fraction of a millisecond apart for timestamps out of order.
    MediaTime at = t;
    if (m_lastWrittenPTS.isValid() && t > m_lastWrittenPTS)
        at = MediaTime::max(t, m_lastWrittenPTS + spacing);
    if ((m_lastWrittenPTS.isValid() && t <= m_lastWrittenPTS) || (m_end && at >= *m_end)
        || !m_videoInput->isReadyForMoreMediaData()) {
        // Padding already covers this moment: the frame becomes what the
        // next ticks repeat. Only a frame later than the stem tells the
        // padding where the capture's clock is: one that came this late
        // would hold the padding back.
        m_lastPixelBuffer = image;
        if (!m_lastWrittenPTS.isValid() || t > m_lastWrittenPTS) {
            m_lastPTS = t;
            m_lastFrameWallTime = hostNanos();
        }
        return;
    }
    if (!m_videoInput->appendPixelBuffer(image, at))
        return;
    ++m_sampleCount;
    m_lastPixelBuffer = image;
    m_lastPTS = t;
    m_lastWrittenPTS = at;
    m_lastFrameWallTime = hostNanos();
}

void VideoStemRecorder::startPaddingTimer()
{
    if (!m_framePaddingInterval || m_paddingTimer)
        return;
    m_paddingTimer = std::make_unique<FramePaddingTimer>(wholeNanoseconds(*m_framePaddingInterval), weak_from_this());
}

void VideoStemRecorder::appendPaddingFrame()
{
    std::lock_guard lock(m_writeLock);
    if (!isRecordingEnabled() || m_assetWriter->status() != MediaWriterStatus::Writing || m_lastPixelBuffer.isNull()
        || !m_lastPTS.isValid() || m_lastFrameWallTime == 0 || !m_framePaddingInterval)
        return;
    const MediaTime paddingTime = nextRepeatTime();
    if (m_end && paddingTime >= *m_end)
        return;
    // The capture's clock now, as the last real frame tells it (its time,
    // plus the host time since it came), must be past the repeat's time by
    // the grace: until then a real frame for that moment may still come.
    const int64_t sinceLastFrame = hostNanos() - m_lastFrameWallTime;
    const int64_t due = wholeNanoseconds(paddingTime - m_lastPTS)
        + kPaddingGraceIntervals * wholeNanoseconds(*m_framePaddingInterval);
    if (sinceLastFrame < due)
        return;
    if (m_videoInput->isReadyForMoreMediaData() && m_videoInput->appendPixelBuffer(m_lastPixelBuffer, paddingTime)) {
        ++m_sampleCount;
        ++m_paddingFrameCount;
        m_lastWrittenPTS = paddingTime;
    }
}

int64_t VideoStemRecorder::nanosUntilNextPaddingTick() const
{
    const int64_t interval = m_framePaddingInterval ? wholeNanoseconds(*m_framePaddingInterval) : 0;
    std::lock_guard lock(m_writeLock);
    if (interval <= 0 || m_lastFrameWallTime == 0)
        return std::max<int64_t>(interval, 1);
    // Midway between two deliveries the capture is due to make, the first
    // of them more than an interval after the last frame.
    const int64_t now = hostNanos();
    const int64_t since = std::max<int64_t>(0, now - m_lastFrameWallTime);
    const int64_t half = interval / 2;
    const int64_t periods = std::max<int64_t>(1, (since - half) / interval + 1);
    return std::max<int64_t>(1, m_lastFrameWallTime + half + periods * interval - now);
}

MediaTime VideoStemRecorder::nextRepeatTime() const
{
    const MediaTime interval = frameInterval();
    if (!m_lastWrittenPTS.isValid())
        return m_lastPTS + interval;
    // The last image is never shown before it was taken: one the encoder
    // had no room for when it came is written at its own time.
    if (m_lastPTS.isValid() && m_lastPTS > m_lastWrittenPTS)
        return MediaTime::max(m_lastWrittenPTS + interval, m_lastPTS);
    return m_lastWrittenPTS + interval;
}

PixelBuffer VideoStemRecorder::croppedOrWhole(const PixelBuffer& image)
{
    PixelBuffer cropped = crop(image);
    return cropped.isNull() ? image : cropped;
}

PixelBuffer VideoStemRecorder::crop(const PixelBuffer& image)
{
    if (!m_cropRect || image.isNull())
        return {};
    PixelBufferPool* pool = m_videoInput->pixelBufferPool();
    if (!pool)
        return {};
    PixelBuffer out = pool->makeBuffer();
    if (out.isNull())
        return {};
    const int x0 = int(m_cropRect->x());
    const int y0 = int(m_cropRect->y());
    const int outWidth = out.width();
    const int outHeight = out.height();
    // The part of the crop that lies on the image; anything outside it is black.
    const int srcLeft = std::max(x0, 0);
    const int srcRight = std::min(x0 + outWidth, image.width());
    const int copyWidth = std::max(0, srcRight - srcLeft);
    const bool partial = copyWidth < outWidth || y0 < 0 || y0 + outHeight > image.height();
    if (partial)
        out.fill(0, 0, 0, 255);
    for (int y = 0; y < outHeight; ++y) {
        const int sy = y0 + y;
        if (sy < 0 || sy >= image.height() || copyWidth == 0)
            continue;
        std::memcpy(out.row(y) + size_t(srcLeft - x0) * 4, image.row(sy) + size_t(srcLeft) * 4, size_t(copyWidth) * 4);
    }
    return out;
}

void VideoStemRecorder::stopPaddingTimer()
{
    if (m_paddingTimer) {
        m_paddingTimer->stop();
        m_paddingTimer.reset();
    }
}

void VideoStemRecorder::beginAt(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_start = time;
}

void VideoStemRecorder::endAt(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_end = time;
}

void VideoStemRecorder::finishWriting()
{
    stopPaddingTimer();
    {
        std::lock_guard lock(m_writeLock);
        // A busy processor runs the padding late: the padding it has not
        // written yet is written now, so the stem ends where the audio does.
        // Frame after frame, as the ticks would have: after one frame that
        // comes a long gap late the stem would still end short, since a
        // file's length counts decoding times, which the encoder sets a
        // reordering delay before the frame's own time.
        if (m_end && m_framePaddingInterval && m_lastWrittenPTS.isValid() && !m_lastPixelBuffer.isNull()
            && m_assetWriter->status() == MediaWriterStatus::Writing && nextRepeatTime() < *m_end)
            m_paddingFrameCount += appendRepeats(
                *m_videoInput, m_lastPixelBuffer, nextRepeatTime(), *m_framePaddingInterval, *m_end, 1.0, {});
        m_lastPixelBuffer = PixelBuffer();
        m_cachedPreRecordingFrame = PixelBuffer();
        m_lastWrittenPTS = MediaTime::invalid();
    }
    BaseStemRecorder::finishWriting();
}

void VideoStemRecorder::cancel()
{
    stopPaddingTimer();
    BaseStemRecorder::cancel();
}

bool VideoStemRecorder::hasPendingFrame() const
{
    std::lock_guard lock(m_writeLock);
    return !m_cachedPreRecordingFrame.isNull();
}

int64_t VideoStemRecorder::paddingFrameCount() const
{
    std::lock_guard lock(m_writeLock);
    return m_paddingFrameCount;
}

int64_t VideoStemRecorder::droppedFrameCount() const
{
    std::lock_guard lock(m_writeLock);
    return m_droppedFrameCount;
}

MediaTime VideoStemRecorder::lastWrittenPTS() const
{
    std::lock_guard lock(m_writeLock);
    return m_lastWrittenPTS;
}
