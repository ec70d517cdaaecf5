// Measuring captured test tones.
#pragma once

#include <cmath>
#include <span>

inline double rootMeanSquare(std::span<const float> samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The frequency of a clean tone from its rising zero crossings.
inline double toneFrequency(std::span<const float> samples, int sampleRate)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    }
    return double(crossings) * sampleRate / double(samples.size());
}
