#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Engine/AudioStemRecorder.h"

std::expected<std::shared_ptr<AudioStemRecorder>, MediaError> AudioStemRecorder::create(
    const QString& outputPath, int channels, int sampleRate)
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
    std::shared_ptr<AudioStemRecorder> recorder(new AudioStemRecorder(std::move(*writer), *input));
    if (auto failure = recorder->startWriting(outputPath))
        return std::unexpected(*failure);
    return recorder;
}

AudioStemRecorder::AudioStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input)
    : BaseStemRecorder(std::move(writer), QStringLiteral("AudioStem"))
    , m_audioInput(input)
{
}

void AudioStemRecorder::append(const AudioSampleBuffer& buffer)
{
    if (onLevel)
        onLevel(MicLevelMeter::rmsLevel(buffer));
    if (!shouldProcessSample(buffer.isValid()))
        return;
    std::lock_guard lock(m_writeLock);
    if (!m_audioInput->isReadyForMoreMediaData())
        return;
    if (!m_sessionStarted && m_soundStart && buffer.presentationTime().isValid()
        && buffer.presentationTime() < *m_soundStart) {
        // Only the part from the recording's start on; nothing when the
        // buffer ends before it.
        const int64_t frames = (*m_soundStart - buffer.presentationTime())
                                   .convertScale(buffer.sampleRate(), MediaTimeRounding::AwayFromZero)
                                   .value();
        if (frames >= buffer.frameCount())
            return;
        appendFromSessionStart(buffer.framesFrom(frames));
        return;
    }
    appendFromSessionStart(buffer);
}

void AudioStemRecorder::appendFromSessionStart(const AudioSampleBuffer& buffer)
{
    if (!ensureSessionStarted(buffer.presentationTime()))
        return;
    if (m_audioInput->appendAudio(buffer))
        ++m_sampleCount;
}

void AudioStemRecorder::leaveOutSoundBefore(MediaTime time)
{
    std::lock_guard lock(m_writeLock);
    m_soundStart = time;
}
