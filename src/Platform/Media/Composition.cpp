/*
 * Keeps a list of time segments per track and edits it by cutting at the edit's boundaries, then
 * moving or resizing whole segments. Insertions check their arguments first, then go through one
 * routine that either appends at the track's end or splits, shifts and inserts. Lookups, the
 * track's length and the choice of insertion point rely on the segments staying sorted and free of
 * gaps, so an edit must leave them that way. Mapping a composition time into a segment's source
 * and stretching a range share one ratio helper, which works on integers rather than floating
 * point. The composition applies a stretch to its tracks one by one and hands out their ids.
 */
#include <algorithm>
#include <numeric>

#include "Platform/Media/Composition.h"

namespace {

// Scaled offsets are kept at 1/60000 s at least, so that halving or thirding
// a 1/600 s time stays exact and segment boundaries do not drift apart.
constexpr int32_t kFineTimescale = 60000;

// offset * numerator / denominator, where the ratio is that of two durations.
MediaTime scaleOffset(const MediaTime& offset, const MediaTime& numerator, const MediaTime& denominator)
{
    // An unscaled segment takes this path, so its offset keeps its own timescale and is not
    // rounded.
    if (numerator == denominator)
        return offset;
    // The sum itself is not used, only its timescale: both durations must be counted in the same
    // unit before their values can form a ratio.
    const MediaTime shared = numerator + denominator; // a timescale both fit in
    const int32_t ts = shared.timescale();
    const int64_t n = numerator.convertScale(ts).value();
    const int64_t d = denominator.convertScale(ts).value();
    // With no denominator there is no ratio; returning the offset unchanged avoids dividing by
    // zero below.
    if (d == 0)
        return offset;
    MediaTime fine = offset;
    // Converts only where the finer scale is a whole multiple, so nothing is rounded: 1/600
    // becomes 100/60000, while an offset at 44100 stays as it is.
    if (offset.timescale() < kFineTimescale && kFineTimescale % offset.timescale() == 0)
        fine = offset.convertScale(kFineTimescale);
    // Reduce the ratio first so the multiplication stays far from overflow.
    const int64_t g = std::gcd(n, d);
    // For durations of 1200 and 2400 units the gcd is 1200, so the offset is multiplied by 1/2.
    return fine.multipliedByRatio(n / g, d / g);
}

MediaError invalidArgument(const std::string& what)
{
    return MediaError { MediaErrorKind::InvalidArgument, what, 0 };
}

} // namespace

// --- CompositionTrackSegment ----------------------------------------------------

double CompositionTrackSegment::rate() const
{
    // An empty segment's source range is invalid, so its duration must not be read.
    if (isEmpty())
        return 1.0;
    const double target = this->target.duration.seconds();
    return target > 0 ? source.duration.seconds() / target : 1.0;
}

MediaTime CompositionTrackSegment::sourceTime(const MediaTime& t) const
{
    if (isEmpty())
        return MediaTime::invalid();
    // With target 10 to 12 s and source 0 to 4 s, t = 11 s is 1 s into the target, scaled by 4/2
    // to 2 s of source.
    return source.start + scaleOffset(t - target.start, source.duration, target.duration);
}

// --- CompositionTrack -----------------------------------------------------------

MediaTimeRange CompositionTrack::timeRange() const
{
    if (m_segments.empty())
        return MediaTimeRange(MediaTime::zero(), MediaTime::zero());
    return MediaTimeRange::fromStartEnd(MediaTime::zero(), m_segments.back().target.end());
}

const CompositionTrackSegment* CompositionTrack::segmentAt(const MediaTime& t) const
{
    if (!t.isNumeric())
        return nullptr;
    // Binary search for the first segment that ends after t. A time exactly on a boundary
    // therefore belongs to the later segment.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), t,
        [](const MediaTime& time, const CompositionTrackSegment& s) { return time < s.target.end(); });
    // The search checks only ends, so a time before zero would still find the first segment;
    // containsTime() rejects it. The returned pointer goes into the vector and does not outlive an
    // edit of the track.
    if (it == m_segments.end() || !it->target.containsTime(t))
        return nullptr;
    return &*it;
}

void CompositionTrack::splitAt(const MediaTime& t)
{
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        CompositionTrackSegment& s = m_segments[i];
        // Both comparisons are strict: a time already on a boundary, or outside the track, splits
        // nothing and so leaves no zero-length piece.
        if (!(s.target.start < t && t < s.target.end()))
            continue;
        CompositionTrackSegment second = s;
        if (!s.isEmpty()) {
            // With target 0 to 4 s and source 10 to 12 s, a cut at 1 s lands at source 10.5 s.
            // Both halves keep the rate of 0.5.
            const MediaTime splitSource = s.sourceTime(t);
            second.source = MediaTimeRange::fromStartEnd(splitSource, s.source.end());
            s.source = MediaTimeRange::fromStartEnd(s.source.start, splitSource);
        }
        // The second half must be set first, since it reads the end that the next line cuts back
        // to t.
        second.target = MediaTimeRange::fromStartEnd(t, s.target.end());
        s.target = MediaTimeRange::fromStartEnd(s.target.start, t);
        // The insertion may reallocate the vector and leave s dangling, hence the return straight
        // after it. One cut is enough, as segments do not overlap.
        m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(second));
        return;
    }
}

void CompositionTrack::shiftFrom(std::size_t index, const MediaTime& offset)
{
    for (std::size_t i = index; i < m_segments.size(); ++i)
        m_segments[i].target.start = m_segments[i].target.start + offset;
}

std::expected<void, MediaError> CompositionTrack::insertSegment(
    CompositionTrackSegment segment, const MediaTime& atTime)
{
    if (!atTime.isNumeric() || atTime < MediaTime::zero())
        return std::unexpected(invalidArgument("Cannot insert at " + atTime.debugDescription()));
    // Returns before the gap is filled, so a zero-length insert past the end does not lengthen the
    // track either.
    if (segment.target.duration == MediaTime::zero())
        return {};
    segment.target.start = atTime;
    const MediaTime end = timeRange().end();
    if (atTime >= end) {
        if (atTime > end)
            m_segments.push_back({ MediaTimeRange::fromStartEnd(end, atTime), nullptr, 0, MediaTimeRange::invalid() });
        m_segments.push_back(std::move(segment));
        return {};
    }
    // After the split some segment starts exactly at atTime, because atTime lies before the
    // track's end. The search below finds that one.
    splitAt(atTime);
    auto it = std::find_if(m_segments.begin(), m_segments.end(),
        [&](const CompositionTrackSegment& s) { return s.target.start >= atTime; });
    const auto index = static_cast<std::size_t>(it - m_segments.begin());
    // Shifts before inserting, so that the new segment itself is not moved. Inserting 2 s at 1 s
    // into a single 0 to 4 s segment gives 0 to 1, 1 to 3 and 3 to 6 s.
    shiftFrom(index, segment.target.duration);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index), std::move(segment));
    return {};
}

std::expected<void, MediaError> CompositionTrack::insertTimeRange(const MediaTimeRange& sourceRange,
    std::shared_ptr<const MediaAsset> asset, int sourceTrackID, const MediaTime& atTime)
{
    if (!asset)
        return std::unexpected(invalidArgument("No asset to insert"));
    const MediaTrack* source = asset->track(sourceTrackID);
    if (!source)
        return std::unexpected(MediaError {
            MediaErrorKind::NoSuchTrack, "No track " + std::to_string(sourceTrackID) + " in " + asset->path(), 0 });
    if (source->mediaType != m_mediaType)
        return std::unexpected(invalidArgument(
            "Track " + std::to_string(sourceTrackID) + " of " + asset->path() + " is not of this track's media type"));
    if (!sourceRange.isValid() || !sourceRange.start.isNumeric() || !sourceRange.duration.isNumeric())
        return std::unexpected(invalidArgument("Invalid source range " + sourceRange.debugDescription()));
    // The asset is moved from here, after the last use of the track pointer and path obtained
    // through it. atTime is still unchecked at this point; insertSegment() rejects a bad one.
    CompositionTrackSegment segment { MediaTimeRange(atTime, sourceRange.duration), std::move(asset), sourceTrackID,
        sourceRange };
    return insertSegment(std::move(segment), atTime);
}

std::expected<void, MediaError> CompositionTrack::insertEmptyTimeRange(const MediaTimeRange& range)
{
    if (!range.isValid() || !range.duration.isNumeric())
        return std::unexpected(invalidArgument("Invalid empty range " + range.debugDescription()));
    return insertSegment({ range, nullptr, 0, MediaTimeRange::invalid() }, range.start);
}

void CompositionTrack::scaleTimeRange(const MediaTimeRange& range, const MediaTime& newDuration)
{
    // A bad range is ignored without an error. A new duration of zero is accepted and removes the
    // range.
    if (!range.isValid() || !range.start.isNumeric() || !range.duration.isPositive() || !newDuration.isNumeric()
        || newDuration < MediaTime::zero())
        return;
    if (range.start >= timeRange().end())
        return;
    // Cutting at both ends first means that a segment lies wholly inside or wholly outside the
    // range, so the loop never has to scale part of one.
    splitAt(range.start);
    splitAt(range.end());
    const MediaTime delta = newDuration - range.duration;
    // Neighbouring segments pass their common boundary through this same mapping, so they still
    // meet afterwards. The range's end maps to range.end() + delta, where the later content
    // begins.
    auto mapped
        = [&](const MediaTime& t) { return range.start + scaleOffset(t - range.start, newDuration, range.duration); };
    for (CompositionTrackSegment& s : m_segments) {
        // Scaling 2 to 6 s down to 2 s makes delta -2 s: a segment at 3 to 5 s becomes 2.5 to 3.5
        // s, and one starting at 6 s moves to 4 s.
        if (s.target.start >= range.end()) {
            s.target.start = s.target.start + delta;
        } else if (s.target.start >= range.start) {
            const MediaTime start = mapped(s.target.start);
            const MediaTime end = mapped(s.target.end());
            s.target = MediaTimeRange::fromStartEnd(start, end);
        }
    }
    // Segments squeezed to nothing are dropped, since a zero-length one could never hold a time.
    std::erase_if(m_segments, [](const CompositionTrackSegment& s) { return s.target.duration <= MediaTime::zero(); });
}

// --- Composition ----------------------------------------------------------------

CompositionTrack* Composition::addTrack(MediaType mediaType, int preferredTrackID)
{
    int id = preferredTrackID;
    if (id < 0 || (id != kInvalidTrackID && track(id)))
        return nullptr;
    if (id == kInvalidTrackID)
        id = m_lastTrackID + 1;
    // The highest id only grows, even when tracks are removed: after a preferred id of 5, the next
    // automatic one is 6. A removed track's id can still be asked for explicitly.
    m_lastTrackID = std::max(m_lastTrackID, id);
    m_tracks.emplace_back(id, mediaType);
    return &m_tracks.back();
}

bool Composition::removeTrack(int trackID)
{
    return std::erase_if(m_tracks, [&](const CompositionTrack& t) { return t.trackID() == trackID; }) > 0;
}

std::vector<const CompositionTrack*> Composition::tracks(MediaType mediaType) const
{
    std::vector<const CompositionTrack*> result;
    for (const CompositionTrack& t : m_tracks)
        if (t.mediaType() == mediaType)
            result.push_back(&t);
    return result;
}

CompositionTrack* Composition::track(int trackID)
{
    for (CompositionTrack& t : m_tracks)
        if (t.trackID() == trackID)
            return &t;
    return nullptr;
}

const CompositionTrack* Composition::track(int trackID) const
{
    // The non-const overload only searches, so nothing is modified through the cast, and the
    // result becomes const again on return.
    return const_cast<Composition*>(this)->track(trackID);
}

MediaTime Composition::duration() const
{
    MediaTime longest = MediaTime::zero();
    for (const CompositionTrack& t : m_tracks)
        longest = MediaTime::max(longest, t.timeRange().end());
    return longest;
}

void Composition::scaleTimeRange(const MediaTimeRange& range, const MediaTime& newDuration)
{
    // A track that ends at or before the range's start ignores the call, so tracks of different
    // lengths can share one range.
    for (CompositionTrack& t : m_tracks)
        t.scaleTimeRange(range, newDuration);
}
