// Cutting without touching the media: the kept regions of the source, the
// boundary between two of them, trim mode's marked span, and the adoption of
// regions a build had to shorten. Every other item keeps its source times and
// is shown through the regions, so an undone cut shows it again.
#include <algorithm>

#include "Timeline/TimelinePlayerPublish.h"

namespace {
constexpr auto kRegionEdit = TimelinePlayer::Derived::regions;
} // namespace

// Slides the cut between region `index` and the next to timeline time t by moving both source
// edges equally. With regions 0–4 and 6–10, index 0 and t = 5, the boundary is 4 and delta 1,
// giving 0–5 and 7–10. The total stays 8, so later cuts keep their places on the timeline.
void TimelinePlayer::moveRegionBoundary(int index, double t)
{
    // A NaN would make both length tests below false and so be written into the regions.
    if (!FiniteArguments::allFinite(t))
        return;
    commitEdit(EditCycle { UndoStep::record, kRegionEdit, Refresh::rebuild }, [&](EditState& state) {
        std::vector<TimeRegion>& regions = state.regions;
        // The negative test must come first, because converting -1 to std::size_t and adding 1
        // wraps to 0. The last region has no right neighbour, so its index is refused too.
        if (index < 0 || std::size_t(index) + 1 >= regions.size())
            return false;
        TimeRegion& left = regions[std::size_t(index)];
        TimeRegion& right = regions[std::size_t(index) + 1];
        double boundary = 0;
        for (int i = 0; i <= index; ++i)
            boundary += regions[std::size_t(i)].sourceEnd - regions[std::size_t(i)].sourceStart;
        const double delta = t - boundary;
        const double newLeftEnd = left.sourceEnd + delta;
        const double newRightStart = right.sourceStart + delta;
        // Both lengths are tested before either edge is written, so a refused move leaves the
        // regions untouched.
        if (newLeftEnd - left.sourceStart < minimumRegionLength
            || right.sourceEnd - newRightStart < minimumRegionLength)
            return false;
        left.sourceEnd = newLeftEnd;
        right.sourceStart = newRightStart;
        return true;
    });
}

bool TimelinePlayer::canEnterTrimMode() const
{
    return m_sessionInfo.has_value() && m_duration > minimumTrimLength && !m_isTrimModeActive;
}

void TimelinePlayer::enterTrimMode()
{
    if (canEnterTrimMode())
        PUBLISH(isTrimModeActive, true);
}

// Cancels without cutting; applyTrim also calls it after a successful cut. Outside trim mode with
// no span marked, both assignments change nothing and stay silent.
void TimelinePlayer::exitTrimMode()
{
    PUBLISH(isTrimModeActive, false);
    PUBLISH(trimRegion, std::nullopt);
}

namespace {
// Edges near either end of the timeline go to that end.
double snapped(double v, double duration)
{
    if (v < TimelinePlayer::trimEdgeSnap)
        return 0;
    if (v > duration - TimelinePlayer::trimEdgeSnap)
        return duration;
    return v;
}

// Grows a span that is too short: to the right when it starts at 0, otherwise to the left from its
// end. An empty span at 0 ends at the minimum length, and one at the duration starts that much
// earlier, limited by the timeline itself.
TrimRegion withMinimumLength(double s, double e, double duration)
{
    if (e - s < TimelinePlayer::minimumTrimLength) {
        if (s == 0)
            e = std::min(TimelinePlayer::minimumTrimLength, duration);
        else
            s = std::max(e - TimelinePlayer::minimumTrimLength, 0.0);
    }
    return TrimRegion { s, e };
}
} // namespace

// Marks defaultTrimSpan on each side of t, less whatever the ends of the timeline cut off.
void TimelinePlayer::setTrimRegionAround(double t)
{
    if (!FiniteArguments::allFinite(t))
        return;
    const double d = m_duration;
    const double s = std::max(snapped(t - defaultTrimSpan, d), 0.0);
    const double e = std::min(snapped(t + defaultTrimSpan, d), d);
    PUBLISH(trimRegion, withMinimumLength(s, e, d));
}

void TimelinePlayer::updateTrimRegion(double start, double end)
{
    if (!FiniteArguments::allFinite(start, end))
        return;
    const double d = m_duration;
    // The two times may come in either order, as when a drag runs backwards: 7 and 3 mark the same
    // span as 3 and 7.
    const double s = std::max(snapped(std::min(start, end), d), 0.0);
    const double e = std::min(snapped(std::max(start, end), d), d);
    PUBLISH(trimRegion, withMinimumLength(s, e, d));
}

void TimelinePlayer::moveTrimRegion(double centeredAt)
{
    if (!FiniteArguments::allFinite(centeredAt))
        return;
    if (!m_trimRegion)
        return;
    const double d = m_duration;
    const double length = m_trimRegion->end - m_trimRegion->start;
    double s = snapped(centeredAt - length / 2, d);
    double e = s + length;
    // Past the end the whole span is pulled back to keep its length. With duration 10, span 2–6
    // and centre 9, it would be 7–11 and becomes 6–10, if no edge is near enough to snap.
    if (e > d) {
        e = d;
        s = d - length;
    }
    // An edge that snaps here moves alone, so the length can change slightly.
    s = snapped(s, d);
    e = snapped(e, d);
    PUBLISH(trimRegion, TrimRegion { std::max(s, 0.0), std::min(e, d) });
}

void TimelinePlayer::setTrimStart(double t)
{
    if (!FiniteArguments::allFinite(t))
        return;
    if (!m_trimRegion)
        return;
    // The start stops one minimum length before the fixed end. The limit at 0 is applied after
    // that, so it wins when the end is very near the beginning.
    const double s = snapped(std::max(std::min(t, m_trimRegion->end - minimumTrimLength), 0.0), m_duration);
    PUBLISH(trimRegion, TrimRegion { s, m_trimRegion->end });
}

void TimelinePlayer::setTrimEnd(double t)
{
    if (!FiniteArguments::allFinite(t))
        return;
    if (!m_trimRegion)
        return;
    const double e = snapped(std::min(std::max(t, m_trimRegion->start + minimumTrimLength), m_duration), m_duration);
    PUBLISH(trimRegion, TrimRegion { m_trimRegion->start, e });
}

bool TimelinePlayer::applyTrim(bool force)
{
    if (!m_trimRegion)
        return false;
    const double ts = m_trimRegion->start;
    const double te = m_trimRegion->end;
    const double cut = te - ts;
    // Refuses before anything is edited when too little would remain, leaving the span marked so
    // the caller can ask again with `force`.
    if (m_duration - cut < shortestUnconfirmedTrimResult && !force)
        return false;
    const bool cutMade
        = commitEdit(EditCycle { UndoStep::record, kRegionEdit, Refresh::rebuild }, [&](EditState& state) {
              std::vector<TimeRegion> regions;
              double acc = 0;
              // `acc` is the timeline time at which each region starts. Cutting 3–5 from regions
              // 0–4 and 6–10 trims the first to 0–3; the second starts at 4, loses its first
              // second and becomes 7–10. Leftovers no longer than minimumTrimPiece are dropped.
              for (const TimeRegion& region : state.regions) {
                  const double length = region.sourceEnd - region.sourceStart;
                  const double overlapStart = std::max(ts, acc);
                  const double overlapEnd = std::min(te, acc + length);
                  if (overlapEnd <= overlapStart) {
                      // Regions outside the cut keep their identifiers; the pieces below get new
                      // ones, so two halves of one region never share one.
                      regions.push_back(region);
                  } else {
                      if (overlapStart - acc > minimumTrimPiece)
                          regions.push_back(TimeRegion {
                              Uuid::random(), region.sourceStart, region.sourceStart + (overlapStart - acc) });
                      if (length - (overlapEnd - acc) > minimumTrimPiece)
                          regions.push_back(
                              TimeRegion { Uuid::random(), region.sourceStart + (overlapEnd - acc), region.sourceEnd });
                  }
                  acc += length;
              }
              // A cut that would leave nothing is refused even with `force`, and before the
              // playhead moves.
              if (regions.empty())
                  return false;

              // The rebuild the edit starts brings the preview to the moved playhead.
              double newTotal = 0;
              for (const TimeRegion& region : regions)
                  newTotal += region.sourceEnd - region.sourceStart;
              const double playhead = m_currentTime;
              // After cutting 3–5, a playhead at 7 moves to 5 to stay on the same picture, one at
              // 4 goes to the cut at 3, and one at 2 stays. The limit to newTotal matters when
              // dropped slivers make the result end before the cut.
              if (playhead >= te)
                  PUBLISH(currentTime, std::max(playhead - cut, 0.0));
              else if (playhead >= ts)
                  PUBLISH(currentTime, std::min(ts, newTotal));
              state.regions = std::move(regions);
              return true;
          });
    // A refused cut stays in trim mode with its span, ready to be adjusted.
    if (cutMade)
        exitTrimMode();
    return cutMade;
}

void TimelinePlayer::applyClampedRegions(const std::vector<TimeRegion>& regions)
{
    // A correction after a build: saved without an undo step, and shown
    // without another rebuild (the build that asked for it is being adopted).
    commitEdit(EditCycle { UndoStep::none, kRegionEdit, Refresh::none, SaveStamp::lastSavedAt }, [&](EditState& state) {
        state.regions = regions;
        return true;
    });
}
