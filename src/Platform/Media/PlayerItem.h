// What a player plays: a composition with its optional video composition (the
// compositor that draws every frame), its audio mix and the time-pitch choice
// for every change of speed (a playback rate other than 1 and the scaled
// segments of the composition alike).
//
// Made on the main thread and handed to a Player as a shared_ptr; the item's
// identity is what end-of-item observers are registered for. The composition
// and the video composition are fixed at creation. The audio mix and the
// time-pitch algorithm may be changed at any time from the main thread; a
// playing player picks a change up within one audio buffer. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "Platform/Media/AudioMix.h"
#include "Platform/Media/Composition.h"
#include "Platform/Media/VideoComposition.h"

class PlayerItem {
public:
    explicit PlayerItem(Composition composition, std::optional<VideoComposition> videoComposition = std::nullopt,
        std::optional<AudioMix> audioMix = std::nullopt, TimePitchAlgorithm timePitch = TimePitchAlgorithm::Spectral);
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const Composition& composition() const { return m_composition; }
    const std::optional<VideoComposition>& videoComposition() const { return m_videoComposition; }
    // The end of the composition's longest track.
    MediaTime duration() const { return m_duration; }
    bool hasAudio() const { return m_hasAudio; }

    std::optional<AudioMix> audioMix() const;
    void setAudioMix(std::optional<AudioMix> mix);
    TimePitchAlgorithm audioTimePitchAlgorithm() const;
    void setAudioTimePitchAlgorithm(TimePitchAlgorithm algorithm);
    // Grows with every change of the mix or the algorithm (players compare it
    // to know when to rebuild their audio side).
    uint64_t audioRevision() const;

private:
    const Composition m_composition;
    const std::optional<VideoComposition> m_videoComposition;
    const MediaTime m_duration;
    const bool m_hasAudio;

    mutable std::mutex m_mutex;
    std::optional<AudioMix> m_audioMix; // guarded by m_mutex
    TimePitchAlgorithm m_timePitch = TimePitchAlgorithm::Spectral; // guarded by m_mutex
    uint64_t m_audioRevision = 0; // guarded by m_mutex
};
