#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/SerialQueue.h"
#include "Recording/Devices/CameraMaskRecorder.h"

namespace {

// The mask is the first thing to give way when the processor is short: it
// keeps only the newest camera frame anyway, and a mask too sparse is made
// again after the recording, while a lost screen frame is lost for good.
constexpr int kMaskNiceIncrement = 10;
// How long the finish waits for the encoder to take the mask's last frame:
// it is where the mask ends, so it is not dropped as a frame in the middle is.
constexpr double kLastFrameWaitSeconds = 3.0;

} // namespace

std::expected<std::unique_ptr<CameraMaskRecorder>, MediaError> CameraMaskRecorder::create(const QString& outputPath,
    int64_t width, int64_t height, double frameRate, std::unique_ptr<PersonSegmenter> segmenter)
{
    if (width <= 0 || height <= 0 || !segmenter)
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidArgument, "Camera mask needs a size and a segmenter" });
    // In fragments, like the stems: a recording cut off by a crash keeps its
    // mask up to the last whole one.
    MediaWriterOptions options;
    options.writesMovieFragments = true;
    options.fragmentDurationSeconds = 0.5;
    auto writer = MediaWriter::create(outputPath.toStdString(), MediaFileType::QuickTimeMovie, options);
    if (!writer)
        return std::unexpected(writer.error());
    MediaWriterInput* input = nullptr;
    if (auto added
        = (*writer)->addVideoInput(CameraMaskFrames::encoderSettings({ int(width), int(height) }, frameRate)))
        input = *added;
    if (input) {
        input->setExpectsMediaDataInRealTime(true);
        input->setEncoderNiceIncrement(kMaskNiceIncrement);
    }
    // A failed start shows later as a writer that is not writing.
    if ((*writer)->startWriting() && input) {
        // The encoder's first pictures cost far more than later ones: paid
        // now, while the countdown runs, rather than when every source goes
        // live at once (the mask's encoder is the last to get the processor).
        input->warmUpWithPixelBuffer(CameraMaskFrames::makeBlackFrame(input->pixelBufferPool()));
    }
    return std::unique_ptr<CameraMaskRecorder>(
        new CameraMaskRecorder(outputPath, width, height, std::move(segmenter), std::move(*writer), input));
}

CameraMaskRecorder::CameraMaskRecorder(QString outputPath, int64_t width, int64_t height,
    std::unique_ptr<PersonSegmenter> segmenter, std::unique_ptr<MediaWriter> writer, MediaWriterInput* input)
    : m_outputPath(std::move(outputPath))
    , m_maskWidth(width)
    , m_maskHeight(height)
    , m_segmenter(std::move(segmenter))
    , m_writer(std::move(writer))
    , m_input(input)
    , m_downscaleBuffer(PixelBuffer::create(int(width), int(height)))
    , m_segmentationQueue(std::make_unique<SerialQueue>(kCameraMaskQueueLabel))
{
    m_segmentationQueue->async([] {
        const id_t thread = static_cast<id_t>(gettid());
        setpriority(PRIO_PROCESS, thread, std::min(19, getpriority(PRIO_PROCESS, thread) + kMaskNiceIncrement));
    });
}

CameraMaskRecorder::~CameraMaskRecorder()
{
    m_alive->store(false);
    m_segmentationQueue.reset(); // joins the worker before the writer goes
}

void CameraMaskRecorder::start()
{
    std::lock_guard lock(m_lock);
    m_isRunning = true;
}

void CameraMaskRecorder::submitFrame(const PixelBuffer& frame, MediaTime presentationTime)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_isRunning)
            return;
        m_pendingBuffer = frame;
        m_pendingPTS = presentationTime;
        if (!m_firstSubmittedPTS.isValid() && presentationTime.isNumeric() && presentationTime.value() >= 1)
            m_firstSubmittedPTS = presentationTime;
        if (m_loopRunning)
            return;
        m_loopRunning = true;
    }
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    m_segmentationQueue->async([this, alive] {
        auto token = alive.lock();
        if (token && token->load())
            processLoop();
    });
}

void CameraMaskRecorder::processLoop()
{
    std::unique_lock lock(m_lock);
    while (m_isRunning) {
        if (m_pendingBuffer.isNull())
            break;
        const PixelBuffer frame = std::exchange(m_pendingBuffer, PixelBuffer());
        const MediaTime time = std::exchange(m_pendingPTS, MediaTime::invalid());
        lock.unlock();

        if (!process(frame, time)) {
            lock.lock();
            m_loopRunning = false;
            return; // the frame is dropped; later frames end here the same way
        }
        lock.lock();
    }
    m_loopRunning = false;
}

bool CameraMaskRecorder::process(const PixelBuffer& frame, MediaTime time, double waitSeconds)
{
    if (m_writer->status() != MediaWriterStatus::Writing || !m_input)
        return false;
    const bool shrunk = !m_downscaleBuffer.isNull()
        && CameraMaskFrames::downscaleBgra(frame.data(), frame.width(), frame.height(), frame.bytesPerRow(),
            m_downscaleBuffer.data(), int(m_maskWidth), int(m_maskHeight), m_downscaleBuffer.bytesPerRow());
    if (shrunk) {
        PixelBufferPool* pool = m_input->pixelBufferPool();
        PixelBuffer maskFrame;
        auto result = m_segmenter->segment(m_downscaleBuffer.data(), m_downscaleBuffer.width(),
            m_downscaleBuffer.height(), m_downscaleBuffer.bytesPerRow());
        if (result && *result)
            maskFrame = CameraMaskFrames::makeMaskFrame(**result, pool);
        if (maskFrame.isNull())
            maskFrame = CameraMaskFrames::makeBlackFrame(pool);
        if (!maskFrame.isNull())
            appendMask(maskFrame, time, waitSeconds);
    }
    return true;
}

void CameraMaskRecorder::appendMask(const PixelBuffer& frame, MediaTime presentationTime, double waitSeconds)
{
    if (!m_sessionStarted) {
        if (!presentationTime.isNumeric() || presentationTime.value() < 1)
            return;
        // The mask begins where the camera stem does, at the first frame it
        // was given, even when a newer one replaced that frame before the
        // worker got to it (the editor lines the two up by their starts):
        // the first mask made is shown from then on.
        MediaTime first;
        {
            std::lock_guard lock(m_lock);
            first = m_firstSubmittedPTS;
        }
        const MediaTime start = first.isValid() && first < presentationTime ? first : presentationTime;
        m_writer->startSession(start);
        m_sessionStarted = true;
        if (start < presentationTime)
            appendMask(frame, start, waitSeconds);
    }
    if (waitSeconds > 0 ? !m_input->waitUntilReadyForMoreMediaData(waitSeconds) : !m_input->isReadyForMoreMediaData()) {
        m_refusedMask = frame;
        m_refusedMaskPTS = presentationTime;
        return;
    }
    if (m_lastAppendedPTS.isValid() && !(presentationTime > m_lastAppendedPTS))
        return;
    if (!m_input->appendPixelBuffer(frame, presentationTime))
        return;
    m_refusedMask = PixelBuffer();
    m_sampleCount.fetch_add(1);
    m_lastAppendedPTS = presentationTime;
}

void CameraMaskRecorder::finishWriting()
{
    {
        std::lock_guard lock(m_lock);
        m_isRunning = false;
    }
    // Queued behind any running loop, so no append races the finish below.
    // The camera stem's last frame is the mask's last too, so that the mask
    // ends where the camera stem does (the stop) rather than where a busy
    // worker last got to: still waiting, it is made now; made but refused by
    // an encoder without room, it is offered again. This once the worker
    // waits for room.
    m_segmentationQueue->sync([this] {
        PixelBuffer last;
        MediaTime lastTime;
        {
            std::lock_guard lock(m_lock);
            last = std::exchange(m_pendingBuffer, PixelBuffer());
            lastTime = std::exchange(m_pendingPTS, MediaTime::invalid());
            m_loopRunning = false;
        }
        if (!last.isNull())
            process(last, lastTime, kLastFrameWaitSeconds);
        else if (!m_refusedMask.isNull())
            appendMask(m_refusedMask, m_refusedMaskPTS, kLastFrameWaitSeconds);
        m_refusedMask = PixelBuffer();
    });
    if (m_input)
        m_input->markAsFinished();
    m_writer->finishWriting();
    m_writer->waitUntilFinished();
    if (const std::optional<MediaError> error = m_writer->error())
        captureError(*error, QStringLiteral("camera_mask_stem_writer"));
}
