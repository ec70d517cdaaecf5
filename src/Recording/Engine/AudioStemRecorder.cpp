#include <algorithm>
#include <cstring>

#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Engine/AudioStemRecorder.h"

namespace {

// The first `frames` frames of `buffer`, stamped where it starts.
AudioSampleBuffer firstFrames(const AudioSampleBuffer& buffer, int64_t frames)
{
    AudioSampleBuffer head(
        buffer.format(), buffer.sampleRate(), buffer.channelCount(), frames, buffer.presentationTime());
    if (frames > 0) {
        uint8_t* out = buffer.format() == AudioSampleFormat::Float32
            ? reinterpret_cast<uint8_t*>(head.floatSamples().data())
            : reinterpret_cast<uint8_t*>(head.int16Samples().data());
        std::memcpy(out, buffer.bytes(), size_t(frames) * size_t(buffer.bytesPerFrame()));
    }
    return head;
}

// Silence is written in pieces of at most a second, so a long gap never
// needs one large buffer.
constexpr int kSilencePieceSeconds = 1;
// How long the padding of a finishing stem waits for room in a full queue.
constexpr double kPaddingWaitSeconds = 2.0;

} // namespace

std::expected<std::shared_ptr<AudioStemRecorder>, MediaError> AudioStemRecorder::create(
    const QString& outputPath, int channels, int sampleRate, SampleClock sampleClock)
{
    auto writer = MediaWriter::create(outputPath.toStdString(), MediaFileType::AppleM4A, writerOptions());
    if (!writer)
        return std::unexpected(writer.error());
    AudioEncoderSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    settings.bitRate = bitRate(channels);
    auto input = (*writer)->addAudioInput(settings);
    if (!input)
        return std::unexpected(input.error());
    (*input)->setExpectsMediaDataInRealTime(true);
    std::shared_ptr<AudioStemRecorder> recorder(
        new AudioStemRecorder(std::move(*writer), *input, channels, sampleRate, std::move(sampleClock)));
    if (auto failure = recorder->startWriting(outputPath))
        return std::unexpected(*failure);
    return recorder;
}

AudioStemRecorder::AudioStemRecorder(
    std::unique_ptr<MediaWriter> writer, MediaWriterInput* input, int channels, int sampleRate, SampleClock sampleClock)
    : BaseStemRecorder(std::move(writer), QStringLiteral("AudioStem"))
    , m_audioInput(input)
    , m_channels(channels)
    , m_sampleRate(sampleRate)
    , m_sampleClock(std::move(sampleClock))
{
}

void AudioStemRecorder::append(const AudioSampleBuffer& buffer)
{
    if (onLevel)
        onLevel(MicLevelMeter::rmsLevel(buffer));
    if (!shouldProcessSample(buffer.isValid()))
        return;
    std::lock_guard lock(m_writeLock);
    const MediaTime start = buffer.presentationTime();
    const MediaTime bufferEnd = start + buffer.duration();
    if (!m_receivedUntil || *m_receivedUntil < bufferEnd)
        m_receivedUntil = bufferEnd;
    AudioSampleBuffer kept = buffer;
    if (m_end) {
        if (start >= *m_end)
            return;
        const int64_t frames
            = (*m_end - start).convertScale(buffer.sampleRate(), MediaTimeRounding::TowardZero).value();
        if (frames <= 0)
            return;
        if (frames < kept.frameCount())
            kept = firstFrames(kept, frames);
    }
    if (!m_sessionStarted && m_soundStart && start < *m_soundStart) {
        // Only the part from the recording's start on; nothing when the
        // buffer ends before it.
        const int64_t frames
            = (*m_soundStart - start).convertScale(buffer.sampleRate(), MediaTimeRounding::AwayFromZero).value();
        if (frames >= kept.frameCount())
            return;
        kept = kept.framesFrom(frames);
    }
    if (!m_sampleClock || m_end) {
        // Once the end is known, whatever comes is cut to it as it comes.
        appendFromSessionStart(kept);
        return;
    }
    m_held.push_back(std::move(kept));
    releaseHeld(m_sampleClock());
}

void AudioStemRecorder::releaseHeld(std::optional<MediaTime> until)
{
    while (!m_held.empty()) {
        AudioSampleBuffer& first = m_held.front();
        if (!until || first.presentationTime() + first.duration() <= *until) {
            appendFromSessionStart(first);
            m_held.pop_front();
            continue;
        }
        const int64_t due = first.presentationTime() < *until
            ? (*until - first.presentationTime())
                  .convertScale(first.sampleRate(), MediaTimeRounding::TowardZero)
                  .value()
            : 0;
        if (due > 0) {
            appendFromSessionStart(firstFrames(first, due));
            first = first.framesFrom(due);
        }
        return;
    }
}

void AudioStemRecorder::appendFromSessionStart(const AudioSampleBuffer& buffer)
{
    const MediaTime start = buffer.presentationTime();
    if (!m_sessionStarted && m_soundStart && start > *m_soundStart) {
        // The stem begins when recording began even when the first sound
        // comes later, however late (it is stamped on the host clock, as
        // the screen is): silence until then keeps it in sync. The writer
        // makes a longer silence as it encodes: queued here, seconds of it
        // would fill the queue, and the first sound, coming behind it,
        // would be dropped. Then only the stem's first second is written
        // here, and what lies beyond the silence the writer makes.
        if (!ensureSessionStarted(*m_soundStart))
            return;
        m_writtenUntil = *m_soundStart;
        const MediaTime piece(kSilencePieceSeconds, 1);
        const MediaTime leftToWriter = MediaTime::fromSeconds(MediaWriterInput::kMaxSilenceSeconds - 1, m_sampleRate);
        appendSilenceUntil(
            start - *m_soundStart <= piece + piece ? start : std::max(*m_soundStart + piece, start - leftToWriter),
            true);
    }
    if (!ensureSessionStarted(start))
        return;
    if (!m_audioInput->isReadyForMoreMediaData()) {
        // The writer's queue already holds seconds of sound; a later buffer
        // leaves this one's time as silence.
        m_droppedSeconds += buffer.duration().seconds();
        return;
    }
    if (m_audioInput->appendAudio(buffer)) {
        ++m_sampleCount;
        const MediaTime end = start + buffer.duration();
        if (!m_writtenUntil || *m_writtenUntil < end)
            m_writtenUntil = end;
    }
}

bool AudioStemRecorder::appendSilenceUntil(MediaTime until, bool wait)
{
    while (m_writtenUntil && *m_writtenUntil < until) {
        const int64_t missing
            = (until - *m_writtenUntil).convertScale(m_sampleRate, MediaTimeRounding::TowardZero).value();
        if (missing <= 0)
            return true;
        const int64_t frames = std::min<int64_t>(missing, int64_t(m_sampleRate) * kSilencePieceSeconds);
        const AudioSampleBuffer silence(AudioSampleFormat::Float32, m_sampleRate, m_channels, frames, *m_writtenUntil);
        if (!m_audioInput->isReadyForMoreMediaData()
            && !(wait && m_audioInput->waitUntilReadyForMoreMediaData(kPaddingWaitSeconds)))
            return false;
        if (!m_audioInput->appendAudio(silence))
            return false;
        m_writtenUntil = *m_writtenUntil + silence.duration();
    }
    return true;
}

void AudioStemRecorder::leaveOutSoundBefore(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_soundStart = time;
}

void AudioStemRecorder::endAt(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_end = time;
    releaseHeld(time);
    m_held.clear();
}

bool AudioStemRecorder::reachedEnd() const
{
    std::lock_guard lock(m_writeLock);
    return !m_end || (m_receivedUntil && *m_receivedUntil >= *m_end);
}

void AudioStemRecorder::padToEnd()
{
    std::lock_guard lock(m_writeLock);
    // A stem that never began has nothing to keep in sync.
    if (!m_end || !m_sessionStarted || assetWriter().status() != MediaWriterStatus::Writing)
        return;
    appendSilenceUntil(*m_end, true);
}

void AudioStemRecorder::finishWriting()
{
    {
        std::lock_guard lock(m_writeLock);
        releaseHeld(m_end);
        m_held.clear();
    }
    BaseStemRecorder::finishWriting();
}

std::optional<AudioStemRecorder::SoundEnd> AudioStemRecorder::soundEnd() const
{
    std::lock_guard lock(m_writeLock);
    if (!m_end || !m_sessionStarted || !m_receivedUntil || !m_soundStart)
        return std::nullopt;
    return SoundEnd { (std::min(*m_receivedUntil, *m_end) - *m_soundStart).seconds(),
        (*m_end - *m_soundStart).seconds() };
}

std::optional<MediaTime> AudioStemRecorder::receivedUntil() const
{
    std::lock_guard lock(m_writeLock);
    return m_receivedUntil;
}

double AudioStemRecorder::droppedSeconds() const
{
    std::lock_guard lock(m_writeLock);
    return m_droppedSeconds;
}
