// Changes the duration of a stream of interleaved Float32 audio by a fixed
// ratio, as the composition reader does for a scaled segment and a player
// does for a playback rate other than 1:
//   - Spectral keeps the pitch (Rubber Band, real-time mode, with its start
//     latency compensated, so output sample k belongs to input time k/ratio);
//   - Varispeed resamples, so the pitch moves with the speed.
//
// Push input as it is decoded, pull output as it is needed; finish() flushes
// what is still inside. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Media/AudioMix.h"

class TimeStretch {
public:
    // `timeRatio` is output duration / input duration: 0.5 plays twice as
    // fast. Ratios outside [1/16, 16] are clamped.
    TimeStretch(TimePitchAlgorithm algorithm, int sampleRate, int channels, double timeRatio);
    ~TimeStretch();
    TimeStretch(const TimeStretch&) = delete;
    TimeStretch& operator=(const TimeStretch&) = delete;

    TimePitchAlgorithm algorithm() const { return m_algorithm; }
    double timeRatio() const { return m_ratio; }
    int channelCount() const { return m_channels; }

    // Input frames to push before more output can come (a hint, at least 1).
    int64_t inputFramesWanted() const;
    void push(const float* interleaved, int64_t frames);
    // No more input: the tail is flushed into the output, which then holds
    // exactly round(total input × ratio) frames in all.
    void finish();
    bool isFinished() const { return m_finished; }

    // Output frames ready to pull.
    int64_t available() const;
    // Copies up to `frames` frames into `interleaved`; returns how many.
    int64_t pull(float* interleaved, int64_t frames);

    struct Engine;

private:
    TimePitchAlgorithm m_algorithm;
    int m_sampleRate;
    int m_channels;
    double m_ratio;
    bool m_finished = false;
    int64_t m_inputFrames = 0;
    std::unique_ptr<Engine> m_engine;
};
