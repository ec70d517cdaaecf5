// Zoom ranges: the edits of the zoom lane and the inspector, their writer and
// their copy in the compositor config, the ranges made from the recorded clicks
// when a session first opens, and the expanded lanes.
#include <algorithm>

#include "Compositor/ClickEffects.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {
// Scale given both to ranges made from clicks and to one added by hand.
constexpr double kAutoZoomScale = 1.5;
constexpr double kMinimumScale = 1.0;
constexpr double kMaximumScale = 3.0;
// The all-ranges durations: their limits and the defaults an unset value means.
constexpr double kFadeMinimum = 0.1, kFadeMaximum = 2.0, kFadeDefault = 0.5;
constexpr double kPanMinimum = 0.05, kPanMaximum = 1.0, kPanDefault = 0.25;

// An empty list gives false, so a session without ranges counts as having zoom switched off.
bool anyEnabled(const std::vector<TimelineZoomRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [](const TimelineZoomRange& range) { return range.enabled; });
}
} // namespace

// ---- The writer and the compositor's copy ---------------------------------------------

void TimelinePlayer::syncZoomRangesToCompositor()
{
    // One flag feeds both the config's applyZoom and m_zoomToCursor, so the two agree after a
    // sync. A single enabled range is enough to turn it on.
    const bool enabled = anyEnabled(m_zoomRanges);
    // The config keeps its lists on the composition's own (played) time axis.
    std::vector<TimelineZoomRange> ranges = m_zoomRanges;
    // The times are converted on a copy, because m_zoomRanges must keep its own axis for the
    // lanes; converting it in place would shift the ranges again at the next sync.
    for (TimelineZoomRange& range : ranges) {
        range.start = compositionTime(range.start);
        range.end = compositionTime(range.end);
    }
    {
        // The list and its switch change under one lock, so whoever takes the same lock sees them
        // as a pair. The conversion above is done beforehand and the block ends the lock early,
        // which keeps it short.
        auto config = m_compositorConfig->lock();
        config->setZoomRanges(std::move(ranges));
        config->applyZoom = enabled;
    }
    m_zoomToCursor = enabled;
}

// ---- Edits ----------------------------------------------------------------------------------

namespace {
constexpr auto kZoomEdit = TimelinePlayer::Derived::zoomRanges;
} // namespace

// Returns the new range's id, or nothing when an argument is not finite or no span could be
// fitted. The id is drawn before the edit so that the caller gets the same one that was stored.
std::optional<Uuid> TimelinePlayer::addZoomRange(double start, double length)
{
    if (!FiniteArguments::allFinite(start, length))
        return std::nullopt;
    const Uuid id = Uuid::random();
    const bool added = editList(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, &EditState::zoomRanges,
        [&](std::vector<ZoomRange>& ranges) {
            // The range is stored in source times, fitted by the current edit state; returning
            // false here refuses the edit before the list is touched.
            const auto span = fittedSourceSpan(m_sessionInfo->editState, start, length);
            if (!span)
                return false;
            ZoomRange range;
            range.id = id;
            range.sourceStart = span->first;
            range.sourceEnd = span->second;
            range.scale = kAutoZoomScale;
            ranges.push_back(range);
            // The list is kept in order of source start. Adding, moving and resizing each sort
            // again, since each can change that order.
            sortBySourceStart(ranges);
            return true;
        });
    return added ? std::optional<Uuid>(id) : std::nullopt;
}

void TimelinePlayer::deleteZoomRange(Uuid id)
{
    editList(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, &EditState::zoomRanges,
        [&](std::vector<ZoomRange>& ranges) {
            std::erase_if(ranges, [&](const ZoomRange& range) { return range.id == id; });
            return true; // saved also when nothing was removed
        });
    // Without this the selection would go on naming a range that has been deleted.
    if (selectedZoomRangeId() == id)
        select(std::nullopt);
}

void TimelinePlayer::moveZoomRange(Uuid id, double start)
{
    if (!FiniteArguments::allFinite(start))
        return;
    editItem(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, &EditState::zoomRanges, id,
        [&](ZoomRange& range, std::vector<ZoomRange>& ranges) {
            // A refused move skips the sort and returns false; otherwise the comma expression
            // sorts and yields true. The sort has to come last, because it can put another element
            // where `range` refers.
            return moveSpan(m_sessionInfo->editState, range, start) && (sortBySourceStart(ranges), true);
        });
}

// Either end may be left out, in which case only the other is requested. The minimum length is
// handed to resizeSpan, and a refusal leaves the list unsorted and reports no change.
void TimelinePlayer::resizeZoomRange(Uuid id, std::optional<double> start, std::optional<double> end)
{
    if (!FiniteArguments::allFinite(start, end))
        return;
    editItem(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, &EditState::zoomRanges, id,
        [&](ZoomRange& range, std::vector<ZoomRange>& ranges) {
            return resizeSpan(m_sessionInfo->editState, range, start, end, minimumZoomRangeLength)
                && (sortBySourceStart(ranges), true);
        });
}

// The shared path of the single-range setters below. It reports a change even when the new value
// equals the old one, unlike the all-ranges edits. It does not sort, so `change` must leave the
// range's start alone.
void TimelinePlayer::editZoomRange(const Uuid& id, const std::function<void(ZoomRange&)>& change)
{
    editItem(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, &EditState::zoomRanges, id,
        [&](ZoomRange& range, std::vector<ZoomRange>&) {
            change(range);
            return true;
        });
}

void TimelinePlayer::setZoomRangeScale(Uuid id, double scale)
{
    if (!FiniteArguments::allFinite(scale))
        return;
    // A scale of 4.2 is stored as 3.0 and 0.4 as 1.0. The finite check has to come first, because
    // std::clamp hands a NaN straight back.
    editZoomRange(id, [&](ZoomRange& range) { range.scale = std::clamp(scale, kMinimumScale, kMaximumScale); });
}

void TimelinePlayer::toggleZoomRangeEnabled(Uuid id)
{
    editZoomRange(id, [](ZoomRange& range) { range.enabled = !range.enabled; });
}

void TimelinePlayer::setZoomRangeTargetOffset(Uuid id, std::optional<Point> offset)
{
    if (!FiniteArguments::allFinite(offset))
        return;
    // Each coordinate is limited by itself: (1.3, -0.2) becomes (1, 0). An empty offset skips this
    // and clears the stored one.
    if (offset)
        offset = Point { std::clamp(offset->x, 0.0, 1.0), std::clamp(offset->y, 0.0, 1.0) };
    editZoomRange(id, [&](ZoomRange& range) { range.targetOffset = offset; });
}

void TimelinePlayer::setZoomRangeFadeInCurve(Uuid id, std::optional<EasingCurve> curve)
{
    if (!FiniteArguments::allFinite(curve))
        return;
    // An empty curve is stored as such and so removes the range's own curve.
    editZoomRange(id, [&](ZoomRange& range) { range.fadeInCurve = curve; });
}

void TimelinePlayer::setZoomRangeFadeOutCurve(Uuid id, std::optional<EasingCurve> curve)
{
    if (!FiniteArguments::allFinite(curve))
        return;
    editZoomRange(id, [&](ZoomRange& range) { range.fadeOutCurve = curve; });
}

// The single-range durations are stored as given (the inspector limits them).
void TimelinePlayer::setZoomRangeFadeInDuration(Uuid id, double seconds)
{
    if (!FiniteArguments::allFinite(seconds))
        return;
    editZoomRange(id, [&](ZoomRange& range) { range.fadeInDuration = seconds; });
}

void TimelinePlayer::setZoomRangeFadeOutDuration(Uuid id, double seconds)
{
    if (!FiniteArguments::allFinite(seconds))
        return;
    editZoomRange(id, [&](ZoomRange& range) { range.fadeOutDuration = seconds; });
}

void TimelinePlayer::setZoomRangePanDuration(Uuid id, double seconds)
{
    if (!FiniteArguments::allFinite(seconds))
        return;
    editZoomRange(id, [&](ZoomRange& range) { range.panDuration = seconds; });
}

// ---- All ranges at once: no undo step when nothing would change ------------------------

void TimelinePlayer::editAllZoomRanges(const std::function<bool(ZoomRange&)>& change)
{
    if (!m_sessionInfo)
        return;
    // The changes are made on a copy, so the session is untouched until commitEdit. A list that
    // was never set counts as empty, and an empty list ends below without a commit.
    std::vector<ZoomRange> ranges = m_sessionInfo->editState.zoomRanges.value_or(std::vector<ZoomRange> {});
    bool changed = false;
    // `change` is called before `changed` is looked at. The other way round, the short circuit
    // would skip every range after the first one that changed.
    for (ZoomRange& range : ranges)
        changed = change(range) || changed;
    if (!changed)
        return;
    commitEdit(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, [&](EditState& state) {
        state.zoomRanges = std::move(ranges);
        return true;
    });
}

namespace {
// Sets an optional duration to `value`; a range without one counts as
// holding `fallback`. True when the stored value changed.
bool setDuration(std::optional<double>& stored, double value, double fallback)
{
    // With a fallback of 0.5, setting 0.5 on an unset duration changes nothing and leaves it
    // unset, while 0.8 is stored. A stored 0.8 set to 0.5 becomes an explicit 0.5, not unset.
    if (stored ? *stored == value : value == fallback)
        return false;
    stored = value;
    return true;
}
} // namespace

void TimelinePlayer::setAllZoomRangesEnabled(bool enabled)
{
    // std::exchange stores the new flag and returns the old one, so the comparison tells whether
    // this range changed.
    editAllZoomRanges([&](ZoomRange& range) { return std::exchange(range.enabled, enabled) != enabled; });
}

void TimelinePlayer::setAllZoomRangeScales(double scale)
{
    if (!FiniteArguments::allFinite(scale))
        return;
    const double value = std::clamp(scale, kMinimumScale, kMaximumScale);
    // Within 0.001 of the value counts as unchanged, but once one range
    // changes, every range takes the value.
    if (!m_sessionInfo)
        return;
    // For a value of 2.0, a lone range at 2.0005 returns here. With a second range at 1.5 the test
    // fails, and the first is set to exactly 2.0 as well. An empty list also returns, since all_of
    // is true for it.
    const auto& stored = m_sessionInfo->editState.zoomRanges;
    if (!stored || std::all_of(stored->begin(), stored->end(), [&](const ZoomRange& range) {
            return std::abs(range.scale - value) <= 0.001;
        }))
        return;
    editAllZoomRanges([&](ZoomRange& range) { return std::exchange(range.scale, value) != value; });
}

void TimelinePlayer::setAllZoomRangeFadeInDurations(double seconds)
{
    if (!FiniteArguments::allFinite(seconds))
        return;
    // Clamped before the comparison, so 5 s counts as 2.0 and makes no undo step when the ranges
    // already hold 2.0.
    const double value = std::clamp(seconds, kFadeMinimum, kFadeMaximum);
    editAllZoomRanges([&](ZoomRange& range) { return setDuration(range.fadeInDuration, value, kFadeDefault); });
}

void TimelinePlayer::setAllZoomRangeFadeOutDurations(double seconds)
{
    if (!FiniteArguments::allFinite(seconds))
        return;
    const double value = std::clamp(seconds, kFadeMinimum, kFadeMaximum);
    editAllZoomRanges([&](ZoomRange& range) { return setDuration(range.fadeOutDuration, value, kFadeDefault); });
}

void TimelinePlayer::setAllZoomRangePanDurations(double seconds)
{
    if (!FiniteArguments::allFinite(seconds))
        return;
    // Pans have lower limits than fades: 0 becomes 0.05 and 3 becomes 1.0.
    const double value = std::clamp(seconds, kPanMinimum, kPanMaximum);
    editAllZoomRanges([&](ZoomRange& range) { return setDuration(range.panDuration, value, kPanDefault); });
}

void TimelinePlayer::regenerateZoomRanges()
{
    // The preview is redrawn too, so a paused frame shows the new ranges.
    commitEdit(EditCycle { UndoStep::record, kZoomEdit, Refresh::compositor }, [this](EditState& state) {
        // The whole list is replaced, so ranges added or adjusted by hand go too; the recorded
        // undo step is what brings them back.
        state.zoomRanges
            = ClickEffects::autoZoomRanges(m_sessionInfo->cursorEvents, m_sessionInfo->duration, kAutoZoomScale);
        return true;
    });
}

// ---- Loading and the lanes --------------------------------------------------------------

void TimelinePlayer::createAutoZoomRangesIfNeeded()
{
    if (!m_sessionInfo)
        return;
    const EditState& state = m_sessionInfo->editState;
    // An unset list means that ranges were never made for this session. A list that is set, even
    // an empty one, is taken as it is, so ranges the user deleted do not come back on the next
    // load.
    if (state.zoomRanges) {
        PUBLISH(zoomRanges, state.timelineZoomRanges(*state.zoomRanges));
        m_zoomToCursor = anyEnabled(m_zoomRanges);
        return;
    }
    const bool anyClick = std::any_of(m_sessionInfo->cursorEvents.begin(), m_sessionInfo->cursorEvents.end(),
        [](const TimelineCursorEvent& event) { return event.type == "click" && event.enabled; });
    // Loading writes nothing into the compositor: the set-up's build does.
    if (!anyClick) {
        // Storing an empty list marks the session as handled, and the next load then takes the
        // branch above.
        saveSessionSettings(
            [](EditState& stored) { stored.zoomRanges = std::vector<ZoomRange> {}; }, {}, Refresh::none);
        return;
    }
    std::vector<ZoomRange> generated
        = ClickEffects::autoZoomRanges(m_sessionInfo->cursorEvents, m_sessionInfo->duration, kAutoZoomScale);
    // Must be read before the save, whose callback moves the list away.
    const bool anyGenerated = !generated.empty();
    saveSessionSettings(
        [&](EditState& stored) { stored.zoomRanges = std::move(generated); }, Derived::zoomRanges, Refresh::none);
    // Read after the save, which is asked to derive the zoom ranges; before it, m_zoomRanges would
    // not yet hold the generated ones.
    m_zoomToCursor = anyEnabled(m_zoomRanges);
    // Newly made ranges open the screen track's lanes, and that is saved too. Lanes already open
    // are left alone, without a second save.
    if (anyGenerated && !m_expandedLanes.screen) {
        ExpandedLanes lanes = m_expandedLanes;
        lanes.screen = true;
        PUBLISH(expandedLanes, lanes);
        saveExpandedLanes();
    }
}

void TimelinePlayer::toggleExpandedLanes(TrackID track)
{
    ExpandedLanes lanes = m_expandedLanes;
    switch (track) {
    case TrackID::screen:
        lanes.screen = !lanes.screen;
        break;
    case TrackID::systemAudio:
        lanes.systemAudio = !lanes.systemAudio;
        break;
    case TrackID::mic:
        lanes.mic = !lanes.mic;
        break;
    case TrackID::camera:
        lanes.camera = !lanes.camera;
        break;
    }
    // Published before saving, because saveExpandedLanes stores m_expandedLanes and would
    // otherwise write the old state.
    PUBLISH(expandedLanes, lanes);
    saveExpandedLanes();
}

void TimelinePlayer::saveExpandedLanes()
{
    // Goes through the settings save with nothing to derive or redraw, and requests no undo step,
    // unlike the zoom edits.
    saveSessionSettings([this](EditState& state) { state.expandedLanes = m_expandedLanes; }, {}, Refresh::none);
}

// Example: an open screen track with annotations but no keystrokes gives 2 + 1 + 0 = 3, and an
// open microphone track with subtitles gives 2, so 5 in total. Closed tracks add nothing.
int TimelinePlayer::expandedLaneCount() const
{
    int count = 0;
    if (m_expandedLanes.screen)
        count += 2 + (m_annotations.empty() ? 0 : 1) + (m_keystrokeEvents.empty() ? 0 : 1);
    if (m_expandedLanes.camera)
        count += 1;
    // The subtitle lane counts from the moment generation starts, before there is a subtitle to
    // show.
    if (m_expandedLanes.mic)
        count += !m_subtitles.empty() || m_isGeneratingSubtitles ? 2 : 1;
    if (m_expandedLanes.systemAudio)
        count += 1;
    return count;
}
