// Where a live source's sound lies on the host clock, and when that is known.
//
// A sound server hands a source's sound over late, early or in blocks of
// seconds at once: a source that renders ahead, a pipe or network source that
// passes on what it got, a reader held up on a busy machine while the server
// keeps the sound for it. Stamped by the clock at each read, blocks read back
// to back would get nearly the same time and a writer would keep only one of
// them. So the sound is placed by counting samples from the first one on, and
// the clock only tells where the first lies and when sound went missing. A
// frame was heard no later than it was read, less the sound already waiting
// behind it: that is measured at every read, so the first sound lies where it
// was heard however long the server held it, whatever latency it reports,
// by the reads of its first kFirstSoundSeconds. (A block handed over as a
// stream opens may hold sound heard before: a source that hands over what it
// heard in blocks does so.) A source that delivers in bursts gives no other
// burst that soon, and its first may have reached the reader late on a busy
// machine: so the first sound is held for kFirstBurstSeconds, and a later
// read takes the start back when it says the first was heard earlier, by no
// more than kFirstLateSeconds. Far earlier than that is
// no first burst held up but a source that hands over ahead of its count,
// whose start stays where its first read put it.
//
// The count is on the host clock: a source's own sample clock runs off it by
// a little, so its sound is resampled onto the host clock as it is added, at
// the rate SourceClockFollower measures from the reads that came in time
// (see there). Without it a fast clock's sound would lie later and later, and
// a slow clock's lag would grow into gap after gap.
//
// Sound read later than the count places it (a lag) fills its place when the
// lag goes away again: a source that stalled and then delivered what it held,
// a reader that caught up with what the server kept. A lag is missing sound,
// left as a gap before the sound that came late, only when it stays: when it
// has not shrunk for kSettleSeconds while everything waiting was read and the
// source went on delivering. Until then the sound read late is held here,
// since its place is not yet known; sound read late just before the source
// fell silent, with nothing after it to tell, lies where the count puts it.
// The gap is never longer than the smallest lag seen, so no sound lies later
// than it was read for it. A lag that grows, after sound read late, by as
// long as nothing was read, and stays grown, is sound that stopped coming (a
// dropout right after a source held up): the sound read late before it lies
// where the count puts it, as before a source falls silent, and the gap lies
// where the sound stopped, as long as the smallest lag since, once that has
// stayed. (A block handed over after a wait grows the lag as much, and brings
// it down again with the rest of the block.) Sound handed over ahead of the
// count (a source that renders ahead) lies where the count puts it. Missing
// sound the server reports (a hole) is counted in as silence by the reader.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/SourceClockFollower.h"
#include "Platform/Media/SourceClockReach.h"
#include "Platform/Media/SourceClockSeconds.h"

class CaptureTimeline {
public:
    // A lag up to this long is the delivery's jitter (a source that hands its
    // sound over in pieces, a reader woken a little late), never a gap.
    static constexpr double kJitterSeconds = SourceClockSeconds::kJitterSeconds;
    // How long a lag must stay, not shrinking by more than the jitter, before
    // it is a gap. Longer than a busy machine holds up a source or the server
    // that passes its sound on; sound read late is held back that long.
    static constexpr double kSettleSeconds = 0.5;
    // Of the reads this soon after the first, the one that says the first
    // sound was heard earliest wins, however early.
    static constexpr double kFirstSoundSeconds = 0.1;
    // How long the first sound is held for the reads after it: longer than
    // a bursty source (a pipe source, some USB and Bluetooth microphones)
    // waits between bursts, whose first may come in several reads at once.
    static constexpr double kFirstBurstSeconds = 0.4;
    // How much earlier than the first read a later one may say the first
    // sound was heard, once kFirstSoundSeconds are past: further than a busy
    // machine holds up a source's first burst (over 0.1 s at a load of 35 on
    // 8 cores), less than a source that renders ahead hands its sound over
    // early.
    static constexpr double kFirstLateSeconds = 0.2;

    // Float samples of `channels` interleaved channels at `sampleRate`,
    // handed on in buffers of `chunkFrames` frames (a shorter one before a
    // gap and at the end), or as they were read when it is 0.
    //
    // A source connected again (after its server came back, or to another
    // output) gives `notBefore`: none of its sound lies before it (for a
    // microphone, where the sound already handed on ends or when its server
    // answered again, whichever is later; for an output's monitor, which
    // renders ahead, when the connection was begun). The whole connection
    // moves alike, so its sound stays back to back.
    CaptureTimeline(
        int sampleRate, int channels, int64_t chunkFrames = 0, std::optional<MediaTime> notBefore = std::nullopt);

    // The next `samples` of the source, read at `readAt` (the host clock) with
    // `framesWaitingBehind` more already read or waiting to be read after
    // them.
    void add(std::span<const float> samples, MediaTime readAt, int64_t framesWaitingBehind);

    // Sound whose place is known, in the order it was read, each buffer
    // stamped where its first frame lies and back to back with the one before
    // unless there is a gap between them, taken out of the timeline. At `now`
    // (the host clock) a lag that has stayed long enough becomes a gap.
    std::vector<AudioSampleBuffer> takePlaced(MediaTime now);
    // When sound held for a lag is placed if nothing more is read; none when
    // nothing is held.
    std::optional<MediaTime> placedBy() const;
    // Everything, also what is held for a lag (placed as the lag stands, as
    // late as it may lie) and a last buffer shorter than a chunk. For a
    // stream that stops.
    std::vector<AudioSampleBuffer> takeAll();
    // The source's clock, once its sound was found not kept in time because
    // of it (SourceClockReach): how far off it runs, and from when its sound
    // lay off the picture.
    const std::optional<SourceClockReach::OutOfReach>& clockOutOfReach() const { return m_reach.outOfReach(); }

    // How the source's clock is followed, as it stands.
    const SourceClockFollower& clock() const { return m_clock; }

private:
    struct Held {
        std::vector<float> samples;
        int64_t firstFrame = 0;
    };
    int64_t span(int64_t frames) const;
    // When the lag held for is placed if it does not shrink.
    int64_t settledByNs() const;
    // The lag grew in the last moments before it would have stayed.
    bool grewAsItStayed() const;
    // When the first sound is placed, however the reads come.
    int64_t firstPlacedByNs() const;
    // Places the held pieces that begin before `frame` where the count puts
    // them, and hands on every whole chunk.
    void placeBefore(int64_t frame);
    // Places everything held, after a gap as long as the smallest lag seen.
    void placeAsTheLagStands();
    // Hands on the first `frames` of the run, or all of it.
    void handOn(int64_t frames);
    void handOnRun();

    const int m_sampleRate;
    const int m_channels;
    const int64_t m_chunkFrames;
    const std::optional<int64_t> m_notBeforeNs;
    // How much later than the count puts it all sound lies, to keep it after
    // m_notBeforeNs; known from the first buffer handed on.
    std::optional<int64_t> m_lateByNs;
    SourceClockSeconds m_seconds; // how the source's count runs, second by second
    SourceClockFollower m_clock;
    SourceClockReach m_reach;
    int64_t m_gapsNs = 0; // the gaps cut into the sound so far
    int64_t m_sourceFrames = 0; // frames the source handed over so far
    int64_t m_frames = 0; // frames added so far, on the host clock
    // Where frame 0 would lie, with the gaps so far added to the count.
    std::optional<int64_t> m_originNs;
    std::deque<Held> m_held; // added, not yet placed
    // Placed back to back, short of a chunk: from frame m_runFirstFrame on,
    // placed from m_runOriginNs.
    std::vector<float> m_run;
    int64_t m_runFrames = 0;
    int64_t m_runFirstFrame = 0;
    int64_t m_runOriginNs = 0;
    std::vector<AudioSampleBuffer> m_placed; // handed on, not yet taken
    int64_t m_firstReadNs = 0;
    int64_t m_lastReadNs = 0;
    bool m_firstPlaced = false; // the first sound's place is fixed
    // While the held sound lags: the smallest lag seen since it began, and
    // since when it has not shrunk by more than the jitter.
    bool m_lagging = false;
    int64_t m_lagFromFrame = 0; // the first frame read late
    int64_t m_smallestLagNs = 0;
    int64_t m_lastLagNs = 0; // of the last piece read
    // While the held sound lags: where the lag grew by as long as nothing
    // was read, and the smallest lag seen since and since when it has not
    // shrunk by more than the jitter, while it stays grown.
    struct Grown {
        int64_t fromFrame = 0;
        int64_t smallestLagNs = 0;
        int64_t unchangedSinceNs = 0;
    };
    std::optional<Grown> m_grown;
    int64_t m_unchangedSinceNs = 0;
};
