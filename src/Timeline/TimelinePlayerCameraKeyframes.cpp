// Camera keyframes: the bubble positions stored as overrides beside the
// recorded ones, the edits of the camera lane, the inspector and the preview's
// bubble drag, and the position the overrides give at a time.
#include <algorithm>
#include <cmath>

#include "Model/EasedProgress.h"
#include "Timeline/TimelinePlayer.h"

namespace {
// A keyframe's stored override lies within this of its source time; the
// committed ids follow the same tolerance.
constexpr double kMatchTolerance = 0.01;
// A drag step reuses the live event at most this far before the playhead.
constexpr double kLiveReuse = 0.05;
// The end of a drag reuses the nearest keyframe at most this far away.
constexpr double kFinalReuse = 0.1;

constexpr auto kCameraEdit = TimelinePlayer::Derived::cameraKeyframes;

std::vector<CameraPiPEvent> overridesFrom(const std::vector<TimelineCameraPiPEvent>& events)
{
    std::vector<CameraPiPEvent> overrides;
    overrides.reserve(events.size());
    for (const TimelineCameraPiPEvent& event : events)
        overrides.push_back(CameraPiPEvent { event.time, event.x, event.y, event.outCurve });
    return overrides;
}

Point positionAt(const std::vector<CameraPiPEvent>& overrides, double sourceTime)
{
    if (overrides.empty())
        return Point { 0.5, 0.5 };
    const auto after = std::upper_bound(overrides.begin(), overrides.end(), sourceTime,
        [](double t, const CameraPiPEvent& event) { return t < event.t; });
    if (after == overrides.begin())
        return Point { overrides.front().x, overrides.front().y };
    if (after == overrides.end())
        return Point { overrides.back().x, overrides.back().y };
    const CameraPiPEvent& a = *(after - 1);
    const CameraPiPEvent& b = *after;
    const double eased = easedProgress((sourceTime - a.t) / (b.t - a.t), a.outCurve);
    return Point { a.x + (b.x - a.x) * eased, a.y + (b.y - a.y) * eased };
}
} // namespace

Point TimelinePlayer::cameraPiPPosition(double sourceTime) const
{
    if (!m_sessionInfo)
        return positionAt({}, sourceTime);
    const EditState& state = m_sessionInfo->editState;
    return positionAt(state.cameraPiPOverrides.value_or(overridesFrom(m_sessionInfo->cameraPiPEvents)), sourceTime);
}

bool TimelinePlayer::editCameraOverrides(const std::function<bool(std::vector<CameraPiPEvent>&, EditState&)>& change)
{
    return commitEdit(EditCycle { UndoStep::record, kCameraEdit, Refresh::rebuild }, [&](EditState& state) {
        // The first camera edit starts the overrides from the positions in
        // effect; a refused edit leaves the document as it was.
        std::vector<CameraPiPEvent> overrides
            = state.cameraPiPOverrides.value_or(overridesFrom(m_sessionInfo->cameraPiPEvents));
        if (!change(overrides, state))
            return false;
        state.cameraPiPOverrides = std::move(overrides);
        return true;
    });
}

bool TimelinePlayer::editCameraKeyframe(
    const Uuid& id, const std::function<bool(std::vector<CameraPiPEvent>&, std::size_t, const EditState&)>& change)
{
    return editCameraOverrides([&](std::vector<CameraPiPEvent>& overrides, EditState& state) {
        const auto keyframe = std::find_if(m_cameraPiPKeyframes.begin(), m_cameraPiPKeyframes.end(),
            [&](const TimelineCameraPiPEvent& event) { return event.id == id; });
        if (keyframe == m_cameraPiPKeyframes.end())
            return false;
        const auto sourceTime = state.sourceTimeForTimelineTime(keyframe->time);
        if (!sourceTime)
            return false;
        const auto match = std::find_if(overrides.begin(), overrides.end(),
            [&](const CameraPiPEvent& event) { return std::abs(event.t - *sourceTime) < kMatchTolerance; });
        return match != overrides.end() && change(overrides, std::size_t(match - overrides.begin()), state);
    });
}

void TimelinePlayer::addCameraPiPKeyframe(double time)
{
    if (!FiniteArguments::allFinite(time))
        return;
    editCameraOverrides([&](std::vector<CameraPiPEvent>& overrides, EditState& state) {
        const auto sourceTime = state.sourceTimeForTimelineTime(time);
        if (!sourceTime)
            return false;
        const Point position = positionAt(overrides, *sourceTime);
        const auto after = std::upper_bound(overrides.begin(), overrides.end(), *sourceTime,
            [](double t, const CameraPiPEvent& event) { return t < event.t; });
        overrides.insert(after, CameraPiPEvent { *sourceTime, position.x, position.y, std::nullopt });
        return true;
    });
}

void TimelinePlayer::updateCameraPiPKeyframePosition(Uuid id, double x, double y)
{
    if (!FiniteArguments::allFinite(x, y))
        return;
    editCameraKeyframe(id, [&](std::vector<CameraPiPEvent>& overrides, std::size_t i, const EditState&) {
        overrides[i].x = x;
        overrides[i].y = y;
        overrides[i].outCurve.reset();
        return true;
    });
}

void TimelinePlayer::moveCameraPiPKeyframe(Uuid id, double time)
{
    if (!FiniteArguments::allFinite(time))
        return;
    editCameraKeyframe(id, [&](std::vector<CameraPiPEvent>& overrides, std::size_t i, const EditState& state) {
        const auto sourceTime = state.sourceTimeForTimelineTime(time);
        if (!sourceTime)
            return false;
        overrides[i].t = *sourceTime;
        overrides[i].outCurve.reset();
        std::stable_sort(overrides.begin(), overrides.end(),
            [](const CameraPiPEvent& a, const CameraPiPEvent& b) { return a.t < b.t; });
        return true;
    });
}

void TimelinePlayer::setCameraPiPKeyframeCurve(Uuid id, std::optional<EasingCurve> curve)
{
    if (!FiniteArguments::allFinite(curve))
        return;
    editCameraKeyframe(id, [&](std::vector<CameraPiPEvent>& overrides, std::size_t i, const EditState&) {
        overrides[i].outCurve = curve;
        return true;
    });
}

void TimelinePlayer::deleteCameraPiPKeyframe(Uuid id)
{
    editCameraKeyframe(id, [](std::vector<CameraPiPEvent>& overrides, std::size_t i, const EditState&) {
        if (overrides.size() < 2)
            return false; // the last keyframe stays
        overrides.erase(overrides.begin() + std::ptrdiff_t(i));
        return true;
    });
}

void TimelinePlayer::seekToCameraPiPKeyframe(Uuid id)
{
    const auto keyframe = std::find_if(m_cameraPiPKeyframes.begin(), m_cameraPiPKeyframes.end(),
        [&](const TimelineCameraPiPEvent& event) { return event.id == id; });
    if (keyframe != m_cameraPiPKeyframes.end())
        seek(keyframe->time);
}

namespace {
// The published keyframe nearest to `t` (the first on a tie), or none.
const TimelineCameraPiPEvent* nearestKeyframe(const std::vector<TimelineCameraPiPEvent>& keyframes, double t)
{
    const TimelineCameraPiPEvent* nearest = nullptr;
    for (const TimelineCameraPiPEvent& keyframe : keyframes)
        if (!nearest || std::abs(keyframe.time - t) < std::abs(nearest->time - t))
            nearest = &keyframe;
    return nearest;
}
} // namespace

void TimelinePlayer::moveCameraPiP(bool final, double x, double y)
{
    if (!FiniteArguments::allFinite(x, y))
        return;
    if (!final) {
        // The preview follows the bubble at once; nothing is stored. The
        // config's events are on the played axis.
        const OptionalUuid selected = selectedCameraPiPKeyframeId();
        const double t = compositionTime(m_currentTime);
        auto config = m_compositorConfig->lock();
        std::vector<TimelineCameraPiPEvent> events = config->sortedCameraPiPEvents().items();
        const auto chosen = std::find_if(events.begin(), events.end(),
            [&](const TimelineCameraPiPEvent& event) { return selected && event.id == *selected; });
        if (chosen != events.end()) {
            chosen->x = x;
            chosen->y = y;
        } else {
            const auto after = std::upper_bound(events.begin(), events.end(), t,
                [](double time, const TimelineCameraPiPEvent& event) { return time < event.time; });
            if (after != events.begin() && t - (after - 1)->time < kLiveReuse) {
                (after - 1)->x = x;
                (after - 1)->y = y;
            } else {
                events.insert(after, TimelineCameraPiPEvent { Uuid::random(), t, x, y, std::nullopt });
            }
        }
        config->setCameraPiPEvents(std::move(events));
        return;
    }
    if (!m_sessionInfo)
        return;
    if (const OptionalUuid selected = selectedCameraPiPKeyframeId()) {
        updateCameraPiPKeyframePosition(*selected, x, y);
        return;
    }
    const TimelineCameraPiPEvent* nearest = nearestKeyframe(m_cameraPiPKeyframes, m_currentTime);
    // At the very end of the timeline there is no source time to add a
    // keyframe at: the drop goes to the nearest keyframe, however far.
    const bool atTimelineEnd = !m_sessionInfo->editState.sourceTimeForTimelineTime(m_currentTime);
    if (nearest && (atTimelineEnd || std::abs(nearest->time - m_currentTime) < kFinalReuse)) {
        const Uuid id = nearest->id; // the published list is replaced by the edit
        updateCameraPiPKeyframePosition(id, x, y);
        return;
    }
    // A new keyframe at the playhead holding the dragged position: one drag,
    // one undo step.
    editCameraOverrides([&](std::vector<CameraPiPEvent>& overrides, EditState& state) {
        const auto sourceTime = state.sourceTimeForTimelineTime(m_currentTime);
        if (!sourceTime)
            return false;
        const auto after = std::upper_bound(overrides.begin(), overrides.end(), *sourceTime,
            [](double t, const CameraPiPEvent& event) { return t < event.t; });
        overrides.insert(after, CameraPiPEvent { *sourceTime, x, y, std::nullopt });
        return true;
    });
}
