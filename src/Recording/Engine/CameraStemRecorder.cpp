#include "Platform/System/Log.h"
#include "Recording/Devices/CameraMaskRecorder.h"
#include "Recording/Engine/CameraStemRecorder.h"

namespace {
constexpr int64_t kCameraBitRate = 5'000'000;
constexpr int kCameraNiceIncrement = 3;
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
    return videoSettings(width, height, kCameraBitRate, 30);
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

void CameraStemRecorder::appendCameraFrame(const CameraFrame& frame)
{
    if (!isRecordingEnabled() && !frame.pixelBuffer.isNull()) {
        // Not written, but the encoder gets going on it, so that going live
        // does not stall it.
        std::lock_guard lock(m_writeLock);
        if (!isRecordingEnabled()) {
            m_videoInput->warmUpWithPixelBuffer(frame.pixelBuffer);
            return;
        }
    }
    if (!shouldProcessSample(!frame.pixelBuffer.isNull() && frame.presentationTime.isValid()))
        return;
    std::lock_guard lock(m_writeLock);
    const MediaTime t = frame.presentationTime;
    if (m_lastPTS.isValid() && t <= m_lastPTS) {
        qCCritical(Log::recording(), "CameraStem: skipping non-monotonic frame (pts=%f <= last=%f)", t.seconds(),
            m_lastPTS.seconds());
        return;
    }
    if (!ensureSessionStarted(t))
        return;
    if (!m_videoInput->isReadyForMoreMediaData())
        return;
    if (!m_videoInput->appendPixelBuffer(frame.pixelBuffer, t))
        return;
    ++m_sampleCount;
    m_lastPTS = t;
    if (auto mask = m_maskRecorder.lock())
        mask->submitFrame(frame.pixelBuffer, t);
}
