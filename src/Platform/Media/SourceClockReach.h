// Whether a live source's clock runs further off the host clock than
// SourceClockFollower follows.
//
// The follower takes a clock to be at most SourceClockFollower::kMaxSkew off,
// and measures it only from reads that came in time. A clock further off (a
// network, virtual or misreported source; no sound card is) leaves its reads
// out of time within a second or two, so it is never measured: a fast one's
// sound lies later and later, a slow one's falls behind into gap after gap.
// That cannot be kept on the picture, and it must not pass unsaid.
//
// So every read is watched, in time or not: the earliest of each second (the
// one least held up), how far the source's count from its first frame puts
// the sound from where it was heard. Over kWatchSeconds a line is fitted
// through them, the median of the slopes between seconds one to a few apart,
// so that stalls, lost sound, floods and a busy machine's late reads do not
// tilt it, and nearly all of those slopes must agree, so that reads that only
// scatter are not taken for a clock.
// Once that line runs further off than kReachSkew, over at least
// kWatchFromSeconds, the source is out of reach, from the moment its sound
// lay further off than the jitter. A clock within the follower's reach is
// never told.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

class SourceClockReach {
public:
    // A clock this far off, or further, is past what the follower reaches:
    // half as much again as the most it takes a clock to be off.
    static constexpr double kReachSkew = 0.015;
    // How many seconds of reads the line is fitted through, and over how
    // many at least before anything is said.
    static constexpr double kWatchSeconds = 20.0;
    static constexpr double kWatchFromSeconds = 8.0;
    // How far off the sound may lie before it is off the picture.
    static constexpr double kJitterSeconds = 0.03;

    struct OutOfReach {
        double skew = 0; // the source's clock against the host clock: 0.02 is 2 % fast
        int64_t sinceNs = 0; // the host clock, from when its sound lay off the picture
    };

    // A read whose last frame was heard by `heardNs` (the host clock) and
    // that brings the frames the source handed over to `sourceNs` of sound.
    void measure(int64_t heardNs, int64_t sourceNs);
    // The source's clock as found out of reach; none while it is within it.
    // Once found, it stays.
    const std::optional<OutOfReach>& outOfReach() const { return m_outOfReach; }

private:
    struct Second {
        int64_t atNs; // the host clock of its earliest read
        int64_t offsetNs; // how far that read lies after where the source's count puts it
    };
    void fit();

    std::deque<Second> m_seconds; // whole seconds with a read, oldest first
    std::optional<Second> m_first; // the first read
    std::optional<Second> m_current; // the second being measured
    int64_t m_currentStartNs = 0;
    std::optional<OutOfReach> m_outOfReach;
};
