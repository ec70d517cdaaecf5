/*
 * Turns a volume level into decibels and those into a linear gain.
 */
#include <cmath>

#include "Export/VolumeGain.h"

float volumeDecibels(float level)
{
    return level <= 1.0f ? -30.0f * (1.0f - level) : 20.0f * (level - 1.0f);
}

float volumeGain(float level)
{
    // Written as a negation so that NaN also gives 0.
    if (!(level > 0.0f))
        return 0.0f;
    return std::pow(10.0f, volumeDecibels(level) / 20.0f);
}
