// The one measurement of a live source's clock, second by second, that
// SourceClockFollower steers its sound by and SourceClockReach tells by.
//
// Every read says how far the sound it brings lies after where the source's
// own count, from its first frame, puts it (its offset), and how far after
// where the sound handed on puts it (its lag). A read held up (a reader woken
// late, a busy machine, a server that kept the sound a while) lies later than
// it was heard, never earlier, so of each second of reads only the least late
// is kept: the one least held up. It is kept of all the reads, and of those
// that came in time with the sound handed on (within kJitterSeconds of where
// it lies), the only ones a source that hands over blocks ahead of its count
// is measured by.
//
// A line through the seconds is fitted as the median of the slopes between
// pairs of them (clockSlopes), so that the seconds of a stall, lost sound, a
// flood or a busy machine's late reads do not tilt it.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class SourceClockSeconds {
public:
    // A lag up to this long is the delivery's jitter, and the read in time.
    static constexpr double kJitterSeconds = 0.03;
    // How many seconds are kept.
    static constexpr double kKeptSeconds = 30.0;

    struct Read {
        int64_t atNs = 0; // when its last frame was heard, on the host clock
        int64_t offsetNs = 0; // how far that lies after where the source's count puts it
        // The gaps cut into the sound handed on before it: sound the source
        // lost, or a slow clock's lag that stayed.
        int64_t gapsNs = 0;
    };
    struct Second {
        int64_t startNs = 0; // the host clock of its first read
        Read leastLate; // of all its reads
        std::optional<Read> leastLateInTime; // of its reads in time; none when none came in time
        // Of all its reads, the least far after where the sound handed on
        // lies (negative: the sound lies later than it was heard).
        int64_t leastLagNs = 0;
    };

    // A read whose last frame was heard by `heardNs`, `offsetNs` after where
    // the source's count puts it and `lagNs` after where the sound handed on
    // lies, with `gapsNs` of gaps cut before it. True when it began a new
    // second, the one before now whole (the last of seconds()); false too
    // when that one ended longer ago than is kept.
    bool measure(int64_t heardNs, int64_t offsetNs, int64_t lagNs, int64_t gapsNs);

    // Whole seconds with a read, oldest first, over the last kKeptSeconds.
    const std::deque<Second>& seconds() const { return m_seconds; }
    // The second being measured; none before the first read.
    const std::optional<Second>& current() const { return m_current; }

private:
    std::deque<Second> m_seconds;
    std::optional<Second> m_current;
};

// The slopes (ns of offset per ns) between every two of `reads` (oldest
// first) at least `minApartNs` and less than `maxApartNs` apart; a line
// through them is their median.
std::vector<double> clockSlopes(
    const std::vector<SourceClockSeconds::Read>& reads, int64_t minApartNs, int64_t maxApartNs = INT64_MAX);
