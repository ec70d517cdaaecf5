// The preview's audio: volume keyframes and their edits, track mutes and
// volumes, and the audio mix of the player's item built from them.
#include <algorithm>
#include <cmath>

#include "Model/EasedProgress.h"
#include "Model/VolumeGain.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {

// A stored keyframe lies within this of its published keyframe's source time.
constexpr double kMatchTolerance = 0.01;
// An eased segment of the mix is this many straight ramps.
constexpr int kEasedRamps = 16;

// Compares the control points with (0, 0) and (1, 1), allowing less than 0.001 per coordinate.
// (0.0005, 0, 1, 1) passes and takes a single ramp in the mix; (0.25, 0.25, 0.75, 0.75) does not
// and is split into kEasedRamps pieces.
bool isLinear(const EasingCurve& curve)
{
    return std::abs(curve.x1) < 0.001 && std::abs(curve.y1) < 0.001 && std::abs(curve.x2 - 1) < 0.001
        && std::abs(curve.y2 - 1) < 0.001;
}

MediaTime at600(double seconds)
{
    return MediaTime::fromSeconds(seconds, MediaTime::kDefaultTimescale);
}

constexpr auto kVolumeEdit = TimelinePlayer::Derived::volumeKeyframes;

} // namespace

// ---- Volume keyframes --------------------------------------------------------------------

void TimelinePlayer::loadVolumeKeyframes(const EditState& state)
{
    // Built anew each time, so a track whose keyframes left the document also leaves the published
    // map. With no keyframes stored, an empty map is published and the mix falls back to the track
    // volumes.
    VolumeKeyframeMap map;
    if (state.volumeKeyframes)
        for (const auto& [track, keyframes] : *state.volumeKeyframes)
            map[track] = state.timelineVolumeKeyframes(keyframes);
    PUBLISH(volumeKeyframesPerTrack, map);
}

// Needs keyframes ordered by t. With volume 1 at 2 s and volume 0 at 4 s and no curve, 3 s gives p
// = 0.5 and volume 0.5. Times before the first or after the last keyframe hold that keyframe's
// volume, and an empty list gives 1.
float TimelinePlayer::interpolatedVolume(const std::vector<VolumeKeyframe>& keyframes, double sourceTime)
{
    if (keyframes.empty())
        return 1.0f;
    // Finds the first keyframe strictly later than the time. The one before it is then at or
    // before the time, so b.t - a.t below is above zero even when keyframes share a time.
    const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), sourceTime,
        [](double t, const VolumeKeyframe& keyframe) { return t < keyframe.t; });
    if (after == keyframes.begin())
        return keyframes.front().volume;
    if (after == keyframes.end())
        return keyframes.back().volume;
    const VolumeKeyframe& a = *(after - 1);
    const VolumeKeyframe& b = *after;
    const double p = (sourceTime - a.t) / (b.t - a.t);
    // Without a curve the segment is a straight ramp, as the mix plays it: a
    // keyframe added on it changes nothing audible.
    const double eased = a.outCurve ? easedProgress(p, a.outCurve) : p;
    return static_cast<float>(a.volume + (b.volume - a.volume) * eased);
}

// Runs the change on copies of the map and the track's list, and writes them back only if it
// returns true. The result is that of commitEdit.
bool TimelinePlayer::editVolumeKeyframes(TrackID track, const std::function<bool(std::vector<VolumeKeyframe>&)>& change)
{
    return commitEdit(EditCycle { UndoStep::record, kVolumeEdit, Refresh::rebuild }, [&](EditState& state) {
        auto map = state.volumeKeyframes.value_or(std::map<TrackID, std::vector<VolumeKeyframe>> {});
        std::vector<VolumeKeyframe> keyframes;
        if (const auto stored = map.find(track); stored != map.end()) {
            keyframes = stored->second;
        } else {
            // A track's first edit starts its automation at its current level.
            const auto trackState = std::find_if(
                m_tracks.begin(), m_tracks.end(), [&](const TrackState& candidate) { return candidate.id == track; });
            // This starting keyframe lies at source time 0. Adding a first keyframe on a track at
            // 0.8 therefore stores two, both at 0.8, and the level does not jump.
            const float level = trackState == m_tracks.end() ? 1.0f : trackState->volume;
            keyframes.push_back(VolumeKeyframe { Uuid::random(), 0, level, std::nullopt });
        }
        // A refused change also drops the starting keyframe made above, so a failed edit does not
        // begin automation on the track.
        if (!change(keyframes))
            return false;
        map[track] = std::move(keyframes);
        state.volumeKeyframes = std::move(map);
        return true;
    });
}

// Finds a stored keyframe by way of the published one: the id gives a timeline time, that maps to
// a source time, and the stored list is searched near it. If timeline 5 maps to source 7, a
// keyframe stored at 7.004 matches and one at 7.02 does not. The change gets an index, or nothing
// when no stored keyframe is close enough.
bool TimelinePlayer::editVolumeKeyframe(TrackID track, const Uuid& id,
    const std::function<bool(std::vector<VolumeKeyframe>&, std::optional<std::size_t>, const EditState&)>& change)
{
    const auto published = m_volumeKeyframesPerTrack.find(track);
    std::optional<double> time;
    if (published != m_volumeKeyframesPerTrack.end())
        for (const TimelineVolumeKeyframe& keyframe : published->second)
            if (keyframe.id == id) {
                time = keyframe.time;
                break;
            }
    return editVolumeKeyframes(track, [&](std::vector<VolumeKeyframe>& keyframes) {
        const EditState& state = m_sessionInfo->editState;
        // An id that is not published, or a time without a source counterpart, ends the edit here,
        // and the caller's change does not run.
        const auto sourceTime = time ? state.sourceTimeForTimelineTime(*time) : std::nullopt;
        if (!sourceTime)
            return false;
        // Takes the first keyframe within the tolerance, not the nearest one.
        const auto match = std::find_if(keyframes.begin(), keyframes.end(),
            [&](const VolumeKeyframe& keyframe) { return std::abs(keyframe.t - *sourceTime) < kMatchTolerance; });
        return change(keyframes,
            match == keyframes.end() ? std::nullopt : std::optional<std::size_t>(match - keyframes.begin()), state);
    });
}

// Adds a keyframe at the level the track already has at that moment, so the user can then drag it
// from there.
void TimelinePlayer::addVolumeKeyframe(TrackID track, double time)
{
    if (!FiniteArguments::allFinite(time))
        return;
    editVolumeKeyframes(track, [&](std::vector<VolumeKeyframe>& keyframes) {
        const auto sourceTime = m_sessionInfo->editState.sourceTimeForTimelineTime(time);
        if (!sourceTime)
            return false;
        // Inserting after keyframes at the same or an earlier time keeps the order that
        // interpolatedVolume's search relies on.
        const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), *sourceTime,
            [](double t, const VolumeKeyframe& keyframe) { return t < keyframe.t; });
        // The volume is worked out while the list is still without the new keyframe, so it comes
        // from the neighbours alone.
        keyframes.insert(after,
            VolumeKeyframe { Uuid::random(), *sourceTime, interpolatedVolume(keyframes, *sourceTime), std::nullopt });
        return true;
    });
}

// Moves a keyframe in time and volume at once. The id survives, but the curve to the next keyframe
// is cleared.
void TimelinePlayer::moveVolumeKeyframe(TrackID track, Uuid id, double time, float volume)
{
    if (!FiniteArguments::allFinite(time, volume))
        return;
    editVolumeKeyframe(
        track, id, [&](std::vector<VolumeKeyframe>& keyframes, std::optional<std::size_t> i, const EditState& state) {
            const auto sourceTime = state.sourceTimeForTimelineTime(time);
            if (!i || !sourceTime)
                return false;
            // The volume is limited to 0 through 2 here, so a drag to 2.5 stores 2.
            keyframes[*i]
                = VolumeKeyframe { keyframes[*i].id, *sourceTime, std::clamp(volume, 0.0f, 2.0f), std::nullopt };
            // A drag may carry the keyframe past a neighbour, so the order is restored. The index
            // i may point to another keyframe after this.
            std::stable_sort(keyframes.begin(), keyframes.end(),
                [](const VolumeKeyframe& a, const VolumeKeyframe& b) { return a.t < b.t; });
            return true;
        });
}

// Leaves the time alone, so the list stays in order without sorting.
void TimelinePlayer::setVolumeKeyframeVolume(TrackID track, Uuid id, float volume)
{
    if (!FiniteArguments::allFinite(volume))
        return;
    editVolumeKeyframe(
        track, id, [&](std::vector<VolumeKeyframe>& keyframes, std::optional<std::size_t> i, const EditState&) {
            if (!i)
                return false;
            keyframes[*i].volume = volume; // unlimited here, unlike a drag
            keyframes[*i].outCurve.reset();
            return true;
        });
}

// The curve shapes the segment from this keyframe to the next; an absent one makes that segment
// straight. On the last keyframe it has no segment to shape until another follows.
void TimelinePlayer::setVolumeKeyframeCurve(TrackID track, Uuid id, std::optional<EasingCurve> curve)
{
    if (!FiniteArguments::allFinite(curve))
        return;
    editVolumeKeyframe(
        track, id, [&](std::vector<VolumeKeyframe>& keyframes, std::optional<std::size_t> i, const EditState&) {
            if (!i)
                return false;
            keyframes[*i].outCurve = curve;
            return true;
        });
}

void TimelinePlayer::deleteVolumeKeyframe(TrackID track, Uuid id)
{
    // The selection goes once the keyframe was looked for in a list that
    // could lose one, whether or not a stored keyframe was found.
    bool looked = false;
    editVolumeKeyframe(
        track, id, [&](std::vector<VolumeKeyframe>& keyframes, std::optional<std::size_t> i, const EditState&) {
            if (keyframes.size() < 2)
                return false; // a track keeps its last keyframe
            looked = true;
            if (!i)
                return false;
            keyframes.erase(keyframes.begin() + std::ptrdiff_t(*i));
            return true;
        });
    // The flag is set inside the change, so an edit that stopped earlier, such as on the last
    // keyframe, keeps the selection.
    if (looked && selectedVolumeKeyframeId() == id)
        select(std::nullopt);
}

// Published times are already on the timeline, so they go to seek without mapping. An unknown
// track or id does nothing.
void TimelinePlayer::seekToVolumeKeyframe(TrackID track, Uuid id)
{
    const auto published = m_volumeKeyframesPerTrack.find(track);
    if (published == m_volumeKeyframesPerTrack.end())
        return;
    for (const TimelineVolumeKeyframe& keyframe : published->second)
        if (keyframe.id == id) {
            seek(keyframe.time);
            return;
        }
}

// ---- Tracks ------------------------------------------------------------------------------

void TimelinePlayer::restoreTrackMutes()
{
    // Makes the document the source of the mutes: each track's flag is recomputed from the stored
    // ids, and the other track fields, volume among them, are carried over.
    if (!m_sessionInfo)
        return;
    // A document without toggles has nothing muted or hidden: undoing the
    // first mute goes back to one, and the tracks must follow it.
    static const std::vector<TrackID> none;
    const auto& toggles = m_sessionInfo->editState.trackToggles;
    const std::vector<TrackID>& muted = toggles ? toggles->mutedTrackIds : none;
    TrackList tracks = m_tracks;
    for (TrackState& track : tracks)
        track.isMuted = std::find(muted.begin(), muted.end(), track.id) != muted.end();
    PUBLISH(tracks, tracks);
    // Runs after the publish because the mix reads its mutes from m_tracks.
    applyAudioMix();
}

// Stores the mutes as a complete list rebuilt from the tracks, with this one flipped.
void TimelinePlayer::toggleTrackMute(TrackID track)
{
    // The document's mutes are republished (restoreTrackMutes), which mixes
    // the preview again.
    const bool toggled
        = commitEdit(EditCycle { UndoStep::record, Derived::settings, Refresh::none }, [&](EditState& state) {
              const auto found = std::find_if(
                  m_tracks.begin(), m_tracks.end(), [&](const TrackState& candidate) { return candidate.id == track; });
              if (found == m_tracks.end())
                  return false;
              TrackToggles toggles;
              // With only the mic muted, toggling the camera lists both, and toggling the mic
              // leaves the list empty.
              for (const TrackState& candidate : m_tracks)
                  if (&candidate == &*found ? !candidate.isMuted : candidate.isMuted)
                      toggles.mutedTrackIds.push_back(candidate.id);
              state.trackToggles = std::move(toggles);
              return true;
          });
    if (!toggled || track != TrackID::camera || m_isPlaying)
        return;
    // The camera's mute shows in the picture: two seeks draw the paused frame
    // again and leave the playhead where it was.
    const double t = m_currentTime;
    // A step of 1/600 s, held within the duration, so from 10 s it goes to about 10.0017 s.
    seek(std::min(m_duration, t + 1.0 / 600));
    QPointer<TimelinePlayer> self(this);
    // Queued, so the seek back runs from the event loop after this call has returned. The guarded
    // pointer reads as null if the player is gone by then.
    QMetaObject::invokeMethod(
        this,
        [self, t] {
            if (self)
                self->seek(t);
        },
        Qt::QueuedConnection);
}

// Changes the published tracks and the mix without commitEdit, so it records no undo step here.
// The value is kept unlimited, and it is also the level at which a track's automation starts.
void TimelinePlayer::setTrackVolume(TrackID track, float volume)
{
    if (!FiniteArguments::allFinite(volume))
        return;
    TrackList tracks = m_tracks;
    const auto found = std::find_if(
        tracks.begin(), tracks.end(), [&](const TrackState& candidate) { return candidate.id == track; });
    if (found == tracks.end())
        return;
    found->volume = volume;
    PUBLISH(tracks, std::move(tracks));
    applyAudioMix();
}

// ---- The mix -----------------------------------------------------------------------------

void TimelinePlayer::applyAudioMix()
{
    // An absent mix is passed on too, so the item does not keep an earlier one when there is
    // nothing to mix.
    if (m_playerItem)
        m_playerItem->setAudioMix(makeAudioMix());
    const auto camera = std::find_if(
        m_tracks.begin(), m_tracks.end(), [](const TrackState& track) { return track.id == TrackID::camera; });
    if (camera != m_tracks.end()) {
        // The camera's mute goes to the compositor because makeAudioMix handles only system audio
        // and the mic.
        auto config = m_compositorConfig->lock();
        config->isCameraMuted = camera->isMuted;
    }
}

// Builds one set of parameters for each system audio or mic track in the composition. Without a
// composition, or with no such track in it, there is no mix.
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
        // The optional ids are checked before they are read. A track that matches neither is
        // skipped and gets no parameters.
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
        // Written as a negated comparison so that a NaN volume also counts as silence. Once a
        // track has keyframes, this gain only decides whether it sounds at all: a volume of 0.5
        // does not scale a keyframe at 1.
        const float baseGain = !state || state->isMuted || !(state->volume > 0) ? 0.0f : volumeGain(state->volume);
        const auto entry = m_volumeKeyframesPerTrack.find(kind);
        if (entry == m_volumeKeyframesPerTrack.end() || entry->second.empty()) {
            parameters.setVolume(baseGain, MediaTime::zero());
        } else if (baseGain <= 0) {
            // A muted or silenced track ignores its keyframes.
            parameters.setVolume(0, MediaTime::zero());
        } else {
            // The ramps lie on the played axis, as the export places them, so
            // both change the volume at the same moment after a speed range.
            std::vector<TimelineVolumeKeyframe> keyframes = entry->second;
            // Sorted on a copy, since the published list stays as it is and the ramps below are
            // built from neighbouring pairs.
            std::stable_sort(
                keyframes.begin(), keyframes.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
            for (TimelineVolumeKeyframe& keyframe : keyframes)
                keyframe.time = compositionTime(keyframe.time);
            // Holds the first keyframe's level from the start up to its time, as
            // interpolatedVolume does. With a single keyframe the loop below adds no ramp and this
            // level stays.
            parameters.setVolume(volumeGain(keyframes.front().volume), MediaTime::zero());
            for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) {
                const TimelineVolumeKeyframe& a = keyframes[i];
                const TimelineVolumeKeyframe& b = keyframes[i + 1];
                const float g0 = volumeGain(a.volume);
                const float g1 = volumeGain(b.volume);
                if (!a.outCurve || isLinear(*a.outCurve)) {
                    parameters.setVolumeRamp(g0, g1, MediaTimeRange::fromStartEnd(at600(a.time), at600(b.time)));
                    continue;
                }
                // Approximates the curve by equal time slices. Between 4 s and 8 s each slice
                // lasts 0.25 s, so j = 4 covers 5 s to 5.25 s. A slice ends on the same time and
                // gain at which the next begins, leaving no gap or step.
                for (int j = 0; j < kEasedRamps; ++j) {
                    const double p0 = double(j) / kEasedRamps;
                    const double p1 = double(j + 1) / kEasedRamps;
                    const double t0 = a.time + (b.time - a.time) * p0;
                    const double t1 = a.time + (b.time - a.time) * p1;
                    // The easing runs between gains already converted by volumeGain, the same end
                    // values a straight ramp uses.
                    const float v0 = g0 + (g1 - g0) * float(easedProgress(p0, a.outCurve));
                    const float v1 = g0 + (g1 - g0) * float(easedProgress(p1, a.outCurve));
                    parameters.setVolumeRamp(v0, v1, MediaTimeRange::fromStartEnd(at600(t0), at600(t1)));
                }
            }
        }
        mix.inputParameters.push_back(std::move(parameters));
    }
    // Reached with nothing added when the audio tracks are all of other kinds; no mix is returned
    // then rather than an empty one.
    if (mix.inputParameters.empty())
        return std::nullopt;
    return mix;
}
