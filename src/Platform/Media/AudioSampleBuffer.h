// A run of interleaved PCM audio with its presentation time: what capture
// hands to a writer and what a reader hands back. Float32 or signed 16-bit,
// any channel count (the writers take mono and stereo). A plain value: copy
// or move it between threads freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Media/MediaTime.h"

enum class AudioSampleFormat { Float32, Int16 };

class AudioSampleBuffer {
public:
    AudioSampleBuffer() = default;
    // `frameCount` frames of silence.
    AudioSampleBuffer(
        AudioSampleFormat format, int sampleRate, int channels, int64_t frameCount, MediaTime presentationTime);

    static AudioSampleBuffer fromFloat(
        std::span<const float> interleaved, int sampleRate, int channels, MediaTime presentationTime);
    static AudioSampleBuffer fromInt16(
        std::span<const int16_t> interleaved, int sampleRate, int channels, MediaTime presentationTime);

    // Valid: a positive rate and channel count, at least one frame, a valid time.
    bool isValid() const;
    AudioSampleFormat format() const { return m_format; }
    int sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channels; }
    int64_t frameCount() const { return m_frames; }
    MediaTime presentationTime() const { return m_time; }
    void setPresentationTime(MediaTime t) { m_time = t; }
    // frameCount / sampleRate, exact.
    MediaTime duration() const { return MediaTime(m_frames, m_sampleRate > 0 ? m_sampleRate : 1); }
    int bytesPerFrame() const { return m_channels * (m_format == AudioSampleFormat::Float32 ? 4 : 2); }

    // The frames from `first` on, stamped where they start; empty (invalid)
    // when `first` is not before the end.
    AudioSampleBuffer framesFrom(int64_t first) const;

    // Interleaved samples; empty when the format differs.
    std::span<float> floatSamples();
    std::span<const float> floatSamples() const;
    std::span<int16_t> int16Samples();
    std::span<const int16_t> int16Samples() const;
    const uint8_t* bytes() const { return m_data.data(); }

private:
    // `sampleCount` interleaved samples of `format` at `interleaved`, copied;
    // a trailing partial frame is left out.
    static AudioSampleBuffer copied(AudioSampleFormat format, const void* interleaved, size_t sampleCount,
        int sampleRate, int channels, MediaTime presentationTime);

    AudioSampleFormat m_format = AudioSampleFormat::Float32;
    int m_sampleRate = 0;
    int m_channels = 0;
    int64_t m_frames = 0;
    MediaTime m_time;
    std::vector<uint8_t> m_data;
};
