// An editable arrangement of media: tracks of segments over composition time,
// each segment playing a time range of one track of a media file, or nothing.
//
// This is what the composition builder, the timeline player and the exporter
// put together and hand to a CompositionReader:
//   - insertTimeRange() places a range of a file's track at a time; content at
//     or after that time moves later by the inserted length, and a gap before
//     it is filled with an empty segment;
//   - scaleTimeRange() plays a range of the composition faster or slower: the
//     segments inside it keep their source ranges and get shorter or longer
//     on the composition's axis, so each carries its own rate, and everything
//     after the range moves by the change in length;
//   - tracks are added with a free track id (or a preferred one) and removed.
//
// Times are exact MediaTime values; the editing code works at timescale 600.
// A Composition is a plain value: copying it copies the segment lists and
// shares the (immutable) assets. Use one from one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/MediaTypes.h"

// One piece of a track: `target` on the composition's axis plays `source` of
// track `sourceTrackID` of `asset`. An empty segment (no asset) plays nothing
// for its target range. target.duration differs from source.duration once the
// segment has been scaled; the ratio is its rate.
struct CompositionTrackSegment {
    MediaTimeRange target;
    std::shared_ptr<const MediaAsset> asset; // null: an empty segment
    int sourceTrackID = 0;
    MediaTimeRange source; // invalid for an empty segment

    bool isEmpty() const { return !asset; }
    // Source seconds played per composition second (1 until scaled).
    double rate() const;
    // The source time that plays at composition time `t` (t inside target).
    MediaTime sourceTime(const MediaTime& t) const;
};

class CompositionTrack {
public:
    CompositionTrack(int trackID, MediaType mediaType)
        : m_trackID(trackID)
        , m_mediaType(mediaType)
    {
    }

    int trackID() const { return m_trackID; }
    MediaType mediaType() const { return m_mediaType; }
    // In composition order, back to back from time zero.
    const std::vector<CompositionTrackSegment>& segments() const { return m_segments; }
    // From zero to the end of the last segment, empty segments included.
    MediaTimeRange timeRange() const;
    // The segment whose target holds `t` (start inclusive, end exclusive).
    const CompositionTrackSegment* segmentAt(const MediaTime& t) const;

    // Inserts `sourceRange` of track `sourceTrackID` of `asset` at `atTime`.
    // Fails (nothing changes) when the asset has no such track, the track is
    // of another media type, or a range or time is invalid or negative. A
    // zero-length range inserts nothing. The source range is taken as given;
    // what lies beyond the source track's own media reads as nothing.
    std::expected<void, MediaError> insertTimeRange(const MediaTimeRange& sourceRange,
        std::shared_ptr<const MediaAsset> asset, int sourceTrackID, const MediaTime& atTime);
    // Inserts nothing for `range`: later content moves by its duration.
    std::expected<void, MediaError> insertEmptyTimeRange(const MediaTimeRange& range);
    // Plays `range` in `newDuration`. Only the part of the range the track
    // covers changes; a range past the track's end changes nothing.
    void scaleTimeRange(const MediaTimeRange& range, const MediaTime& newDuration);

private:
    // Splits the segment holding `t` so that a segment boundary lies at `t`.
    void splitAt(const MediaTime& t);
    void shiftFrom(std::size_t index, const MediaTime& offset);
    std::expected<void, MediaError> insertSegment(CompositionTrackSegment segment, const MediaTime& atTime);

    int m_trackID;
    MediaType m_mediaType;
    std::vector<CompositionTrackSegment> m_segments;
};

class Composition {
public:
    // The track id addTrack() hands out when asked for none in particular.
    static constexpr int kInvalidTrackID = 0;

    // A new empty track. With kInvalidTrackID the composition picks an id
    // never used in it before; a preferred id that is taken or negative gives
    // null. The pointer stays valid until that track is removed.
    CompositionTrack* addTrack(MediaType mediaType, int preferredTrackID = kInvalidTrackID);
    // Removes a track; false when no track has that id.
    bool removeTrack(int trackID);

    const std::list<CompositionTrack>& tracks() const { return m_tracks; }
    std::vector<const CompositionTrack*> tracks(MediaType mediaType) const;
    CompositionTrack* track(int trackID);
    const CompositionTrack* track(int trackID) const;

    // The end of the longest track (zero without tracks).
    MediaTime duration() const;

    // Scales `range` on every track (video and audio alike).
    void scaleTimeRange(const MediaTimeRange& range, const MediaTime& newDuration);

private:
    std::list<CompositionTrack> m_tracks;
    int m_lastTrackID = 0;
};
