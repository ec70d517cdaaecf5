// The texts the item editors and the speed page share: durations, time spans,
// keyframe times, volume levels in decibels, speed preset chips and the item
// counts of a track. Pure functions; no widget needed.
#pragma once

#include <array>
#include <map>
#include <vector>

#include <QString>

#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineVolumeKeyframe.h"
#include "Model/TimelineZoomRange.h"
#include "Model/TrackID.h"

namespace InspectorFormat {

// The preset speeds of the speed page and the speed range editor, in order.
inline constexpr std::array<double, 4> kSpeedPresets { 0.5, 1.0, 1.5, 2.0 };

// The length of a timed item, end minus start, as "%.1fs": 2.0...4.5 reads "2.5s".
QString durationText(double start, double end);
// "%.1f – %.1fs" (an en dash between spaces; only the end carries the unit).
QString timeSpanText(double start, double end);
// Minutes, seconds and tenths, "%d:%02d.%d", truncated, never rounded:
// 75.46 reads "1:15.4", 600 reads "10:00.0". Minutes are not limited to two
// digits. A time that is not a finite number reads as 0.
QString keyframeTimeString(double seconds);
// A volume level as decibels: "-inf" at or below 0 (and for a level that is
// not a number), "0 dB" within 0.1 dB of 0, else "%+.0f dB" ("+0 dB" at
// 1.006, "-15 dB" at 0.5).
QString volumeDecibelString(float level);
// The label of a speed preset chip: "1×" (U+00D7) for exactly 1, else "%gx".
QString speedPresetChipText(double preset);
// A preset is selected while the speed lies strictly within 0.01 of it.
bool isSpeedPresetSelected(double speed, double preset);

// What the footer counts for the track holding the selected item: zoom ranges
// for the screen track (speed ranges included, which live there too), camera
// keyframes for the camera, that track's volume keyframes for an audio track.
// The count, the track's noun, and "s" unless the count is exactly 1.
QString trackItemCountString(TrackID track, const std::vector<TimelineZoomRange>& zoomRanges,
    const std::vector<TimelineCameraPiPEvent>& cameraPiPKeyframes,
    const std::map<TrackID, std::vector<TimelineVolumeKeyframe>>& volumeKeyframesPerTrack);

// The first item of `items` whose id is `id` (an editor edits the first of
// duplicates), or null.
template <typename Item, typename Id> const Item* firstWithId(const std::vector<Item>& items, const Id& id)
{
    for (const Item& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// The first keyframe with `id` on `track`'s lane; null when the track has no
// lane or the id is not on it (also when it is on another track).
inline const TimelineVolumeKeyframe* volumeKeyframe(
    const std::map<TrackID, std::vector<TimelineVolumeKeyframe>>& lanes, TrackID track, const Uuid& id)
{
    const auto lane = lanes.find(track);
    return lane == lanes.end() ? nullptr : firstWithId(lane->second, id);
}

} // namespace InspectorFormat
