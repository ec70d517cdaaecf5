/*
 * Guards the audio mix and pitch algorithm with one mutex and counts their changes, so a reader
 * seeing a new revision finds the new setting too.
 */
#include "Platform/Media/PlayerItem.h"

// Duration and audio presence are read from m_composition because the parameter is already moved
// from; m_composition must stay declared before them.
PlayerItem::PlayerItem(Composition composition, std::optional<VideoComposition> videoComposition,
    std::optional<AudioMix> audioMix, TimePitchAlgorithm timePitch)
    : m_composition(std::move(composition))
    , m_videoComposition(std::move(videoComposition))
    , m_duration(m_composition.duration())
    , m_hasAudio(!m_composition.tracks(MediaType::Audio).empty())
    , m_audioMix(std::move(audioMix))
    , m_timePitch(timePitch)
{
}

std::optional<AudioMix> PlayerItem::audioMix() const
{
    std::lock_guard lock(m_mutex);
    return m_audioMix;
}

void PlayerItem::setAudioMix(std::optional<AudioMix> mix)
{
    std::lock_guard lock(m_mutex);
    m_audioMix = std::move(mix);
    // Counts even an equal mix, as nothing is compared.
    ++m_audioRevision;
}

TimePitchAlgorithm PlayerItem::audioTimePitchAlgorithm() const
{
    std::lock_guard lock(m_mutex);
    return m_timePitch;
}

void PlayerItem::setAudioTimePitchAlgorithm(TimePitchAlgorithm algorithm)
{
    std::lock_guard lock(m_mutex);
    // Setting the current algorithm again leaves the revision unchanged.
    if (m_timePitch == algorithm)
        return;
    m_timePitch = algorithm;
    ++m_audioRevision;
}

uint64_t PlayerItem::audioRevision() const
{
    std::lock_guard lock(m_mutex);
    return m_audioRevision;
}
