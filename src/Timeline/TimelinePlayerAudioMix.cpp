// The preview's audio: volume keyframes on the timeline, track mutes from the
// document, and the audio mix of the player's item built from both.
#include <algorithm>
#include <cmath>

#include "Model/EasedProgress.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {

// A level (1 unchanged, 0 silent, up to 2) as a linear gain: 0 and below is
// silence, up to 1 spans -30 dB to 0 dB, above 1 up to +20 dB at 2.
float gainForLevel(float level)
{
    if (!(level > 0))
        return 0;
    const float decibels = level <= 1 ? -30.0f * (1 - level) : 20.0f * (level - 1);
    return std::pow(10.0f, decibels / 20.0f);
}

bool isLinear(const EasingCurve& curve)
{
    return std::abs(curve.x1) < 0.001 && std::abs(curve.y1) < 0.001 && std::abs(curve.x2 - 1) < 0.001
        && std::abs(curve.y2 - 1) < 0.001;
}

MediaTime at600(double seconds)
{
    return MediaTime::fromSeconds(seconds, MediaTime::kDefaultTimescale);
}

} // namespace

void TimelinePlayer::loadVolumeKeyframes(const EditState& state)
{
    VolumeKeyframeMap map;
    if (state.volumeKeyframes)
        for (const auto& [track, keyframes] : *state.volumeKeyframes)
            map[track] = state.timelineVolumeKeyframes(keyframes);
    PUBLISH(volumeKeyframesPerTrack, map);
}

void TimelinePlayer::restoreTrackMutes()
{
    if (!m_sessionInfo || !m_sessionInfo->editState.trackToggles)
        return;
    const std::vector<TrackID>& muted = m_sessionInfo->editState.trackToggles->mutedTrackIds;
    TrackList tracks = m_tracks;
    for (TrackState& track : tracks)
        track.isMuted = std::find(muted.begin(), muted.end(), track.id) != muted.end();
    PUBLISH(tracks, tracks);
    applyAudioMix();
}

void TimelinePlayer::applyAudioMix()
{
    if (m_playerItem)
        m_playerItem->setAudioMix(makeAudioMix());
    const auto camera = std::find_if(
        m_tracks.begin(), m_tracks.end(), [](const TrackState& track) { return track.id == TrackID::camera; });
    if (camera != m_tracks.end()) {
        auto config = m_compositorConfig->lock();
        config->isCameraMuted = camera->isMuted;
    }
}

std::optional<AudioMix> TimelinePlayer::makeAudioMix() const
{
    if (!m_compositionResult)
        return std::nullopt;
    const auto audioTracks = m_compositionResult->composition.tracks(MediaType::Audio);
    if (audioTracks.empty())
        return std::nullopt;
    const auto findTrack = [this](TrackID id) -> const TrackState* {
        const auto it
            = std::find_if(m_tracks.begin(), m_tracks.end(), [id](const TrackState& t) { return t.id == id; });
        return it == m_tracks.end() ? nullptr : &*it;
    };

    AudioMix mix;
    for (const CompositionTrack* track : audioTracks) {
        TrackID kind;
        if (m_compositionResult->systemAudioTrackID && track->trackID() == *m_compositionResult->systemAudioTrackID)
            kind = TrackID::systemAudio;
        else if (m_compositionResult->micTrackID && track->trackID() == *m_compositionResult->micTrackID)
            kind = TrackID::mic;
        else
            continue;
        AudioMixInputParameters parameters(track->trackID());
        parameters.setTimePitchAlgorithm(
            m_preservePitch ? TimePitchAlgorithm::Spectral : TimePitchAlgorithm::Varispeed);
        const TrackState* state = findTrack(kind);
        const float baseGain = !state || state->isMuted || !(state->volume > 0) ? 0.0f : gainForLevel(state->volume);
        const auto entry = m_volumeKeyframesPerTrack.find(kind);
        if (entry == m_volumeKeyframesPerTrack.end() || entry->second.empty()) {
            parameters.setVolume(baseGain, MediaTime::zero());
        } else if (baseGain <= 0) {
            // A muted or silenced track ignores its keyframes.
            parameters.setVolume(0, MediaTime::zero());
        } else {
            std::vector<TimelineVolumeKeyframe> keyframes = entry->second;
            std::stable_sort(
                keyframes.begin(), keyframes.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
            parameters.setVolume(gainForLevel(keyframes.front().volume), MediaTime::zero());
            for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) {
                const TimelineVolumeKeyframe& a = keyframes[i];
                const TimelineVolumeKeyframe& b = keyframes[i + 1];
                const float g0 = gainForLevel(a.volume);
                const float g1 = gainForLevel(b.volume);
                if (!a.outCurve || isLinear(*a.outCurve)) {
                    parameters.setVolumeRamp(g0, g1, MediaTimeRange::fromStartEnd(at600(a.time), at600(b.time)));
                    continue;
                }
                for (int j = 0; j < 16; ++j) {
                    const double p0 = j / 16.0;
                    const double p1 = (j + 1) / 16.0;
                    const double t0 = a.time + (b.time - a.time) * p0;
                    const double t1 = a.time + (b.time - a.time) * p1;
                    const float v0 = g0 + (g1 - g0) * float(easedProgress(p0, a.outCurve));
                    const float v1 = g0 + (g1 - g0) * float(easedProgress(p1, a.outCurve));
                    parameters.setVolumeRamp(v0, v1, MediaTimeRange::fromStartEnd(at600(t0), at600(t1)));
                }
            }
        }
        mix.inputParameters.push_back(std::move(parameters));
    }
    if (mix.inputParameters.empty())
        return std::nullopt;
    return mix;
}
