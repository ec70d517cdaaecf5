// Source time <-> timeline time through the kept regions, and the converters
// from stored lists to editing lists.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Model/EditState.h"
#include "Model/LargeList.h"
#include "Model/TimelineCursorEvents.h"

// Walks the regions in list order and adds up their lengths, so `offset` receives the timeline
// time at which the found region begins. With regions 0-10 and 20-30, source time 25 finds the
// second one with offset 10. A time no region holds gives null and leaves `offset` unwritten.
// `offset` may be null when only the region is wanted.
const TimeRegion* EditState::regionHolding(double sourceTime, double* offset) const
{
    double start = 0;
    for (const TimeRegion& region : regions) {
        // Half-open: a bound shared by two adjoining regions belongs to the later one alone. With
        // 0-5 and 5-9, time 5 is held by the second.
        if (region.sourceStart <= sourceTime && sourceTime < region.sourceEnd) {
            if (offset)
                *offset = start;
            return &region;
        }
        start += region.sourceEnd - region.sourceStart;
    }
    return nullptr;
}

// The length of the timeline, before any speed ranges; 0 without regions. Regions 0-10 and 20-30
// give 20.
double EditState::totalKeptDuration() const
{
    double total = 0;
    for (const TimeRegion& region : regions)
        total += region.sourceEnd - region.sourceStart;
    return total;
}

// With regions 0-10 and 20-30, source time 25 becomes 10 + (25 - 20) = 15. Times 10 to just under
// 20 lie in the cut and 30 is past the last region, so these give nothing.
std::optional<double> EditState::timelineTimeForSourceTime(double sourceTime) const
{
    double offset = 0;
    if (const TimeRegion* region = regionHolding(sourceTime, &offset))
        return offset + (sourceTime - region->sourceStart);
    return std::nullopt;
}

// For the exclusive end of a range. Such an end may sit exactly on a region's end, which the
// half-open mapping assigns to no region. With regions 0-10 and 20-30, an end of 10 gives 10 and
// an end of 30 gives 20, while 15 still gives nothing.
std::optional<double> EditState::timelineTimeForSourceEnd(double sourceTime) const
{
    if (const auto mapped = timelineTimeForSourceTime(sourceTime))
        return mapped;
    double end = 0;
    for (const TimeRegion& region : regions) {
        end += region.sourceEnd - region.sourceStart;
        // Compared exactly: only an end taken over from the region bound itself matches. Empty
        // regions are passed over, as they hold no time a range could end in.
        if (region.sourceEnd == sourceTime && region.sourceStart < region.sourceEnd)
            return end;
    }
    return std::nullopt;
}

std::optional<double> EditState::timelineTimeExtrapolatedForSourceTime(double sourceTime) const
{
    if (regions.empty())
        return std::nullopt;
    if (const auto mapped = timelineTimeForSourceTime(sourceTime))
        return mapped;
    // Front and back serve as the earliest and latest kept times, which relies on the regions
    // being in source order.
    const TimeRegion& first = regions.front();
    const TimeRegion& last = regions.back();
    // Continues before the timeline's start with negative times: if the first region starts at 4,
    // source time 1 gives -3.
    if (sourceTime < first.sourceStart)
        return sourceTime - first.sourceStart;
    // Continues past the end at the same rate: with regions 0-10 and 20-30, source time 33 gives
    // 20 + 3 = 23. The last end itself, 30, also comes through here and gives 20.
    if (last.sourceEnd <= sourceTime)
        return totalKeptDuration() + (sourceTime - last.sourceEnd);
    return std::nullopt; // inside a cut
}

std::optional<double> EditState::sourceTimeForTimelineTime(double timelineTime) const
{
    double offset = 0;
    for (const TimeRegion& region : regions) {
        const double length = region.sourceEnd - region.sourceStart;
        // Takes the first region that ends after the time, so a time on a joint maps to the start
        // of the later region. With regions 0-10 and 20-30, timeline time 10 gives 20, not 10.
        // From 20 on, the timeline's length, no region matches.
        if (timelineTime < offset + length)
            return region.sourceStart + (timelineTime - offset);
        offset += length;
    }
    return std::nullopt;
}

std::optional<double> EditState::sourceTimeExtrapolatedForTimelineTime(double timelineTime) const
{
    if (const auto mapped = sourceTimeForTimelineTime(timelineTime))
        return mapped;
    if (regions.empty())
        return std::nullopt;
    if (timelineTime < 0)
        return regions.front().sourceStart + timelineTime;
    // At or past the timeline's end: with regions 0-10 and 20-30, timeline time 20 gives 30 and 23
    // gives 33.
    return regions.back().sourceEnd + (timelineTime - totalKeptDuration());
}

// Treats the samples as spread evenly over `sourceDuration` and joins the stretches of the kept
// regions in list order. With 100 samples over 10 s, a region 2-4 contributes samples 20 to 39.
// Gives nothing instead of an empty list when no sample is kept.
std::optional<std::vector<float>> EditState::trimmedWaveform(
    const std::vector<float>& waveform, double sourceDuration) const
{
    // Written as a negation so that a NaN duration is turned away together with zero and negative
    // ones.
    if (waveform.empty() || !(sourceDuration > 0) || regions.empty())
        return std::nullopt;
    const auto n = static_cast<std::int64_t>(waveform.size());
    // Stored bounds are finite, but a region far outside the recording could
    // still overflow an index: such an index is clamped to the ends.
    const auto index = [&](double seconds) -> std::int64_t {
        const double position = seconds / sourceDuration * static_cast<double>(n);
        if (std::isnan(position))
            return 0;
        // Converting a double outside the range of int64 is undefined behaviour. The limit 9.2e18
        // lies just below 2^63, about 9.22e18, so whatever passes both checks can be converted.
        if (position <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        if (position >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(position); // toward zero
    };
    std::vector<float> result;
    for (const TimeRegion& region : regions) {
        const std::int64_t i0 = index(region.sourceStart);
        const std::int64_t i1 = index(region.sourceEnd);
        const std::int64_t lo = i0 < 0 ? 0 : std::min(i0, n);
        const std::int64_t hi = std::min(i1, n);
        // Skips a region wholly before or after the samples, and one too short to reach the next
        // sample: at 100 samples over 10 s, 2.01-2.05 gives index 20 for both ends. The insert
        // below needs lo < hi within 0 to n.
        if (i1 < 0 || lo >= hi)
            continue;
        result.insert(result.end(), waveform.begin() + lo, waveform.begin() + hi);
    }
    if (result.empty())
        return std::nullopt;
    return result;
}

// Maps start and end separately and drops a range when either lies in a cut. With regions 0-10 and
// 20-30, a range 8-22 spans the cut and becomes 8-12, while 8-15 is dropped. Unset fade and pan
// durations get their defaults here.
std::vector<TimelineZoomRange> EditState::timelineZoomRanges(const std::vector<ZoomRange>& ranges) const
{
    std::vector<TimelineZoomRange> result;
    if (regions.empty())
        return result;
    result.reserve(ranges.size());
    for (const ZoomRange& range : ranges) {
        const auto start = timelineTimeForSourceTime(range.sourceStart);
        const auto end = timelineTimeForSourceEnd(range.sourceEnd);
        if (!start || !end)
            continue;
        result.push_back(TimelineZoomRange { range.id, *start, *end, range.scale, range.enabled, range.fadeInCurve,
            range.fadeOutCurve, range.fadeInDuration.value_or(0.5), range.fadeOutDuration.value_or(0.5),
            range.panDuration.value_or(0.25), range.targetOffset });
    }
    return result;
}

// Follows the same rule as the zoom ranges. The rate is only carried along; it does not shorten
// the mapped times.
std::vector<TimelineSpeedRange> EditState::timelineSpeedRanges(const std::vector<SpeedRange>& ranges) const
{
    std::vector<TimelineSpeedRange> result;
    if (regions.empty())
        return result;
    result.reserve(ranges.size());
    for (const SpeedRange& range : ranges) {
        const auto start = timelineTimeForSourceTime(range.sourceStart);
        const auto end = timelineTimeForSourceEnd(range.sourceEnd);
        if (!start || !end)
            continue;
        result.push_back(TimelineSpeedRange { range.id, *start, *end, range.speed, range.enabled });
    }
    return result;
}

std::vector<TimelineVolumeKeyframe> EditState::timelineVolumeKeyframes(
    const std::vector<VolumeKeyframe>& keyframes) const
{
    std::vector<TimelineVolumeKeyframe> result;
    if (regions.empty())
        return result;
    result.reserve(keyframes.size());
    // A keyframe is a single moment, so the half-open mapping applies: one in a cut, or exactly at
    // the end of the last region, is left out.
    for (const VolumeKeyframe& keyframe : keyframes)
        if (const auto time = timelineTimeForSourceTime(keyframe.t))
            result.push_back(TimelineVolumeKeyframe { keyframe.id, *time, keyframe.volume, keyframe.outCurve });
    return result;
}

std::vector<TimelineKeystrokeEvent> EditState::timelineKeystrokeEvents(const std::vector<KeystrokeEvent>& events) const
{
    std::vector<TimelineKeystrokeEvent> result;
    if (regions.empty())
        return result;
    result.reserve(events.size());
    for (const KeystrokeEvent& event : events)
        if (const auto time = timelineTimeForSourceTime(event.sourceTime))
            result.push_back(TimelineKeystrokeEvent { event.id, *time, event.keyCode, event.keyType,
                event.displayString, event.modifiers, event.velocity, event.enabled });
    return result;
}

namespace {
// The events a kept region holds, each with its `time` moved from the source
// onto the timeline.
template <class Event>
std::vector<Event> eventsOnTimeline(const EditState& state, const std::vector<Event>& sourceEvents)
{
    std::vector<Event> result;
    if (state.regions.empty())
        return result;
    reserveLargeList(result, sourceEvents.size());
    for (const Event& event : sourceEvents) {
        if (const auto time = state.timelineTimeForSourceTime(event.time)) {
            // Copies the whole record, id included, and then replaces the time alone. The order of
            // the source list is kept.
            result.push_back(event);
            result.back().time = *time;
        }
    }
    return result;
}
} // namespace

std::vector<TimelineCursorEvent> EditState::timelineCursorEvents(
    const std::vector<TimelineCursorEvent>& sourceEvents) const
{
    return eventsOnTimeline(*this, sourceEvents);
}

// Hands back the very list it was given when no event would move or drop out, which saves copying
// a long recording's events and lets sharesStorageWith recognise the result. An empty list also
// comes back as it is.
SharedList<TimelineCursorEvent> EditState::sharedTimelineCursorEvents(
    const SharedList<TimelineCursorEvent>& sourceEvents) const
{
    const bool unmoved = std::all_of(sourceEvents.begin(), sourceEvents.end(), [&](const TimelineCursorEvent& event) {
        const std::optional<double> time = timelineTimeForSourceTime(event.time);
        // Exact equality is intended. A single region starting at 0 returns each time unchanged,
        // whereas an event in a cut has no time and forces a new list.
        return time && *time == event.time;
    });
    if (unmoved)
        return sourceEvents;
    return timelineCursorEvents(sourceEvents);
}

std::vector<TimelineCameraPiPEvent> EditState::timelineCameraPiPEvents(
    const std::vector<TimelineCameraPiPEvent>& sourceEvents) const
{
    return eventsOnTimeline(*this, sourceEvents);
}

std::vector<TimelineAnnotation> EditState::timelineAnnotations(const std::vector<Annotation>& annotations) const
{
    std::vector<TimelineAnnotation> result;
    if (regions.empty())
        return result;
    result.reserve(annotations.size());
    for (const Annotation& a : annotations) {
        // Uses the extrapolating mapping, so an annotation reaching beyond the first or last
        // region stays. With a single region 4-10, an annotation 2-6 becomes -2 to 2. One that
        // starts or ends inside a cut between regions is dropped.
        const auto start = timelineTimeExtrapolatedForSourceTime(a.sourceStart);
        const auto end = timelineTimeExtrapolatedForSourceTime(a.sourceEnd);
        if (!start || !end)
            continue;
        TimelineAnnotation item;
        item.id = a.id;
        item.shape = a.shape;
        item.start = *start;
        item.end = *end;
        item.strokeWidth = a.strokeWidth.value_or(10);
        item.color = a.color.value_or(AnnotationColor { 1.0, 0.6, 0.0, 1.0 });
        item.text = a.text;
        item.fontSize = a.fontSize.value_or(48);
        item.fontFamily = a.fontFamily.value_or(std::string());
        item.backgroundColor = a.backgroundColor;
        item.textAlignment = a.textAlignment.value_or(AnnotationTextAlignment::center);
        item.verticalAlignment = a.verticalAlignment.value_or(AnnotationVerticalAlignment::middle);
        item.textCornerRadius = a.textCornerRadius.value_or(0);
        item.blurFill = a.blurFill.value_or(false);
        result.push_back(std::move(item));
    }
    return result;
}

std::vector<TimelineSubtitle> EditState::timelineSubtitles(const std::vector<Subtitle>& subtitles) const
{
    std::vector<TimelineSubtitle> result;
    if (regions.empty())
        return result;
    // Start on the timeline and length clipped to the region holding the start.
    const auto clipped = [this](double sourceStart, double sourceEnd) -> std::optional<std::pair<double, double>> {
        // Unlike a zoom range, a subtitle does not run on across a cut. With regions 0-10 and
        // 20-30, a subtitle 8-22 becomes 8-10, and one starting at 15 is dropped even if it ends
        // in a kept region.
        double offset = 0;
        const TimeRegion* region = regionHolding(sourceStart, &offset);
        if (!region)
            return std::nullopt;
        const double start = offset + (sourceStart - region->sourceStart);
        // The lower limit of 0 keeps a stored end that precedes the start from giving a negative
        // length; the result is then an empty span at the start.
        const double end = start + std::max(0.0, std::min(region->sourceEnd, sourceEnd) - sourceStart);
        return std::pair { start, end };
    };
    result.reserve(subtitles.size());
    for (const Subtitle& s : subtitles) {
        const auto span = clipped(s.sourceStart, s.sourceEnd);
        if (!span)
            continue;
        TimelineSubtitle item;
        item.id = s.id;
        item.start = span->first;
        item.end = span->second;
        item.text = s.text;
        // Words are clipped one by one and those starting in a cut fall away. If none is left the
        // list is set but empty, which differs from unset, meaning no word timing.
        if (s.words) {
            std::vector<TimelineSubtitleWord> words;
            words.reserve(s.words->size());
            for (const SubtitleWord& word : *s.words)
                if (const auto wordSpan = clipped(word.sourceStart, word.sourceEnd))
                    words.push_back(TimelineSubtitleWord { word.text, wordSpan->first, wordSpan->second });
            item.words = std::move(words);
        }
        item.fontSize = s.fontSize.value_or(72);
        item.fontFamily = s.fontFamily.value_or(std::string());
        item.textColor = s.textColor.value_or(AnnotationColor { 1, 1, 1, 1 });
        item.backgroundColor = s.backgroundColor.value_or(AnnotationColor { 0, 0, 0, 0.6 });
        item.position = s.position.value_or(SubtitlePosition::bottomCenter);
        // A stored height wins over the position. Otherwise it follows from `item.position`, which
        // must already have its default: with neither stored, bottomCenter gives 1.0.
        if (s.verticalPosition) {
            item.verticalPosition = *s.verticalPosition;
        } else {
            switch (item.position) {
            case SubtitlePosition::bottomCenter:
                item.verticalPosition = 1.0;
                break;
            case SubtitlePosition::topCenter:
                item.verticalPosition = 0.0;
                break;
            case SubtitlePosition::center:
                item.verticalPosition = 0.5;
                break;
            }
        }
        item.highlightEnabled = s.highlightEnabled.value_or(false);
        item.highlightColor = s.highlightColor.value_or(AnnotationColor { 1, 1, 1, 1 });
        result.push_back(std::move(item));
    }
    return result;
}

std::vector<TimelineCameraPiPEvent> EditState::resolvedCameraPiPEvents(
    const std::vector<TimelineCameraPiPEvent>& recorded, const std::vector<TimelineCameraPiPEvent>& existing) const
{
    // Only an unset override list falls back to the recorded events. One that is set but empty
    // gives an empty result.
    if (!cameraPiPOverrides)
        return recorded;
    std::vector<TimelineCameraPiPEvent> result;
    result.reserve(cameraPiPOverrides->size());
    // An existing id goes to the first override near it and to no other, so
    // two keyframes never share an id (selection and edits address by id).
    std::vector<bool> taken(existing.size(), false);
    for (const CameraPiPEvent& override : *cameraPiPOverrides) {
        Uuid id;
        bool found = false;
        for (std::size_t i = 0; i < existing.size(); ++i) {
            // Takes the first free match in list order, not the nearest. With existing times 1.000
            // and 1.005, overrides at 1.002 and 1.004 get the first and the second id. Keeping ids
            // lets a selection survive a rebuild of the list.
            if (!taken[i] && std::fabs(existing[i].time - override.t) < 0.01) {
                id = existing[i].id;
                taken[i] = true;
                found = true;
                break;
            }
        }
        result.push_back(TimelineCameraPiPEvent {
            found ? id : Uuid::random(), override.t, override.x, override.y, override.outCurve });
    }
    return result;
}

// Keeps the bounds without the region ids, since the mapping depends on the bounds alone.
TimelineCursorEvents::Spans TimelineCursorEvents::spansOf(const std::vector<TimeRegion>& regions)
{
    Spans spans;
    spans.reserve(regions.size());
    for (const TimeRegion& region : regions)
        spans.emplace_back(region.sourceStart, region.sourceEnd);
    return spans;
}

TimelineCursorEvents TimelineCursorEvents::derive(SharedList<TimelineCursorEvent> recorded, Spans spans)
{
    // A scratch state with nothing but regions, made to reuse the mapping above; the ids stay
    // default-made because the mapping does not read them.
    EditState cut;
    cut.regions.reserve(spans.size());
    for (const auto& [start, end] : spans)
        cut.regions.push_back(TimeRegion { Uuid(), start, end });
    // Both functions refer to `recorded` and `cut` on this stack frame, so they must not be kept
    // beyond this call, and `recorded` may be moved only afterwards.
    CursorEventLists drawn = CursorEventLists::ofMapped(
        recorded, [&](double time) { return cut.timelineTimeForSourceTime(time); },
        [&] { return cut.sharedTimelineCursorEvents(recorded); });
    // Taken before `drawn` is moved below; this copies a pointer, not the events.
    SharedList<TimelineCursorEvent> events = drawn.events;
    return { std::move(recorded), std::move(spans), std::move(events), std::move(drawn) };
}

bool TimelineCursorEvents::standsFor(
    const SharedList<TimelineCursorEvent>& recordedList, const std::vector<TimeRegion>& regions) const
{
    // Asks for the same list storage, not for equal items, which avoids comparing a long list. An
    // equal list stored elsewhere thus counts as different.
    if (!recorded.sharesStorageWith(recordedList) || spans.size() != regions.size())
        return false;
    // Bounds are compared exactly and in order, so the smallest trim or a reordering makes the
    // derived lists out of date.
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (spans[i].first != regions[i].sourceStart || spans[i].second != regions[i].sourceEnd)
            return false;
    return true;
}
