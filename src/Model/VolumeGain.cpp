/*
 * Converts a volume level to decibels and then to an amplitude factor.
 */
#include <algorithm>
#include <cmath>

#include "Model/VolumeGain.h"

float volumeDecibels(float level)
{
    return level <= 1.0f ? -30.0f * (1.0f - level) : 20.0f * (level - 1.0f);
}

float volumeGain(float level)
{
    // Negated so that NaN also gives 0.
    if (!(level > 0.0f))
        return 0.0f;
    return std::pow(10.0f, volumeDecibels(std::min(level, 2.0f)) / 20.0f);
}
