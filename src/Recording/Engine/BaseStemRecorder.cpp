/*
 * Holds the part of stem writing that does not depend on the kind of media: setting up the writer,
 * gating samples, starting the timeline once, and closing the file. A sample handler first asks
 * shouldProcessSample(), then takes the write lock, calls ensureSessionStarted() with the sample's
 * time and appends. The gate itself runs without that lock, relying on atomics for the enabled
 * flag and the failure report. Finishing marks the input under the lock, so it cannot fall in the
 * middle of an append.
 */
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Recording/Engine/BaseStemRecorder.h"

namespace {

// What a writer that broke without saying why is reported as.
struct StemRecorderError {
    static constexpr std::string_view typeName = "StemRecorderError";
    std::string debugDescription() const { return "StemRecorder(-1)"; }
};

} // namespace

BaseStemRecorder::BaseStemRecorder(std::unique_ptr<MediaWriter> writer, QString stemName)
    : m_assetWriter(std::move(writer))
    , m_stemName(std::move(stemName))
{
}

BaseStemRecorder::~BaseStemRecorder() = default;

MediaWriterOptions BaseStemRecorder::writerOptions()
{
    MediaWriterOptions options;
    options.writesMovieFragments = true;
    options.fragmentDurationSeconds = 0.5;
    return options;
}

VideoEncoderSettings BaseStemRecorder::videoSettings(int width, int height, int64_t averageBitRate, double frameRate)
{
    VideoEncoderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = averageBitRate;
    settings.profile = H264Profile::High;
    settings.expectedFrameRate = frameRate;
    settings.keyFrameIntervalSeconds = kKeyFrameIntervalSeconds;
    return settings;
}

std::expected<BaseStemRecorder::VideoWriter, MediaError> BaseStemRecorder::makeVideoWriter(
    const QString& outputPath, const VideoEncoderSettings& settings, int niceIncrement)
{
    auto writer = MediaWriter::create(outputPath.toStdString(), MediaFileType::QuickTimeMovie, writerOptions());
    if (!writer)
        return std::unexpected(writer.error());
    auto input = (*writer)->addVideoInput(settings);
    if (!input)
        return std::unexpected(input.error());
    (*input)->setExpectsMediaDataInRealTime(true);
    if (niceIncrement > 0)
        (*input)->setEncoderNiceIncrement(niceIncrement);
    return VideoWriter { std::move(*writer), *input };
}

MediaTime BaseStemRecorder::minimumFrameSpacing(MediaTime interval)
{
    // Scaling value and timescale separately keeps the result an exact fraction: an interval of
    // 1/60 s gives 3/240 s, which is 12.5 ms against 16.7 ms.
    return MediaTime(interval.value() * 3, interval.timescale() * 4);
}

int64_t BaseStemRecorder::appendRepeats(MediaWriterInput& input, const PixelBuffer& image, MediaTime from,
    MediaTime step, MediaTime before, double waitSeconds, const std::function<void(MediaTime)>& appended)
{
    int64_t count = 0;
    // The first image goes in even when `from` is not before `before`. From 10 s in steps of 1 s
    // before 13 s, it appends at 10, 11 and 12. The step must be positive, or only a refusal by
    // the input ends the loop.
    for (MediaTime at = from; at == from || at < before; at = at + step) {
        const bool ready
            = waitSeconds > 0 ? input.waitUntilReadyForMoreMediaData(waitSeconds) : input.isReadyForMoreMediaData();
        if (!ready || !input.appendPixelBuffer(image, at))
            break;
        ++m_sampleCount;
        ++count;
        if (appended)
            appended(at);
    }
    return count;
}

std::optional<MediaError> BaseStemRecorder::startWriting(const QString& outputPath)
{
    if (m_assetWriter->startWriting())
        return std::nullopt;
    return m_assetWriter->error().value_or(
        MediaError { MediaErrorKind::CannotCreateFile, "Could not start writing " + outputPath.toStdString() });
}

bool BaseStemRecorder::shouldProcessSample(bool sampleIsValid)
{
    if (!sampleIsValid || !isRecordingEnabled())
        return false;
    const MediaWriterStatus status = m_assetWriter->status();
    if (status == MediaWriterStatus::Writing)
        return true;
    // The exchange lets one caller through to the report even if several find the writer broken at
    // once.
    if (m_didLogWriterFailure.exchange(true))
        return false;
    const auto error = m_assetWriter->error();
    qCCritical(Log::recording(), "%s writer failed mid-recording: status=%d error=%s", qUtf8Printable(m_stemName),
        int(status), error ? error->localizedDescription().c_str() : "nil");
    const QString context = m_stemName.toLower() + QStringLiteral("_writer_failed_mid_recording");
    if (error)
        captureError(*error, context);
    else
        captureError(StemRecorderError {}, context);
    return false;
}

void BaseStemRecorder::enableRecording()
{
    // Handlers append under this same lock, so the switch cannot happen halfway through one of
    // their locked sections.
    std::lock_guard lock(m_writeLock);
    m_recordingEnabled.store(true, std::memory_order_release);
}

bool BaseStemRecorder::ensureSessionStarted(const MediaTime& time)
{
    if (m_sessionStarted)
        return true;
    // A refused time leaves the session unstarted, so the next sample gets to try with its own.
    if (!time.isValid() || !time.isPositive())
        return false;
    m_assetWriter->startSession(time);
    m_sessionStarted = true;
    return true;
}

void BaseStemRecorder::finishWriting()
{
    {
        // Released before the blocking calls below. The mutex is not recursive, so an override
        // must let go of it before calling this.
        std::lock_guard lock(m_writeLock);
        if (MediaWriterInput* input = writerInput())
            input->markAsFinished();
    }
    m_assetWriter->finishWriting();
    m_assetWriter->waitUntilFinished();
    // Read only after the wait, so that an error from completing the file is reported too.
    if (const auto error = m_assetWriter->error())
        captureError(*error, m_stemName.toLower() + QStringLiteral("_stem_writer"));
}

void BaseStemRecorder::cancel()
{
    m_assetWriter->cancelWriting();
}

int64_t BaseStemRecorder::sampleCount() const
{
    std::lock_guard lock(m_writeLock);
    return m_sampleCount;
}
