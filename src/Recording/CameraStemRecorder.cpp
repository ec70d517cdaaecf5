/*
 * Writes camera frames to a QuickTime movie as H.264 and passes each written frame on to the mask
 * recorder, if there is one. create hands out a recorder only once its writer has started.
 * Appending and setting the mask recorder share m_writeLock, so they can come from different
 * threads.
 */
#include "Recording/CameraStemRecorder.h"

#include "Platform/System/Log.h"
#include "Recording/CameraMaskRecorder.h"

namespace {
constexpr int64_t kCameraBitRate = 5'000'000;
}

std::expected<std::shared_ptr<CameraStemRecorder>, MediaError>
CameraStemRecorder::create(const QString& outputPath, int width, int height)
{
    auto writer = MediaWriter::create(outputPath.toStdString(), MediaFileType::QuickTimeMovie, writerOptions());
    if (!writer)
        return std::unexpected(writer.error());
    VideoEncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = kCameraBitRate;
    settings.profile = H264Profile::High;
    settings.expectedFrameRate = 30;
    auto input = (*writer)->addVideoInput(settings);
    if (!input)
        return std::unexpected(input.error());
    (*input)->setExpectsMediaDataInRealTime(true);
    std::shared_ptr<CameraStemRecorder> recorder(new CameraStemRecorder(std::move(*writer), *input));
    if (!recorder->m_assetWriter->startWriting())
        return std::unexpected(recorder->m_assetWriter->error().value_or(
            MediaError {MediaErrorKind::CannotCreateFile, "Could not start writing " + outputPath.toStdString()}));
    return recorder;
}

CameraStemRecorder::CameraStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input)
    : BaseStemRecorder(std::move(writer), QStringLiteral("CameraStem"))
    , m_videoInput(input)
{
}

// Held weakly: the stem does not keep the mask recorder alive.
void CameraStemRecorder::setMaskRecorder(std::weak_ptr<CameraMaskRecorder> recorder)
{
    std::lock_guard lock(m_writeLock);
    m_maskRecorder = std::move(recorder);
}

void CameraStemRecorder::appendCameraFrame(const CameraFrame& frame)
{
    if (!shouldProcessSample(!frame.pixelBuffer.isNull() && frame.presentationTime.isValid()))
        return;
    std::lock_guard lock(m_writeLock);
    const MediaTime t = frame.presentationTime;
    // Times must strictly rise, so a repeated stamp is dropped as well.
    if (m_lastPTS.isValid() && t <= m_lastPTS) {
        qCCritical(Log::recording(), "CameraStem: skipping non-monotonic frame (pts=%f <= last=%f)", t.seconds(),
                   m_lastPTS.seconds());
        return;
    }
    if (!ensureSessionStarted(t))
        return;
    // A busy encoder costs this frame instead of holding up the camera. m_lastPTS stays as it was.
    if (!m_videoInput->isReadyForMoreMediaData())
        return;
    if (!m_videoInput->appendPixelBuffer(frame.pixelBuffer, t))
        return;
    // Reached only by frames the writer took, so the count, the last time and the mask recorder
    // all follow what is in the movie, with the same stamps.
    ++m_sampleCount;
    m_lastPTS = t;
    if (auto mask = m_maskRecorder.lock())
        mask->submitFrame(frame.pixelBuffer, t);
}
