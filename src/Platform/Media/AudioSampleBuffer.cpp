/*
 * Builds and slices runs of interleaved PCM held as raw bytes. The constructor sizes the storage,
 * and both the typed factories and the slicing go through it before copying bytes in. Byte count
 * and frame count therefore agree, and the typed views derive their length from the bytes.
 */
#include <algorithm>
#include <cstring>

#include "Platform/Media/AudioSampleBuffer.h"

AudioSampleBuffer::AudioSampleBuffer(
    AudioSampleFormat format, int sampleRate, int channels, int64_t frameCount, MediaTime presentationTime)
    : m_format(format)
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_frames(frameCount)
    , m_time(presentationTime)
{
    // With an unusable rate, channel count or frame count the buffer stays empty but keeps the
    // rate and channels it was given.
    if (sampleRate > 0 && channels > 0 && frameCount > 0)
        m_data.assign(static_cast<size_t>(frameCount) * bytesPerFrame(), 0);
    else
        m_frames = 0;
}

AudioSampleBuffer AudioSampleBuffer::framesFrom(int64_t first) const
{
    first = std::max<int64_t>(first, 0);
    // The start moves by the skipped frames: first = 480 at 48000 Hz stamps the rest 10 ms later.
    const MediaTime start = m_time + MediaTime(first, m_sampleRate > 0 ? m_sampleRate : 1);
    // A `first` past the end makes this count negative; the constructor turns it into 0 and the
    // copy below is skipped.
    AudioSampleBuffer rest(m_format, m_sampleRate, m_channels, m_frames - first, start);
    if (rest.m_frames > 0)
        std::memcpy(
            rest.m_data.data(), m_data.data() + static_cast<size_t>(first) * bytesPerFrame(), rest.m_data.size());
    return rest;
}

AudioSampleBuffer AudioSampleBuffer::copied(AudioSampleFormat format, const void* interleaved, size_t sampleCount,
    int sampleRate, int channels, MediaTime presentationTime)
{
    // Integer division drops the partial frame: 7 stereo samples give 3 frames, and the copy
    // below, sized by the new buffer, takes 6 samples.
    const int64_t frames = channels > 0 ? static_cast<int64_t>(sampleCount) / channels : 0;
    AudioSampleBuffer b(format, sampleRate, channels, frames, presentationTime);
    if (b.m_frames > 0)
        std::memcpy(b.m_data.data(), interleaved, b.m_data.size());
    return b;
}

AudioSampleBuffer AudioSampleBuffer::fromFloat(
    std::span<const float> interleaved, int sampleRate, int channels, MediaTime presentationTime)
{
    return copied(
        AudioSampleFormat::Float32, interleaved.data(), interleaved.size(), sampleRate, channels, presentationTime);
}

AudioSampleBuffer AudioSampleBuffer::fromInt16(
    std::span<const int16_t> interleaved, int sampleRate, int channels, MediaTime presentationTime)
{
    return copied(
        AudioSampleFormat::Int16, interleaved.data(), interleaved.size(), sampleRate, channels, presentationTime);
}

bool AudioSampleBuffer::isValid() const
{
    return m_sampleRate > 0 && m_channels > 0 && m_frames > 0 && m_time.isNumeric();
}

std::span<float> AudioSampleBuffer::floatSamples()
{
    if (m_format != AudioSampleFormat::Float32)
        return {};
    // The span points into this buffer's own storage, so it must not outlive the buffer or an
    // assignment to it.
    return { reinterpret_cast<float*>(m_data.data()), m_data.size() / sizeof(float) };
}
std::span<const float> AudioSampleBuffer::floatSamples() const
{
    if (m_format != AudioSampleFormat::Float32)
        return {};
    return { reinterpret_cast<const float*>(m_data.data()), m_data.size() / sizeof(float) };
}
std::span<int16_t> AudioSampleBuffer::int16Samples()
{
    if (m_format != AudioSampleFormat::Int16)
        return {};
    return { reinterpret_cast<int16_t*>(m_data.data()), m_data.size() / sizeof(int16_t) };
}
std::span<const int16_t> AudioSampleBuffer::int16Samples() const
{
    if (m_format != AudioSampleFormat::Int16)
        return {};
    return { reinterpret_cast<const int16_t*>(m_data.data()), m_data.size() / sizeof(int16_t) };
}
