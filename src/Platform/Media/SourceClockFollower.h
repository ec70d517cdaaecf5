// A live source's sound, resampled from the source's own sample clock onto
// the host clock.
//
// A sound card or a USB microphone counts its samples on a clock of its own,
// off the host clock by tens to hundreds of ppm (and a pipe or network source
// by whatever its sender's clock is off, a percent or more). Sound placed by
// its count then drifts from the picture without bound: later and later for
// a clock that runs fast, earlier and earlier for one that runs slow. So the
// follower measures, from the reads that came in time (SourceClockSeconds),
// how far the source's count lies from the host clock: a line fitted through
// the least late read in time of each second over the last kFitSeconds (a
// median of slopes, so that seconds of stalls, floods, bursts and a busy
// machine's late reads do not tilt it), whose slope is the source's clock
// rate against the host clock. Its sound is resampled by that rate, and by a
// little more or less to take back, over kSteerSeconds, how far the sound
// already handed on lies from where it was heard. libswresample does the
// resampling (its compensation stretches a stream without a click).
//
// Until the rate is measured (a few seconds), a clock a percent or more off
// would run the sound out of the jitter, and a slow one's lag into a gap,
// before it could be: the reads would no longer come in time, and it would
// never be measured. So meanwhile the sound is steered by how far it lies from
// where it was heard alone, taken from the least late read in time of the
// last quarter second or two, once that is more than kQuickFromSeconds: a
// real device's clock is not that far off before its rate is measured, and
// passes through untouched; one a percent or more off stays within the
// jitter, in time to be measured.
//
// Only a source read in time most of the time can be measured. One that
// hands over blocks ahead of its count, read now and then late enough to look
// in time, gives seconds in time that say nothing of its clock: steered by
// them, its sound would be stretched and squeezed by a percent, chasing reads
// that were in time by chance. So the sound is steered by its rate only while
// most seconds with a read (kInTimeShare of them, at least kInTimeFromSeconds)
// had one in time, and by its offset alone only while most reads of the last
// quarter seconds came in time; otherwise its sound passes through as it came.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Media/SourceClockSeconds.h"

class SourceClockFollower {
public:
    // How many seconds of least late reads the rate is fitted through.
    static constexpr double kFitSeconds = SourceClockSeconds::kKeptSeconds;
    // How long the sound takes to come back to where it was heard, once
    // off. Short enough that a clock half a percent off, not yet measured,
    // stays within the jitter (a lag of kSteerSeconds times the rate's
    // error), long enough that the stretch is never heard.
    static constexpr double kSteerSeconds = 1.5;
    // How far off the sound may lie before it is steered back: far less
    // than the jitter, more than a source read in time is off.
    static constexpr double kSteerFromSeconds = 0.001;
    // Before the rate is measured: how far off the sound may lie before it
    // is steered back (further than a real device's clock runs it off in the
    // seconds its rate takes to measure), and how soon it is taken back, so
    // that a clock off by kMaxSteer stays within half the jitter.
    static constexpr double kQuickFromSeconds = 0.005;
    static constexpr double kQuickSteerSeconds = 0.6;
    // The most the rate is taken to be off, and the most the sound is
    // stretched further to take back an offset: a clock once measured is
    // kept up to 3 % off, and before it is measured kMaxSteer off, further
    // than any sound card. A clock the follower cannot keep in time (about
    // 2 % off from the first read, or further) is told (SourceClockReach).
    static constexpr double kMaxSkew = 0.015;
    static constexpr double kMaxSteer = 0.015;
    // How many of the seconds with a read, over the last kFitSeconds, must
    // have had one in time for the source to be steered by its rate.
    static constexpr double kInTimeShare = 2.0 / 3.0;
    static constexpr int kInTimeFromSeconds = 4;

    SourceClockFollower(int sampleRate, int channels);
    ~SourceClockFollower();
    SourceClockFollower(const SourceClockFollower&) = delete;
    SourceClockFollower& operator=(const SourceClockFollower&) = delete;

    // Fits the source's rate again, through the seconds measured so far;
    // called as each second is whole.
    void fit(const SourceClockSeconds& seconds);
    // Sets how fast the sound is resampled from now on, at `nowNs`: a read's
    // offset, the gaps cut before it aside, and `lagNs` make how far after
    // where the sound handed on lies it was heard, and the read just made was
    // heard `readLagNs` after it.
    void steer(int64_t nowNs, int64_t lagNs, int64_t readLagNs, const SourceClockSeconds& seconds);
    // The source's next samples (interleaved), resampled onto the host clock;
    // appended to `out`.
    void resample(std::span<const float> samples, std::vector<float>& out);
    // What the resampler still holds, for a stream that stops.
    void drain(std::vector<float>& out);
    // Frames taken in and not yet handed out (the resampler's own delay).
    int64_t delayFrames() const;

    // The source's clock against the host clock as measured (0.002: 0.2 %
    // fast), none until a few seconds have been seen.
    std::optional<double> skew() const;

private:
    // Where the source lies at `atNs`, or none while it is not steered by
    // its rate.
    std::optional<double> offsetAt(int64_t atNs, const SourceClockSeconds& seconds) const;
    // How far the sound lies from where it was heard by the least late read
    // in time of the last quarter seconds; none when most of them were not in
    // time.
    std::optional<int64_t> quickLag() const;

    struct Quarter {
        int64_t startNs = 0;
        int reads = 0;
        int inTime = 0;
        std::optional<int64_t> leastLagNs; // of the reads in time
    };

    const int m_sampleRate;
    const int m_channels;
    // Most seconds with a read had one in time, and enough of them for the
    // rate to be fitted.
    bool m_mostlyInTime = true;
    bool m_steered = false;
    double m_fitSlope = 0; // how fast the offset grows, in ns per ns
    std::optional<double> m_skew;
    Quarter m_quarter; // the quarter second being measured
    std::optional<Quarter> m_lastQuarter;
    struct Resampler;
    std::unique_ptr<Resampler> m_resampler; // none while the sound passes through
};
