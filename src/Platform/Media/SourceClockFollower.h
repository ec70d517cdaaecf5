// A live source's sound, resampled from the source's own sample clock onto
// the host clock.
//
// A sound card or a USB microphone counts its samples on a clock of its own,
// off the host clock by tens to hundreds of ppm (and a pipe or network source
// by whatever its sender's clock is off). Sound placed by its count then
// drifts from the picture without bound: later and later for a clock that
// runs fast, earlier and earlier for one that runs slow. So the follower
// measures, from reads that came in time, how far the source's count lies
// from the host clock: a line fitted through the least late read of each
// second over the last kFitSeconds (a median of slopes, so that seconds of
// stalls, floods, bursts and a busy machine's late reads do not tilt it),
// whose slope is the source's clock rate against the host clock. Its sound is resampled
// by that rate, and by a little more or less to take back, over
// kSteerSeconds, how far the sound already handed on lies from where it was
// heard. libswresample does the resampling (its compensation stretches a
// stream by a few ppm without a click); until the first correction the sound
// passes through untouched.
//
// Only a source read in time most of the time can be measured. One that
// hands over blocks ahead of its count, read now and then late enough to look
// in time, gives seconds in time that say nothing of its clock: steered by
// them, its sound would be stretched and squeezed by a percent, chasing reads
// that were in time by chance. So the sound is steered only while most seconds
// with a read (kInTimeShare of them, at least kInTimeFromSeconds) had one in
// time; otherwise its sound passes through as it came.
//
// A plain value used by one reading thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class SourceClockFollower {
public:
    // How many seconds of least late reads the rate is fitted through.
    static constexpr double kFitSeconds = 30.0;
    // How long the sound takes to come back to where it was heard, once
    // off. Short enough that a clock half a percent off, not yet measured,
    // stays within the jitter (a lag of kSteerSeconds times the rate's
    // error), long enough that the stretch is never heard.
    static constexpr double kSteerSeconds = 1.5;
    // How far off the sound may lie before it is steered back: far less
    // than the jitter, more than a source read in time is off.
    static constexpr double kSteerFromSeconds = 0.001;
    // The most the rate is taken to be off, and the most the sound is
    // stretched further to take back an offset: a clock further off is a
    // fault, not a clock.
    static constexpr double kMaxSkew = 0.01;
    static constexpr double kMaxSteer = 0.01;
    // How many of the seconds with a read, over the last kFitSeconds, must
    // have had one in time for the source to be steered.
    static constexpr double kInTimeShare = 2.0 / 3.0;
    static constexpr int kInTimeFromSeconds = 4;

    SourceClockFollower(int sampleRate, int channels);
    ~SourceClockFollower();
    SourceClockFollower(const SourceClockFollower&) = delete;
    SourceClockFollower& operator=(const SourceClockFollower&) = delete;

    // A read whose last frame was heard by `heardNs` (the host clock). One
    // that came in time gives `offsetNs`, how far that lies from where the
    // source's own count, from the same start, puts it (later is positive);
    // one read late or handed over ahead gives none.
    void measure(int64_t heardNs, std::optional<int64_t> offsetNs);
    // Sets how fast the sound is resampled from now on, given that the sound
    // handed on so far lies `lagNs` before where it was heard (after when
    // negative), at `nowNs`.
    void steer(int64_t nowNs, int64_t lagNs);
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
    struct Second {
        int64_t atNs; // the host clock of its least late read in time, or of its first read
        std::optional<int64_t> offsetNs; // the smallest offset read in it, none when no read came in time
    };
    // Where the source lies at `atNs`, or none before a whole second was
    // measured.
    std::optional<double> offsetAt(int64_t atNs) const;
    void fit();

    const int m_sampleRate;
    const int m_channels;
    std::deque<Second> m_seconds; // whole seconds with a read, oldest first
    bool m_steered = false; // most seconds with a read had one in time
    std::optional<Second> m_current; // the second being measured
    int64_t m_currentStartNs = 0;
    double m_fitSlope = 0; // how fast the offset grows, in ns per ns
    std::optional<double> m_skew;
    struct Resampler;
    std::unique_ptr<Resampler> m_resampler; // none while the sound passes through
};
