// EffectsExporter::makeAudioMix: track gains, volume automation on the
// exported time axis, and the time-pitch choice.
#include <algorithm>
#include <cmath>

#include "Export/EffectsExporter.h"
#include "Model/EasedProgress.h"
#include "Model/PlayedTime.h"
#include "Model/VolumeGain.h"

namespace {

// Linear ramps that stand in for one eased segment between two keyframes; a 4-second segment
// becomes 16 ramps of 0.25 s each.
constexpr int kSegmentRamps = 16;

// True when the control points lie within 0.001 of (0,0) and (1,1), where the easing is linear and
// a single ramp is enough.
bool isStraightLine(const EasingCurve& c)
{
    return std::abs(c.x1) < 0.001 && std::abs(c.y1) < 0.001 && std::abs(c.x2 - 1) < 0.001 && std::abs(c.y2 - 1) < 0.001;
}

MediaTime at600(double seconds)
{
    return MediaTime::fromSeconds(seconds, MediaTime::kDefaultTimescale);
}

} // namespace

std::optional<AudioMix> EffectsExporter::makeAudioMix(
    const Composition& composition, const AudioMixTracks& tracks, const AudioMixSettings& settings) const
{
    const std::vector<const CompositionTrack*> audioTracks = composition.tracks(MediaType::Audio);
    if (audioTracks.empty())
        return std::nullopt;

    const float systemGain = volumeGain(settings.systemAudioVolume);
    const float micGain = volumeGain(settings.micVolume);
    const TimePitchAlgorithm algorithm
        = settings.preservePitch ? TimePitchAlgorithm::Spectral : TimePitchAlgorithm::Varispeed;
    // A speed of 2 gives 0.5, so a keyframe at 10 s moves to 5 s. A speed of zero or below counts
    // as normal speed.
    const double timeFactor = settings.playbackSpeed > 0 ? 1.0 / settings.playbackSpeed : 1.0;
    const EditState& edits = m_session.editState;

    // Sets either one constant gain or ramps through the keyframes stored under `key`. Keyframe
    // volumes replace `gain` rather than multiply it.
    auto automate = [&](AudioMixInputParameters& parameters, float gain, TrackID key) {
        std::vector<TimelineVolumeKeyframe> keyframes;
        if (edits.volumeKeyframes) {
            if (auto it = edits.volumeKeyframes->find(key); it != edits.volumeKeyframes->end())
                keyframes = edits.timelineVolumeKeyframes(it->second);
        }
        // The speed ranges are in timeline seconds, so they must be applied before the global
        // factor. A keyframe that the ranges move from 10 s to 8 s ends at 4 s when the playback
        // speed is 2.
        if (!settings.speedRanges.empty() || timeFactor != 1.0) {
            for (TimelineVolumeKeyframe& keyframe : keyframes) {
                double t = keyframe.time;
                if (!settings.speedRanges.empty())
                    t = speedAdjustedTime(t, settings.speedRanges);
                if (timeFactor != 1.0)
                    t *= timeFactor;
                keyframe.time = t;
            }
        }
        // A gain of zero wins over the keyframes, so automation cannot make a muted track audible.
        if (keyframes.empty() || gain <= 0) {
            parameters.setVolume(gain, MediaTime::zero());
            return;
        }
        // Ramps join neighbours, so times must ascend; keyframes at equal times keep their order.
        std::stable_sort(keyframes.begin(), keyframes.end(),
            [](const TimelineVolumeKeyframe& a, const TimelineVolumeKeyframe& b) { return a.time < b.time; });
        // Covers the time before the first keyframe, and is the only setting made when there is
        // just one.
        parameters.setVolume(volumeGain(keyframes.front().volume), MediaTime::zero());
        for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) {
            const TimelineVolumeKeyframe& a = keyframes[i];
            const TimelineVolumeKeyframe& b = keyframes[i + 1];
            const float gainA = volumeGain(a.volume);
            const float gainB = volumeGain(b.volume);
            // The earlier keyframe's curve shapes the segment; without one the gain changes
            // linearly.
            if (!a.outCurve || isStraightLine(*a.outCurve)) {
                parameters.setVolumeRamp(gainA, gainB, MediaTimeRange::fromStartEnd(at600(a.time), at600(b.time)));
                continue;
            }
            // For a segment from 2 s to 6 s, step 4 runs from 3.0 s to 3.25 s. Each step starts at
            // the time and gain where the previous one ended, so no gaps or jumps arise.
            for (int j = 0; j < kSegmentRamps; ++j) {
                const double p0 = double(j) / kSegmentRamps;
                const double p1 = double(j + 1) / kSegmentRamps;
                const auto value
                    = [&](double p) { return float(gainA + (gainB - gainA) * easedProgress(p, a.outCurve)); };
                const double t0 = a.time + (b.time - a.time) * p0;
                const double t1 = a.time + (b.time - a.time) * p1;
                parameters.setVolumeRamp(value(p0), value(p1), MediaTimeRange::fromStartEnd(at600(t0), at600(t1)));
            }
        }
    };

    std::vector<AudioMixInputParameters> inputs;
    for (const CompositionTrack* track : audioTracks) {
        const int id = track->trackID();
        AudioMixInputParameters parameters(id);
        parameters.setTimePitchAlgorithm(algorithm);
        // An empty optional never equals an id, so a track that was not added matches nothing
        // here.
        if (tracks.clickTrackID == id) {
            parameters.setVolume(settings.clickVolume, MediaTime::zero());
        } else if (tracks.keystrokeTrackID == id) {
            parameters.setVolume(settings.keystrokeVolume, MediaTime::zero());
        } else if (tracks.systemAudioTrackID == id) {
            automate(parameters, systemGain, TrackID::systemAudio);
        } else if (tracks.micTrackID == id) {
            automate(parameters, micGain, TrackID::mic);
        } else {
            // An unknown track gets no parameters at all, not even the pitch algorithm.
            continue;
        }
        inputs.push_back(std::move(parameters));
    }
    if (inputs.empty())
        return std::nullopt;
    AudioMix mix;
    mix.inputParameters = std::move(inputs);
    return mix;
}
