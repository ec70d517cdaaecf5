// Whether a live source's clock runs further off the host clock than
// SourceClockFollower keeps its sound in time.
//
// The follower keeps a clock a few percent off on the picture, but one that
// runs further off (a network, virtual or misreported source; no sound card
// does), or that it cannot measure soon enough, leaves its sound off the
// picture: a fast one's later and later, a slow one's with gaps cut where it
// fell behind. That must not pass unsaid. So what is told is decided by
// whether the sound was kept in time: CaptureTimeline says when its sound lay
// off the picture (soundOff: a gap cut while the source went on delivering, a
// whole second placed later than it was heard by more than the jitter), and
// this watch says whether a clock is the cause, and how far it runs.
//
// For that the least late read of each second (SourceClockSeconds), in time
// or not, says how far the source's count from its first frame puts the sound
// from where it was heard. Over kWatchSeconds a line is fitted through them,
// the median of the slopes between seconds one to a few apart, so that
// stalls, lost sound, floods and a busy machine's late reads do not tilt it,
// and nearly all of those slopes must agree, so that reads that only scatter
// (a source that hands over blocks ahead of its count, a stall, sound lost
// now and then) are not taken for a clock. Once that line runs at least
// kTellFromSkew off, over at least kWatchFromSeconds, while the sound lay off
// the picture in the seconds watched, the clock is out of reach from the
// first moment it did. A clock whose sound was kept in time is never told.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "Platform/Media/SourceClockSeconds.h"

class SourceClockReach {
public:
    // A clock this far off or further may be why the sound lay off the
    // picture: less is followed, whatever its reads look like.
    static constexpr double kTellFromSkew = 0.005;
    // How many seconds of reads the line is fitted through, and over how
    // many at least before anything is said.
    static constexpr double kWatchSeconds = 20.0;
    static constexpr double kWatchFromSeconds = 8.0;

    struct OutOfReach {
        double skew = 0; // the source's clock against the host clock: 0.02 is 2 % fast
        int64_t sinceNs = 0; // the host clock, from when its sound lay off the picture
    };

    // The sound lay off the picture from `atNs` (the host clock).
    void soundOff(int64_t atNs);
    // Fits the line again through the seconds measured so far; called as
    // each second is whole.
    void fit(const SourceClockSeconds& seconds);
    // The source's clock as found out of reach; none while its sound was
    // kept in time or no clock is the cause. Once found, it stays.
    const std::optional<OutOfReach>& outOfReach() const { return m_outOfReach; }

private:
    std::deque<int64_t> m_offNs; // when the sound lay off the picture, over the seconds watched
    std::optional<OutOfReach> m_outOfReach;
};
