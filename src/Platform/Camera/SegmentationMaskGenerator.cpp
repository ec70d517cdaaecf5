#include <algorithm>
#include <chrono>
#include <thread>

#include <QFile>

#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Camera/SegmentationMaskGenerator.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"

QString SegmentationMaskGeneratorError::localizedDescription() const
{
    switch (kind) {
    case Kind::readerSetupFailed:
        return QStringLiteral("Reader setup failed: ") + message;
    case Kind::writerSetupFailed:
        return QStringLiteral("Writer setup failed: ") + message;
    case Kind::visionFailed:
        return QStringLiteral("Vision segmentation failed at frame %1: %2").arg(frame).arg(message);
    case Kind::noVideoTrack:
        return QStringLiteral("No video track in camera recording");
    case Kind::cancelled:
        return QStringLiteral("Mask generation was cancelled");
    }
    return {};
}

std::string SegmentationMaskGeneratorError::debugDescription() const
{
    switch (kind) {
    case Kind::readerSetupFailed:
        return "readerSetupFailed(" + message.toStdString() + ")";
    case Kind::writerSetupFailed:
        return "writerSetupFailed(" + message.toStdString() + ")";
    case Kind::visionFailed:
        return "visionFailed(frame: " + std::to_string(frame) + ", " + message.toStdString() + ")";
    case Kind::noVideoTrack:
        return "noVideoTrack";
    case Kind::cancelled:
        return "cancelled";
    }
    return "unknown";
}

QString localizedDescription(const MaskGenerationError& error)
{
    if (const auto* own = std::get_if<SegmentationMaskGeneratorError>(&error))
        return own->localizedDescription();
    return QString::fromStdString(std::get<MediaError>(error).localizedDescription());
}

namespace {
using Kind = SegmentationMaskGeneratorError::Kind;

std::unexpected<MaskGenerationError> failure(Kind kind, QString message = {}, int64_t frame = 0)
{
    return std::unexpected(MaskGenerationError(SegmentationMaskGeneratorError { kind, std::move(message), frame }));
}

QString messageOf(const std::optional<MediaError>& error, const char* fallback)
{
    return error ? QString::fromStdString(error->localizedDescription()) : QString::fromUtf8(fallback);
}
} // namespace

SegmentationMaskGenerator::SegmentationMaskGenerator(std::unique_ptr<PersonSegmenter> segmenter)
    : m_segmenter(std::move(segmenter))
{
}

SegmentationMaskGenerator::~SegmentationMaskGenerator() = default;

std::expected<QString, MaskGenerationError> SegmentationMaskGenerator::generate(
    const QString& cameraPath, const QString& outputPath)
{
    isCancelled = false;
    auto asset = MediaAsset::open(cameraPath.toStdString());
    if (!asset)
        return std::unexpected(MaskGenerationError(asset.error()));
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Video);
    if (!track)
        return failure(Kind::noVideoTrack);
    const double durationSeconds = track->timeRange.duration.seconds();
    const double expectedFrames = std::max(durationSeconds * track->nominalFrameRate, 1.0);

    auto reader = MediaReader::openVideo(*asset, track->trackID);
    if (!reader)
        return failure(Kind::readerSetupFailed, QString::fromStdString(reader.error().localizedDescription()));

    // The natural size, untransformed; a track without one cannot be sized.
    const CameraMaskFrames::Size size = CameraMaskFrames::maskSize(track->naturalWidth, track->naturalHeight);
    if (size.width <= 0 || size.height <= 0)
        return failure(Kind::readerSetupFailed, QStringLiteral("Camera track has no picture size"));

    QFile::remove(outputPath);
    auto writer = MediaWriter::create(outputPath.toStdString(), MediaFileType::QuickTimeMovie);
    if (!writer)
        return failure(Kind::writerSetupFailed, QString::fromStdString(writer.error().localizedDescription()));
    VideoEncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.averageBitRate = int64_t(size.width) * size.height;
    settings.profile = H264Profile::Baseline;
    auto added = (*writer)->addVideoInput(settings);
    if (!added)
        return failure(Kind::writerSetupFailed, QStringLiteral("Cannot add writer input"));
    MediaWriterInput* input = *added;
    input->setExpectsMediaDataInRealTime(false);

    if ((*reader)->status() != MediaReaderStatus::Reading)
        return failure(Kind::readerSetupFailed, messageOf((*reader)->error(), "Unknown error"));
    if (!(*writer)->startWriting())
        return failure(Kind::writerSetupFailed, messageOf((*writer)->error(), "Unknown error"));
    (*writer)->startSession(track->timeRange.start);

    PixelBuffer shrink = PixelBuffer::create(size.width, size.height);
    auto abandon = [&] {
        (*reader)->cancelReading();
        (*writer)->cancelWriting();
        QFile::remove(outputPath);
    };

    int64_t n = 0;
    while (std::optional<VideoFrame> frame = (*reader)->nextVideoFrame()) {
        if (isCancelled) {
            abandon();
            return failure(Kind::cancelled);
        }
        if (frame->image.isNull())
            continue;
        const PixelBuffer& image = frame->image;
        const bool shrunk = !shrink.isNull()
            && CameraMaskFrames::downscaleBgra(image.data(), image.width(), image.height(), image.bytesPerRow(),
                shrink.data(), shrink.width(), shrink.height(), shrink.bytesPerRow());
        const PixelBuffer& segmented = shrunk ? shrink : image;
        auto result
            = m_segmenter->segment(segmented.data(), segmented.width(), segmented.height(), segmented.bytesPerRow());
        if (!result) {
            abandon();
            return failure(Kind::visionFailed, QString::fromStdString(result.error().message), n);
        }
        PixelBufferPool* pool = input->pixelBufferPool();
        const PixelBuffer maskFrame
            = *result ? CameraMaskFrames::makeMaskFrame(**result, pool) : CameraMaskFrames::makeBlackFrame(pool);
        if (!maskFrame.isNull()) {
            // Back pressure without dropping frames; a writer that stopped
            // writing can never become ready, and its finish reports why.
            while (!input->isReadyForMoreMediaData() && (*writer)->status() == MediaWriterStatus::Writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            input->appendPixelBuffer(maskFrame, frame->presentationTime);
        }
        ++n;
        if (onProgress)
            onProgress(std::min(double(n) / expectedFrames, 1.0));
    }

    input->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    if ((*writer)->status() == MediaWriterStatus::Failed) {
        QFile::remove(outputPath);
        return failure(Kind::writerSetupFailed, messageOf((*writer)->error(), "Unknown write error"));
    }
    if (onProgress)
        onProgress(1.0);
    return outputPath;
}
