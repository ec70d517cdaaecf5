// How the audio tracks of a composition are mixed: per track a volume that
// can be set from a time on or ramped linearly over a range, and how a track
// whose segments were scaled (or that plays at another rate) changes its
// timing: "spectral" keeps the pitch, "varispeed" resamples like tape.
//
// A track without input parameters plays at volume 1 with the reader's
// default time-pitch algorithm. Plain values; build them on any thread and
// hand them to a CompositionReader, which copies them.
#pragma once

#include <vector>

#include "Platform/Media/MediaTime.h"

enum class TimePitchAlgorithm {
    Spectral, // time stretched, pitch kept (Rubber Band)
    Varispeed, // resampled: faster is higher
};

class AudioMixInputParameters {
public:
    explicit AudioMixInputParameters(int trackID)
        : m_trackID(trackID)
    {
    }

    int trackID() const { return m_trackID; }

    TimePitchAlgorithm timePitchAlgorithm() const { return m_timePitch; }
    void setTimePitchAlgorithm(TimePitchAlgorithm algorithm) { m_timePitch = algorithm; }

    // The volume from `time` on, until a later setting takes over. Volumes
    // are linear gains (1 unchanged, 0 silent, above 1 louder).
    void setVolume(float volume, const MediaTime& time);
    // A linear ramp from `startVolume` to `endVolume` over `range`; after the
    // range the end volume holds until a later setting.
    void setVolumeRamp(float startVolume, float endVolume, const MediaTimeRange& range);

    // The gain at composition time `seconds`: the latest setting or ramp that
    // starts at or before it (a later call wins at equal starts); 1 before any.
    float volumeAt(double seconds) const;

    struct VolumeChange {
        double startSeconds = 0;
        double endSeconds = 0; // equal to start for a plain setting
        float startVolume = 1;
        float endVolume = 1;
    };
    // Sorted by start, stable.
    const std::vector<VolumeChange>& volumeChanges() const { return m_changes; }

private:
    void add(VolumeChange change);

    int m_trackID;
    TimePitchAlgorithm m_timePitch = TimePitchAlgorithm::Spectral;
    std::vector<VolumeChange> m_changes;
};

struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    // The parameters of a track, or null.
    const AudioMixInputParameters* parameters(int trackID) const;
};
