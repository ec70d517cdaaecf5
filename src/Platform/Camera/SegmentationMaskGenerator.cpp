#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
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

// Camera pictures shrunk ahead of segmentation: enough to ride out a slow
// decode (a key frame) without holding many frames' memory.
constexpr size_t kPicturesAhead = 3;

// A camera picture ready for segmentation: shrunk to the mask size, or the
// whole camera frame when it could not be shrunk.
struct Picture {
    PixelBuffer image;
    MediaTime presentationTime;
};

// The bounded hand-over from the decoding thread to the segmenting one.
class PictureQueue {
public:
    // Blocks while full. False once the consumer stopped taking pictures.
    bool push(Picture picture)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || m_pictures.size() < kPicturesAhead; });
        if (m_stopped)
            return false;
        m_pictures.push_back(std::move(picture));
        m_changed.notify_all();
        return true;
    }
    // No more pictures will come.
    void end()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    // The consumer takes no more: a producer waiting for room gives up.
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_pictures.clear();
        m_changed.notify_all();
    }
    // Blocks for the next picture; none once the producer ended and all
    // were taken.
    std::optional<Picture> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended || !m_pictures.empty(); });
        if (m_pictures.empty())
            return std::nullopt;
        Picture picture = std::move(m_pictures.front());
        m_pictures.pop_front();
        m_changed.notify_all();
        return picture;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Picture> m_pictures; // guarded by m_mutex
    bool m_ended = false; // guarded by m_mutex
    bool m_stopped = false; // guarded by m_mutex
};

// Decodes and shrinks the camera frames on a thread of its own while the
// caller segments the ones before: segmentation, the costly step, then never
// waits for a decode. Stops (and is joined) when it goes out of scope, so no
// path out of a run leaves it reading.
class PictureDecoder {
public:
    PictureDecoder(MediaReader& reader, CameraMaskFrames::Size size)
        : m_reader(reader)
        , m_shrinkPool(size.width, size.height, int(kPicturesAhead) + 2)
        , m_thread([this] { run(); })
    {
    }
    ~PictureDecoder()
    {
        m_queue.stop();
        m_reader.cancelReading();
        m_thread.join();
    }
    std::optional<Picture> next() { return m_queue.pop(); }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "mask.decode");
        while (std::optional<VideoFrame> frame = m_reader.nextVideoFrame()) {
            // A sample without a picture is skipped, not counted.
            if (frame->image.isNull())
                continue;
            const PixelBuffer& image = frame->image;
            PixelBuffer shrunk = m_shrinkPool.makeBuffer();
            const bool isShrunk = !shrunk.isNull()
                && CameraMaskFrames::downscaleBgra(image.data(), image.width(), image.height(), image.bytesPerRow(),
                    shrunk.data(), shrunk.width(), shrunk.height(), shrunk.bytesPerRow());
            if (!m_queue.push({ isShrunk ? std::move(shrunk) : image, frame->presentationTime }))
                return;
        }
        m_queue.end();
    }

    MediaReader& m_reader;
    PixelBufferPool m_shrinkPool;
    PictureQueue m_queue;
    std::thread m_thread; // last: starts once the rest is built
};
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
    // At the camera's own rate where the track says one a writer takes.
    const double frameRate
        = track->nominalFrameRate > 0 && track->nominalFrameRate <= 240 ? track->nominalFrameRate : 0;
    auto added = (*writer)->addVideoInput(CameraMaskFrames::encoderSettings(size, frameRate));
    if (!added)
        return failure(Kind::writerSetupFailed, QStringLiteral("Cannot add writer input"));
    MediaWriterInput* input = *added;
    // The recorder's own encoder tuning for the same file (one thread, the
    // faster preset): a mask picture costs it about a millisecond, so more
    // threads and a slower preset would only add processor time. Frames are
    // never dropped: every append below waits for room.
    input->setExpectsMediaDataInRealTime(true);

    if ((*reader)->status() != MediaReaderStatus::Reading)
        return failure(Kind::readerSetupFailed, messageOf((*reader)->error(), "Unknown error"));
    if (!(*writer)->startWriting())
        return failure(Kind::writerSetupFailed, messageOf((*writer)->error(), "Unknown error"));
    (*writer)->startSession(track->timeRange.start);

    std::optional<PictureDecoder> decoder(std::in_place, **reader, size);
    auto abandon = [&] {
        decoder.reset(); // cancels reading
        (*writer)->cancelWriting();
        QFile::remove(outputPath);
    };

    // A camera picture without a person is written as black: one black frame
    // serves them all (the writer only reads what it is given).
    PixelBuffer blackFrame;
    int64_t n = 0;
    while (std::optional<Picture> picture = decoder->next()) {
        if (isCancelled) {
            abandon();
            return failure(Kind::cancelled);
        }
        const PixelBuffer& image = picture->image;
        auto result = m_segmenter->segment(image.data(), image.width(), image.height(), image.bytesPerRow());
        if (!result) {
            abandon();
            return failure(Kind::visionFailed, QString::fromStdString(result.error().message), n);
        }
        PixelBufferPool* pool = input->pixelBufferPool();
        if (!*result && blackFrame.isNull())
            blackFrame = CameraMaskFrames::makeBlackFrame(pool);
        const PixelBuffer maskFrame = *result ? CameraMaskFrames::makeMaskFrame(**result, pool) : blackFrame;
        if (!maskFrame.isNull()) {
            // Back pressure without dropping frames; a writer that stopped
            // writing can never become ready, and its finish reports why.
            while (!input->isReadyForMoreMediaData() && (*writer)->status() == MediaWriterStatus::Writing)
                input->waitUntilReadyForMoreMediaData(1.0);
            input->appendPixelBuffer(maskFrame, picture->presentationTime);
        }
        ++n;
        if (onProgress)
            onProgress(std::min(double(n) / expectedFrames, 1.0));
    }
    decoder.reset();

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
