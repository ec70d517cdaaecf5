#include "Platform/System/Log.h"
#include "Recording/Devices/CameraMaskRecorder.h"
#include "Recording/Engine/CameraStemRecorder.h"

namespace {
constexpr int64_t kCameraBitRate = 5'000'000;
constexpr int kCameraFrameRate = 30;
constexpr int kCameraNiceIncrement = 3;
// How long finishing waits for the encoder to take each of the last repeats,
// and a late first frame for room behind the repeats before it.
constexpr double kFinishWaitSeconds = 1.0;
}

std::expected<std::shared_ptr<CameraStemRecorder>, MediaError> CameraStemRecorder::create(
    const QString& outputPath, int width, int height)
{
    auto made = makeWriter(outputPath, width, height);
    if (!made)
        return std::unexpected(made.error());
    std::shared_ptr<CameraStemRecorder> recorder(new CameraStemRecorder(std::move(made->writer), made->input));
    if (auto failure = recorder->startWriting(outputPath))
        return std::unexpected(*failure);
    return recorder;
}

VideoEncoderSettings CameraStemRecorder::encoderSettings(int width, int height)
{
    return videoSettings(width, height, kCameraBitRate, kCameraFrameRate);
}

std::expected<BaseStemRecorder::VideoWriter, MediaError> CameraStemRecorder::makeWriter(
    const QString& outputPath, int width, int height)
{
    // Under load the screen is encoded first: a late camera frame is dropped
    // rather than a screen frame.
    return makeVideoWriter(outputPath, encoderSettings(width, height), kCameraNiceIncrement);
}

CameraStemRecorder::CameraStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input)
    : BaseStemRecorder(std::move(writer), QStringLiteral("CameraStem"))
    , m_videoInput(input)
{
}

void CameraStemRecorder::setMaskRecorder(std::weak_ptr<CameraMaskRecorder> recorder)
{
    std::lock_guard lock(m_writeLock);
    m_maskRecorder = std::move(recorder);
}

void CameraStemRecorder::beginAt(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_start = time;
}

void CameraStemRecorder::endAt(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_end = time;
}

void CameraStemRecorder::appendCameraFrame(const CameraFrame& frame)
{
    if (!isRecordingEnabled() && !frame.pixelBuffer.isNull()) {
        // Not written, but the encoder gets going on it, so that going live
        // does not stall it; the newest is where the stem begins.
        std::lock_guard lock(m_writeLock);
        if (!isRecordingEnabled()) {
            m_videoInput->warmUpWithPixelBuffer(frame.pixelBuffer);
            m_frameBeforeStart = frame.pixelBuffer;
            return;
        }
    }
    if (!shouldProcessSample(!frame.pixelBuffer.isNull() && frame.presentationTime.isValid()))
        return;
    std::lock_guard lock(m_writeLock);
    const MediaTime t = frame.presentationTime;
    if (m_end && t >= *m_end)
        return;
    if (m_lastPTS.isValid() && t <= m_lastPTS) {
        qCCritical(Log::recording(), "CameraStem: skipping non-monotonic frame (pts=%f <= last=%f)", t.seconds(),
            m_lastPTS.seconds());
        return;
    }
    if (!m_sessionStarted && m_start && t < *m_start) {
        // Taken before the recording began, handed over after it: the
        // picture the stem begins with, not a frame of its own.
        m_frameBeforeStart = frame.pixelBuffer;
        return;
    }
    // Every frame is stamped on the host clock, so a first frame that comes
    // late, however late, lies where it was taken.
    const bool fromStart = !m_sessionStarted && m_start.has_value();
    if (!ensureSessionStarted(fromStart ? *m_start : t))
        return;
    if (fromStart) {
        // The camera as it was when the recording began, up to this frame,
        // at the camera's pace (the encoder sets its reordering delay from
        // the spacing of the first frames; see VideoStemRecorder). A first
        // frame about at the start is itself shown from it.
        const MediaTime spacing = minimumFrameSpacing(MediaTime(1, kCameraFrameRate));
        const bool nearStart = t < *m_start + spacing;
        const PixelBuffer first = m_frameBeforeStart.isNull() || nearStart ? frame.pixelBuffer : m_frameBeforeStart;
        m_frameBeforeStart = PixelBuffer();
        appendAndMask(first, *m_start, t - spacing, 0);
        if (nearStart)
            return;
    }
    // The repeats up to a late first frame may have filled the encoder's
    // queue: the first frame itself waits for room rather than be lost.
    appendAndMask(frame.pixelBuffer, t, t, fromStart ? kFinishWaitSeconds : 0);
}

void CameraStemRecorder::appendAndMask(const PixelBuffer& image, MediaTime from, MediaTime before, double waitSeconds)
{
    const std::shared_ptr<CameraMaskRecorder> mask = m_maskRecorder.lock();
    appendRepeats(*m_videoInput, image, from, MediaTime(1, kCameraFrameRate), before, waitSeconds, [&](MediaTime at) {
        m_lastPTS = at;
        m_lastImage = image;
        if (mask)
            mask->submitFrame(image, at);
    });
}

void CameraStemRecorder::finishWriting()
{
    {
        std::lock_guard lock(m_writeLock);
        // The last picture up to the stop, as the screen stem's: a camera
        // that delivers slowly under load would otherwise end its stem (and
        // the mask's) up to a frame gap before the others.
        const MediaTime step(1, kCameraFrameRate);
        if (m_end && m_lastPTS.isValid() && !m_lastImage.isNull()
            && m_assetWriter->status() == MediaWriterStatus::Writing && m_lastPTS + step < *m_end)
            appendAndMask(m_lastImage, m_lastPTS + step, *m_end, kFinishWaitSeconds);
        m_lastImage = PixelBuffer();
        m_frameBeforeStart = PixelBuffer();
    }
    BaseStemRecorder::finishWriting();
}
