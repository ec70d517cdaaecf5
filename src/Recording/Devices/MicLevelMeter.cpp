/*
 * Opens a capture stream on the microphone that findMicrophone() picks and reduces each buffer to
 * one RMS number for the level callback.
 */
#include <algorithm>
#include <cmath>

#include "Recording/Devices/MicLevelMeter.h"
#include "Recording/Devices/MicrophoneCapture.h"

MicLevelMeter::MicLevelMeter(AudioDeviceDirectory& directory, AudioCaptureBackend& backend)
    : m_directory(directory)
    , m_backend(backend)
{
}

MicLevelMeter::~MicLevelMeter()
{
    stop();
}

std::expected<void, AudioDeviceError> MicLevelMeter::start(const QString& deviceUID)
{
    const std::optional<AudioSourceInfo> source = findMicrophone(m_directory, deviceUID);
    if (!source)
        return {};
    AudioCaptureFormat format;
    format.sampleRate = 48000;
    format.channels = std::clamp(source->channels, 1, 2);
    format.chunkFrames = 1024;
    AudioCaptureCallbacks callbacks;
    // The callback keeps its own copy, so the meter's thread never reads the member while another
    // thread assigns it; a handler set later takes effect at the next start.
    auto onLevelCopy = onLevel;
    callbacks.onBuffer = [onLevelCopy](const AudioSampleBuffer& buffer) {
        const float level = rmsLevel(buffer);
        if (onLevelCopy)
            onLevelCopy(level);
    };
    auto stream = m_backend.openCapture(source->name, format, kMicLevelMeterQueueLabel, std::move(callbacks));
    if (!stream)
        return std::unexpected(stream.error());
    // Reached only once the new stream is open: a failed open returns above and leaves an earlier
    // stream running.
    stop();
    m_stream = std::move(*stream);
    return {};
}

void MicLevelMeter::stop()
{
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
}

float MicLevelMeter::rmsLevel(const AudioSampleBuffer& buffer)
{
    double sumOfSquares = 0;
    size_t count = 0;
    if (buffer.format() == AudioSampleFormat::Float32) {
        for (float sample : buffer.floatSamples())
            sumOfSquares += double(sample) * sample;
        count = buffer.floatSamples().size();
    } else {
        for (int16_t sample : buffer.int16Samples()) {
            // Brings 16-bit samples to the float range, so both formats give comparable levels:
            // -32768 becomes -1.0 and 16384 becomes 0.5.
            const double scaled = sample / 32768.0;
            sumOfSquares += scaled * scaled;
        }
        count = buffer.int16Samples().size();
    }
    // Without this, 0 / 0 would give NaN as the level.
    if (count == 0)
        return 0;
    // Samples 0.6 and -0.8 sum to 1.0 when squared; halved and rooted that gives about 0.707.
    return float(std::sqrt(sumOfSquares / double(count)));
}
