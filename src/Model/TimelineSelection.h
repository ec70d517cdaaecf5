// The one timeline item the editor has selected (held as optional: absent means
// nothing is selected). The ids are those of the editing forms, which are the
// ids of the stored items they came from.
#pragma once

#include "Model/TrackID.h"
#include "Model/Uuid.h"

class TimelineSelection {
public:
    enum class Kind {
        track,
        zoomRange,
        speedRange,
        cameraPiPKeyframe,
        volumeKeyframe,
        cameraPiPSegment,
        volumeSegment,
        annotation,
        subtitle,
        keystroke,
    };

    static TimelineSelection track(TrackID track) { return { Kind::track, track, {}, {} }; }
    static TimelineSelection zoomRange(Uuid id) { return { Kind::zoomRange, TrackID::screen, id, {} }; }
    static TimelineSelection speedRange(Uuid id) { return { Kind::speedRange, TrackID::screen, id, {} }; }
    static TimelineSelection cameraPiPKeyframe(Uuid id) { return { Kind::cameraPiPKeyframe, TrackID::camera, id, {} }; }
    static TimelineSelection volumeKeyframe(TrackID track, Uuid id) { return { Kind::volumeKeyframe, track, id, {} }; }
    // The stretch between two camera keyframes, from the one where it starts.
    static TimelineSelection cameraPiPSegment(Uuid from, Uuid to)
    {
        return { Kind::cameraPiPSegment, TrackID::camera, from, to };
    }
    static TimelineSelection volumeSegment(TrackID track, Uuid from, Uuid to)
    {
        return { Kind::volumeSegment, track, from, to };
    }
    static TimelineSelection annotation(Uuid id) { return { Kind::annotation, TrackID::screen, id, {} }; }
    static TimelineSelection subtitle(Uuid id) { return { Kind::subtitle, TrackID::screen, id, {} }; }
    static TimelineSelection keystroke(Uuid id) { return { Kind::keystroke, TrackID::screen, id, {} }; }

    Kind kind() const { return m_kind; }
    // The track row the selection belongs to: the payload's track for track
    // and volume selections, camera for camera keyframes and segments, screen
    // for every other item.
    TrackID trackID() const { return m_track; }
    // The selected item's id; for a segment, the keyframe where it starts.
    // The nil UUID for a whole track.
    Uuid id() const { return m_id; }
    Uuid from() const { return m_id; }
    // For a segment, the keyframe where it ends; the nil UUID otherwise.
    Uuid to() const { return m_to; }

    friend bool operator==(const TimelineSelection&, const TimelineSelection&) = default;

private:
    TimelineSelection(Kind kind, TrackID track, Uuid id, Uuid to)
        : m_kind(kind)
        , m_track(track)
        , m_id(id)
        , m_to(to)
    {
    }

    Kind m_kind;
    TrackID m_track;
    Uuid m_id;
    Uuid m_to;
};
