/*
 * Keeps a track's volume changes in one list sorted by start time and reads the gain at a moment
 * from it. Plain settings and ramps share one record form, so insertion and lookup use the same
 * binary search.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Media/AudioMix.h"

void AudioMixInputParameters::add(VolumeChange change)
{
    auto it = std::upper_bound(m_changes.begin(), m_changes.end(), change.startSeconds,
        [](double t, const VolumeChange& c) { return t < c.startSeconds; });
    m_changes.insert(it, change);
}

void AudioMixInputParameters::setVolume(float volume, const MediaTime& time)
{
    const double t = time.seconds();
    // A NaN start would break the order the binary searches rely on, so such a call changes
    // nothing.
    if (!std::isfinite(t))
        return;
    add({ t, t, volume, volume });
}

void AudioMixInputParameters::setVolumeRamp(float startVolume, float endVolume, const MediaTimeRange& range)
{
    const double start = range.start.seconds();
    const double end = range.end().seconds();
    if (!std::isfinite(start) || !std::isfinite(end) || end < start)
        return;
    add({ start, end, startVolume, endVolume });
}

float AudioMixInputParameters::volumeAt(double seconds) const
{
    auto it = std::upper_bound(m_changes.begin(), m_changes.end(), seconds,
        [](double t, const VolumeChange& c) { return t < c.startSeconds; });
    if (it == m_changes.begin())
        return 1.0f;
    // The latest start wins even while an earlier ramp is still running, and that ramp does not
    // resume afterwards.
    const VolumeChange& c = *(it - 1);
    if (seconds >= c.endSeconds)
        return c.endVolume;
    // A ramp from 0 to 1 over 2 s to 4 s gives p = 0.5 at 3 s.
    const double p = (seconds - c.startSeconds) / (c.endSeconds - c.startSeconds);
    return static_cast<float>(c.startVolume + (c.endVolume - c.startVolume) * p);
}

const AudioMixInputParameters* AudioMix::parameters(int trackID) const
{
    for (const AudioMixInputParameters& p : inputParameters)
        if (p.trackID() == trackID)
            return &p;
    return nullptr;
}
