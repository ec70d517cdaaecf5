// Where a live source's sound lies on the host clock.
//
// A sound server hands a source's sound over late, early or in blocks of
// seconds at once (a source that renders ahead, a pipe or network source that
// passes on what it got). Stamped by the clock at each read, blocks read back
// to back would get nearly the same time and a writer would keep only one of
// them, the rest overlapping it. So the sound is placed by counting samples
// from the first one on: the clock tells only where the first lies and when
// sound went missing, that is when the samples have fallen behind the clock
// by more than kMaxLagSeconds (the source stalled, the server dropped sound),
// or by any amount where the server reported missing sound.
// Then the count goes on from the clock's time, leaving the missing time as a
// gap. Sound is never placed earlier than the count puts it, so nothing
// delivered overlaps and nothing is lost.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Media/MediaTime.h"

class CaptureTimeline {
public:
    // How far the samples may fall behind the clock before the missing time
    // counts as a gap. Larger than the jitter of a source that hands its
    // sound over in blocks (a pipe or network source varies its delay by a
    // few tenths of a second) and than a busy machine holds up the reading
    // thread; smaller than a pause worth keeping in sync.
    static constexpr double kMaxLagSeconds = 0.5;

    // `openedAt`: the clock when the stream was opened; none of its sound was
    // heard earlier.
    CaptureTimeline(int sampleRate, MediaTime openedAt);

    // Places `frames` frames read at `now` (the host clock) and returns where
    // the first of them lies. `latency` is the server's estimate of how long
    // ago the newest of them was heard; only the first frame's place uses it,
    // and only when it is at most kMaxLagSeconds.
    MediaTime place(int64_t frames, MediaTime now, MediaTime latency = MediaTime::zero());

    // The sound server says sound went missing before the next frames (a
    // hole in the stream, an overrun): they are placed no earlier than the
    // clock puts them, however little they fall behind it.
    void noteGap() { m_gapNoted = true; }

private:
    const int m_sampleRate;
    const int64_t m_openedAtNs;
    int64_t m_frames = 0; // frames placed so far
    std::optional<int64_t> m_firstNs; // where the first frame lies
    int64_t m_shiftNs = 0; // the gaps, added to the count
    // Where the first frame would lie had it arrived just when the first read
    // returned: the samples are behind the clock when they end earlier on
    // this line than now.
    int64_t m_arrivalStartNs = 0;
    bool m_gapNoted = false;
};
