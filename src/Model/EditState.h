// Everything the user has changed about one recording, stored as "edits.json"
// beside "session.json". Only `regions` is required; an unset field means "not
// set" and each reader applies its own default. All times are source times.
//
// The model clamps, sorts and validates nothing. The kept `regions`, in list
// order, define the timeline: region i starts on the timeline at the summed
// length of the regions before it. A source time lies in a region when
// sourceStart <= t < sourceEnd (end exclusive); the first region in list order
// that holds it wins. Every mapping and converter here is a pure function of
// the regions (and, for camera keyframes, of the overrides): any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Model/Annotation.h"
#include "Model/CameraPiPEvent.h"
#include "Model/CameraStyling.h"
#include "Model/CodablePoint.h"
#include "Model/ExpandedLanes.h"
#include "Model/KeystrokeEvent.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenStyling.h"
#include "Model/SharedList.h"
#include "Model/SpeedRange.h"
#include "Model/Subtitle.h"
#include "Model/TimeRegion.h"
#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineKeystrokeEvent.h"
#include "Model/TimelineSpeedRange.h"
#include "Model/TimelineSubtitle.h"
#include "Model/TimelineVolumeKeyframe.h"
#include "Model/TimelineZoomRange.h"
#include "Model/TrackID.h"
#include "Model/TrackToggles.h"
#include "Model/VolumeKeyframe.h"
#include "Model/ZoomRange.h"

struct EditState {
    std::optional<std::string> title;
    std::vector<TimeRegion> regions;
    std::optional<TrackToggles> trackToggles;
    // Unset: use the recorded bubble positions; empty: no keyframes at all.
    std::optional<std::vector<CameraPiPEvent>> cameraPiPOverrides;
    std::optional<std::vector<ZoomRange>> zoomRanges;
    std::optional<std::vector<SpeedRange>> speedRanges;
    std::optional<ExpandedLanes> expandedLanes;
    std::optional<std::map<TrackID, std::vector<VolumeKeyframe>>> volumeKeyframes;
    std::optional<std::vector<Annotation>> annotations;
    std::optional<std::vector<Subtitle>> subtitles;
    std::optional<std::vector<KeystrokeEvent>> keystrokeEvents;
    std::optional<bool> keystrokeSoundsEnabled;
    std::optional<bool> keystrokeOverlayEnabled;
    std::optional<float> keystrokeVolume;
    std::optional<float> keystrokeVelocitySensitivity;
    std::optional<CodablePoint> keystrokeOverlayPosition;
    std::optional<double> keystrokeOverlayScale;
    std::optional<std::int64_t> soundPackId;
    std::optional<std::int64_t> clickSoundPackId;
    std::optional<std::int64_t> clickIndicatorStyle;
    std::optional<KeystrokeOverlayStyling> keystrokeOverlayStyling;
    std::optional<ScreenStyling> screenStyling;
    std::optional<CameraStyling> cameraStyling;
    std::optional<double> playbackSpeed;
    std::optional<bool> preservePitch;
    std::optional<double> zoomParallaxAmount;
    // Legacy document-wide pan duration; see migrateZoomPanDuration().
    std::optional<double> zoomPanDuration;

    friend bool operator==(const EditState&, const EditState&) = default;

    // One kept region (fresh id) from 0 to `sourceDuration`; nothing else set.
    static EditState defaultState(double sourceDuration);

    // Gives every zoom range without its own pan duration the legacy
    // document-wide one, then unsets it (an unset range list becomes empty).
    // Returns whether the document changed (the caller then saves it).
    bool migrateZoomPanDuration();

    // ---- Source time <-> timeline time -------------------------------------
    // Sum of the region lengths (reversed regions count negative).
    double totalKeptDuration() const;
    // The point mapping: none unless a region holds the time.
    std::optional<double> timelineTimeForSourceTime(double sourceTime) const;
    // As the point mapping, but a time before the first region maps to a
    // negative timeline time and one at or after the end of the last region
    // past the total; a time inside a cut between regions still has none.
    std::optional<double> timelineTimeExtrapolatedForSourceTime(double sourceTime) const;
    // The end of a range (ends are exclusive): as the point mapping, and the
    // end of a kept region maps to that region's end on the timeline.
    std::optional<double> timelineTimeForSourceEnd(double sourceTime) const;
    // None at or past the total kept duration; a boundary between two regions
    // maps to the start of the later one; a negative time extends the first.
    std::optional<double> sourceTimeForTimelineTime(double timelineTime) const;
    // As above, extended before the first region and after the last one.
    std::optional<double> sourceTimeExtrapolatedForTimelineTime(double timelineTime) const;
    // The values of a whole-source waveform (spread evenly over
    // `sourceDuration`) that lie in the kept regions, in region order; none
    // when nothing is kept or the input is unusable.
    std::optional<std::vector<float>> trimmedWaveform(const std::vector<float>& waveform, double sourceDuration) const;

    // ---- Converters: stored lists (source time) -> editing lists (timeline
    // time). Input order is kept; items that do not map are left out.
    std::vector<TimelineZoomRange> timelineZoomRanges(const std::vector<ZoomRange>& ranges) const;
    std::vector<TimelineSpeedRange> timelineSpeedRanges(const std::vector<SpeedRange>& ranges) const;
    std::vector<TimelineVolumeKeyframe> timelineVolumeKeyframes(const std::vector<VolumeKeyframe>& keyframes) const;
    std::vector<TimelineKeystrokeEvent> timelineKeystrokeEvents(const std::vector<KeystrokeEvent>& events) const;
    std::vector<TimelineCursorEvent> timelineCursorEvents(const std::vector<TimelineCursorEvent>& sourceEvents) const;
    // The same as a shared list: the recorded one itself where every event
    // stays at its time (a recording not cut at its start), so that a long
    // recording's is not copied.
    SharedList<TimelineCursorEvent> sharedTimelineCursorEvents(
        const SharedList<TimelineCursorEvent>& sourceEvents) const;
    std::vector<TimelineCameraPiPEvent> timelineCameraPiPEvents(
        const std::vector<TimelineCameraPiPEvent>& sourceEvents) const;
    // Annotations map both ends with the extrapolating mapping (no clipping).
    std::vector<TimelineAnnotation> timelineAnnotations(const std::vector<Annotation>& annotations) const;
    // Subtitles (and each word) are clipped to the region that holds their start.
    std::vector<TimelineSubtitle> timelineSubtitles(const std::vector<Subtitle>& subtitles) const;

    // Which source-time camera keyframes apply: the recorded ones when there
    // are no overrides, otherwise one per override. An override within 0.01 s
    // of a keyframe in `existing` keeps that keyframe's id, each existing id
    // going to at most one override; the others get fresh ids.
    std::vector<TimelineCameraPiPEvent> resolvedCameraPiPEvents(
        const std::vector<TimelineCameraPiPEvent>& recorded, const std::vector<TimelineCameraPiPEvent>& existing) const;

private:
    // The first region holding `sourceTime`, with the timeline offset of its start.
    const TimeRegion* regionHolding(double sourceTime, double* offset) const;
};
