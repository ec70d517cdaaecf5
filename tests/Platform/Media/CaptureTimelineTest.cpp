// Placing a live source's sound by its sample count: the first sound lies
// where what waited behind it says it was heard, blocks handed over at once
// lie back to back, sound that comes late and catches up fills its place, and
// only a lag that stays leaves a gap, held back until it has stayed.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Media/CaptureTimeline.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChunk = 480; // 10 ms

MediaTime seconds(double s)
{
    return MediaTime::fromSeconds(s, 1'000'000'000);
}

// One read at `at` seconds: `chunks` chunks of 10 ms, `waitingAfter` more
// chunks known to wait behind the last of them.
struct Read {
    double at;
    int chunks;
    int waitingAfter = 0;
};

// `count` reads of one chunk, 10 ms apart from `from` on: a source in time.
std::vector<Read> inTime(double from, int count)
{
    std::vector<Read> reads;
    for (int i = 0; i < count; ++i)
        reads.push_back({ from + 0.01 * i, 1 });
    return reads;
}

struct Pattern {
    const char* name;
    std::vector<Read> reads;
    // Where the first chunk of each read lies, in seconds on the clock.
    std::vector<std::pair<size_t, double>> expected;
    // For a connection made again: when it was begun.
    std::optional<double> notBefore = std::nullopt;
};

struct Placed {
    double start;
    double end;
};

// Feeds the reads and, after each one, takes what is placed at that moment.
// Returns every chunk's place in order, and the clock when it was handed on.
std::vector<std::pair<Placed, double>> run(
    const std::vector<Read>& reads, std::optional<double> notBefore = std::nullopt)
{
    CaptureTimeline timeline(kRate, 1, 0, notBefore ? std::optional(seconds(*notBefore)) : std::nullopt);
    const std::vector<float> chunk(kChunk, 0.25f);
    std::vector<std::pair<Placed, double>> placed;
    const auto take = [&](std::vector<AudioSampleBuffer> buffers, double at) {
        for (const AudioSampleBuffer& buffer : buffers)
            placed.push_back(
                { { buffer.presentationTime().seconds(), (buffer.presentationTime() + buffer.duration()).seconds() },
                    at });
    };
    for (const Read& read : reads) {
        // Nothing read in between: what is held is placed when it is due.
        if (const std::optional<MediaTime> due = timeline.placedBy(); due && due->seconds() < read.at)
            take(timeline.takePlaced(*due), due->seconds());
        for (int c = 0; c < read.chunks; ++c)
            timeline.add(chunk, seconds(read.at), int64_t(read.chunks - 1 - c + read.waitingAfter) * kChunk);
        take(timeline.takePlaced(seconds(read.at)), read.at);
    }
    take(timeline.takeAll(), reads.back().at);
    return placed;
}

template <typename... Parts> std::vector<Read> joined(Parts... parts)
{
    std::vector<Read> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

} // namespace

TEST(CaptureTimeline, PlacesSoundByItsCountAndLeavesAGapOnlyWhereALagStays)
{
    const std::vector<Pattern> patterns {
        // A source in time: each chunk was heard just before it was read.
        { "in time", inTime(1.0, 50), { { 0, 0.99 }, { 49, 1.48 } } },
        // The server held 0.2 s before the first read (a pipe filled before
        // the stream was opened): the first sound lies when it was heard.
        { "first sound waited", joined(std::vector<Read> { { 1.0, 20 } }, inTime(1.01, 10)),
            { { 0, 0.8 }, { 1, 1.0 } } },
        // Real time, a stall of a second, then what the source held at once
        // and real time again: the flood fills the stall.
        { "stall then flood", joined(inTime(1.0, 50), std::vector<Read> { { 2.49, 100 } }, inTime(2.5, 20)),
            { { 50, 1.49 }, { 51, 2.49 } } },
        // The same flood handed over in two pieces, a moment apart.
        { "flood in pieces",
            joined(inTime(1.0, 50), std::vector<Read> { { 2.49, 30 }, { 2.495, 70 } }, inTime(2.5, 20)),
            { { 50, 1.49 }, { 51, 1.79 }, { 52, 2.49 } } },
        // Nothing for a second, then real time: the second is a gap, and
        // the sound after it lies where it was heard.
        { "true dropout", joined(inTime(1.0, 50), inTime(2.5, 100)), { { 49, 1.48 }, { 50, 2.49 }, { 149, 3.48 } } },
        // The same for longer than the clock's measure keeps (a device that
        // slept): nothing measured before it is left to fit by.
        { "long dropout", joined(inTime(1.0, 50), inTime(41.5, 100)), { { 49, 1.48 }, { 50, 41.49 }, { 149, 42.48 } } },
        // A stall of a second of which the source held 0.4 s: the rest is a
        // gap, before what it held.
        { "part of the stall held", joined(inTime(1.0, 50), std::vector<Read> { { 2.5, 40 } }, inTime(2.51, 100)),
            { { 50, 2.1 }, { 51, 2.5 } } },
        // The first piece handed over 8 ms late, the rest in time: the first
        // sound lies where the reads after it say.
        { "first piece late", joined(std::vector<Read> { { 1.008, 1 } }, inTime(1.01, 20)),
            { { 0, 0.99 }, { 1, 1.0 } } },
        // A source that hands over two seconds every two seconds: the blocks
        // lie back to back, the first when it was heard, before it was read.
        { "blocks of two seconds", { { 1.0, 200 }, { 3.0, 200 }, { 5.01, 200 } },
            { { 0, -1.0 }, { 1, 1.0 }, { 2, 3.0 } } },
        // Two seconds handed over ahead of the clock (a source that renders
        // ahead) lie where the count puts them.
        { "ahead of the clock", { { 1.0, 1 }, { 1.2, 200 }, { 3.01, 1 } }, { { 1, 1.0 }, { 2, 3.0 } } },
        // The last pieces before the source falls silent for two seconds
        // read 0.12 s late, with nothing after them to tell whether the lag
        // stayed: they lie where the count puts them, not inside the
        // silence, and the silence is a gap before the sound after it.
        { "late just before a dropout", joined(inTime(1.0, 288), inTime(4.0, 12), inTime(6.0, 60)),
            { { 288, 3.87 }, { 300, 5.99 } } },
        // Bursts of a quarter second, the first read 37 ms late.
        { "bursts, the first read late", { { 1.0, 30 }, { 1.243, 28 }, { 1.503, 26 } },
            { { 0, 0.663 }, { 1, 0.963 }, { 2, 1.243 } } },
        // The same, the first burst handed over in two reads a moment apart.
        { "bursts, the first read late in two", { { 1.0, 20, 10 }, { 1.002, 10 }, { 1.243, 28 }, { 1.503, 26 } },
            { { 0, 0.663 }, { 1, 0.863 }, { 2, 0.963 }, { 3, 1.243 } } },
        // The last 0.1 s before a dropout of 0.3 s read 60 ms late: it lies
        // where it was heard, and the gap, as long as the dropout, where the
        // sound stopped.
        { "late, then a dropout", joined(inTime(1.0, 40), inTime(1.46, 10), inTime(1.8, 60)),
            { { 40, 1.39 }, { 50, 1.79 }, { 109, 2.38 } } },
        // A dropout of 0.3 s whose lag has all but stayed when a last piece
        // is read 40 ms late, and the source stops, or falls silent for a
        // while: the dropout is the gap, the late piece lies where the count
        // puts it.
        { "a last piece late as a dropout's lag stays, then the end",
            joined(inTime(1.0, 50), inTime(1.8, 41), std::vector<Read> { { 2.25, 1 } }),
            { { 50, 1.79 }, { 91, 2.2 } } },
        { "a last piece late as a dropout's lag stays, then silence",
            joined(inTime(1.0, 50), inTime(1.8, 41), std::vector<Read> { { 2.25, 1 }, { 4.0, 1 } }),
            { { 50, 1.79 }, { 91, 2.2 }, { 92, 3.99 } } },
        // A short lag is jitter, however often it comes.
        { "jitter", { { 1.0, 1 }, { 1.035, 1 }, { 1.04, 1 }, { 1.055, 1 } }, { { 1, 1.0 }, { 3, 1.02 } } },
        // A connection made again at 1.2 s whose first read hands over a
        // second heard before it (a source that renders ahead): the whole
        // connection lies from where it was begun, back to back.
        { "connected again, a block ahead", joined(std::vector<Read> { { 1.5, 100 } }, inTime(1.51, 50)),
            { { 0, 1.2 }, { 1, 2.2 }, { 50, 2.69 } }, 1.2 },
        // Connected again at 0.9 s and first heard after it: it lies where
        // it was heard.
        { "connected again, heard after", inTime(1.0, 20), { { 0, 0.99 }, { 19, 1.18 } }, 0.9 },
    };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const auto placed = run(pattern.reads, pattern.notBefore);
        // Every chunk is kept, and none overlaps the one before it.
        size_t chunks = 0;
        for (const Read& read : pattern.reads)
            chunks += size_t(read.chunks);
        ASSERT_GE(placed.size(), chunks);
        ASSERT_LE(placed.size(), chunks + 1);
        for (size_t i = 1; i < placed.size(); ++i)
            EXPECT_GE(placed[i].first.start, placed[i - 1].first.end - 1e-6) << "chunk " << i;
        // Each read's first chunk lies where expected.
        std::vector<size_t> firstChunk;
        size_t at = 0;
        for (const Read& read : pattern.reads) {
            firstChunk.push_back(at);
            at += size_t(read.chunks);
        }
        for (const auto& [read, start] : pattern.expected)
            EXPECT_NEAR(placed[firstChunk[read]].first.start, start, 1e-6) << "read " << read;
    }
}

// Sound that comes late is held back only while its place is not known: a
// lag that stays is placed kSettleSeconds after it stopped shrinking, and no
// sound lies later than it was read.
TEST(CaptureTimeline, SoundReadLateIsHandedOnOnceALagHasStayedAndNeverLiesLaterThanItWasRead)
{
    // Real time, a stall of a second, then real time with a flood that
    // brings back half of it 0.2 s later.
    const std::vector<Read> reads
        = joined(inTime(1.0, 50), inTime(2.5, 20), std::vector<Read> { { 2.7, 51 } }, inTime(2.71, 100));
    const auto placed = run(reads);
    double latest = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        // The time it was read: the reads are in order, one chunk each
        // except the flood.
        const size_t read = i < 70 ? i : i <= 120 ? 70 : i - 50;
        EXPECT_LE(placed[i].first.end, reads[read].at + 1e-6) << "chunk " << i;
        latest = std::max(latest, placed[i].second - reads[read].at);
    }
    // The half second still missing is a gap before the sound that came late.
    EXPECT_NEAR(placed[50].first.start, 1.49 + 0.5, 1e-6);
    // Handed on once the lag had stayed for kSettleSeconds after the flood
    // shrank it.
    EXPECT_NEAR(placed[50].second, 2.7 + CaptureTimeline::kSettleSeconds, 1e-6);
    EXPECT_NEAR(latest, 0.2 + CaptureTimeline::kSettleSeconds, 1e-6);
    // Sound in time is handed on as it is read.
    EXPECT_EQ(placed[49].second, reads[49].at);
}

// A reader held up on a busy machine comes to a lag that stayed only after
// the source ended: the lag is still a gap, since the source went on
// delivering until it had stayed.
TEST(CaptureTimeline, ALagThatStayedIsAGapHoweverLateTheReaderComesToIt)
{
    CaptureTimeline timeline(kRate, 1, 0);
    const std::vector<float> chunk(kChunk, 0.25f);
    // Half a second in time, 0.3 s never delivered, half a second more: the
    // lag has stayed by 2.3 s, the last read being at 2.29 s.
    for (const Read& read : joined(inTime(1.0, 50), inTime(1.8, 50)))
        timeline.add(chunk, seconds(read.at), 0);
    std::vector<AudioSampleBuffer> placed = timeline.takePlaced(seconds(2.3 + 0.25));
    for (AudioSampleBuffer& buffer : timeline.takeAll())
        placed.push_back(std::move(buffer));
    ASSERT_EQ(placed.size(), 100u);
    EXPECT_NEAR(placed[49].presentationTime().seconds(), 1.48, 1e-6);
    EXPECT_NEAR(placed[50].presentationTime().seconds(), 1.79, 1e-6);
}

// Pieces read in whatever lengths the server hands over are handed on in
// chunks of one length, back to back; only the last before a gap, and the
// last of all, are shorter, so that the gap lies exactly where the sound
// stopped.
TEST(CaptureTimeline, SoundIsHandedOnInChunksShortOnlyBeforeAGapAndAtTheEnd)
{
    CaptureTimeline timeline(kRate, 2, kChunk);
    std::vector<AudioSampleBuffer> handedOn;
    const auto take = [&](std::vector<AudioSampleBuffer> buffers) {
        handedOn.insert(handedOn.end(), buffers.begin(), buffers.end());
    };
    // In time, in pieces of 100 to 700 frames; nothing for half a second;
    // in time again.
    const int64_t pieces[] = { 100, 700, 333, 480, 7, 500, 611, 200 };
    int64_t frames = 0;
    double at = 1.0;
    for (const int64_t piece : pieces) {
        at += double(piece) / kRate;
        frames += piece;
        timeline.add(std::vector<float>(size_t(piece) * 2, 0.25f), seconds(at), 0);
        take(timeline.takePlaced(seconds(at)));
    }
    const int64_t beforeGap = frames;
    const double resumedAt = at + 0.5;
    for (int i = 0; i < 60; ++i) {
        at = resumedAt + 0.01 * (i + 1);
        timeline.add(std::vector<float>(size_t(kChunk) * 2, 0.25f), seconds(at), 0);
        take(timeline.takePlaced(seconds(at)));
    }
    take(timeline.takeAll());

    int64_t total = 0;
    size_t gapAt = 0;
    for (size_t i = 0; i < handedOn.size(); ++i) {
        total += handedOn[i].frameCount();
        EXPECT_EQ(handedOn[i].channelCount(), 2);
        const bool last = i + 1 == handedOn.size();
        const double step = last
            ? 0
            : (handedOn[i + 1].presentationTime() - (handedOn[i].presentationTime() + handedOn[i].duration()))
                  .seconds();
        if (std::abs(step) > 1e-6) {
            EXPECT_EQ(gapAt, 0u) << "a second gap after buffer " << i;
            gapAt = i + 1;
            EXPECT_NEAR(step, 0.5, 1e-6);
        } else if (!last) {
            EXPECT_EQ(handedOn[i].frameCount(), kChunk) << "buffer " << i;
        }
    }
    EXPECT_EQ(total, beforeGap + 60 * kChunk);
    ASSERT_GT(gapAt, 0u);
    // The sound after the gap lies where it was heard.
    EXPECT_NEAR(handedOn[gapAt].presentationTime().seconds(), resumedAt, 1e-6);
}

namespace {

// A source whose sample clock runs `skew` off the host clock (0.002: 0.2 %
// fast), delivering what it heard in pieces read at times the shape gives:
// one read per piece of `pieceSeconds` of the host clock, each read
// `delayAt(t)` seconds after the piece's end was heard, handed over
// together with the pieces read at the same moment (each knowing what waits
// behind it). Its sound is 0.5 but for 10 ms of silence every kMarkerSeconds
// of the host clock, from the first one: where each silence lies in the
// placed sound against when it was heard is how far the sound lies from where
// it was heard.
constexpr double kMarkerSeconds = 0.25;

struct ClockShape {
    const char* name;
    std::function<double(double)> skewAt; // the source's clock against the host clock at a host second
    std::function<double(double)> delayAt; // how late the piece heard by a host second is read
    double pieceSeconds = 0.01;
    // How near where they were heard its silences lie from the tenth second.
    double withinSeconds = CaptureTimeline::kJitterSeconds;
};

struct ClockRun {
    std::vector<std::pair<double, double>> markers; // (heard, placed) in host seconds
    int gaps = 0; // breaks between placed buffers
    std::optional<double> firstGapAt; // where the first break lies, in host seconds from the start
    double overlapSeconds = 0; // the most a buffer began before the one before it ended
    double placedSeconds = 0;
    std::optional<double> skew; // as the follower measured it at the end
    // At each read, in host seconds from the start: how far the rate the
    // follower works with lies from the source's clock.
    std::vector<std::pair<double, double>> rateErrors;
    std::optional<SourceClockReach::OutOfReach> outOfReach; // the clock as found past the follower's reach
};

ClockRun runClock(const ClockShape& shape, double takeSeconds)
{
    CaptureTimeline timeline(kRate, 1, kChunk);
    constexpr double kStart = 100.0; // the host clock when the source starts
    // Each piece: its samples, and when it was heard to its end.
    struct Piece {
        std::vector<float> samples;
        double heardBy;
        double readAt;
    };
    std::vector<Piece> pieces;
    double counted = 0; // source frames counted, fractional
    int64_t whole = 0;
    for (double t = 0; t < takeSeconds - 1e-9; t += shape.pieceSeconds) {
        const double end = t + shape.pieceSeconds;
        counted += shape.pieceSeconds * kRate * (1 + shape.skewAt(t));
        Piece piece { {}, kStart + end, 0 };
        const int64_t upTo = int64_t(counted);
        // The source's frame n is heard at the host time its count says.
        for (int64_t n = whole; n < upTo; ++n) {
            const double heard = t + double(n - whole) / double(upTo - whole) * shape.pieceSeconds;
            const double intoMarker = heard / kMarkerSeconds - std::floor(heard / kMarkerSeconds);
            piece.samples.push_back(heard >= kMarkerSeconds && intoMarker * kMarkerSeconds < 0.01 ? 0.0f : 0.5f);
        }
        whole = upTo;
        piece.readAt = kStart + end + shape.delayAt(end);
        if (!pieces.empty())
            piece.readAt = std::max(piece.readAt, pieces.back().readAt);
        pieces.push_back(std::move(piece));
    }
    ClockRun run;
    std::vector<AudioSampleBuffer> placed;
    const auto take
        = [&](std::vector<AudioSampleBuffer> buffers) { placed.insert(placed.end(), buffers.begin(), buffers.end()); };
    for (size_t i = 0; i < pieces.size();) {
        size_t j = i;
        while (j < pieces.size() && pieces[j].readAt == pieces[i].readAt)
            ++j;
        const double at = pieces[i].readAt;
        if (const std::optional<MediaTime> due = timeline.placedBy(); due && due->seconds() < at)
            take(timeline.takePlaced(*due));
        for (size_t k = i; k < j; ++k) {
            int64_t behind = 0;
            for (size_t l = k + 1; l < j; ++l)
                behind += int64_t(pieces[l].samples.size());
            timeline.add(pieces[k].samples, seconds(at), behind);
        }
        take(timeline.takePlaced(seconds(at)));
        run.rateErrors.push_back(
            { at - kStart, std::abs(shape.skewAt(at - kStart) - timeline.clock().skew().value_or(0)) });
        i = j;
    }
    run.skew = timeline.clock().skew();
    take(timeline.takeAll());

    run.outOfReach = timeline.clockOutOfReach();
    std::optional<double> lastEnd;
    bool quiet = false;
    for (const AudioSampleBuffer& buffer : placed) {
        const double start = buffer.presentationTime().seconds();
        if (lastEnd) {
            if (start > *lastEnd + 1e-6 && ++run.gaps == 1)
                run.firstGapAt = *lastEnd - kStart;
            run.overlapSeconds = std::max(run.overlapSeconds, *lastEnd - start);
        }
        lastEnd = start + buffer.duration().seconds();
        run.placedSeconds += buffer.duration().seconds();
        const std::span<const float> samples = buffer.floatSamples();
        for (size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] < 0.25f && !quiet) {
                const double at = start + double(i) / kRate - kStart;
                run.markers.push_back({ std::round(at / kMarkerSeconds) * kMarkerSeconds, at });
            }
            quiet = samples[i] < 0.25f;
        }
    }
    return run;
}

} // namespace

// A source whose clock runs off the host clock, steadily or stepping, read
// in time, with jitter, in bursts, or stalled and flooded: from its tenth
// second on every silence lies within the jitter of where it was heard
// (within a few ms for a steady clock, whose rate is measured), and the sound
// runs on without a gap or a repeat. The sound is never stretched or
// squeezed further than the rate measured is off the clock and kMaxSteer
// more: an offset is taken back no faster, however large.
TEST(CaptureTimeline, FollowsASourceClockOffTheHostClock)
{
    const auto steady = [](double skew) { return [skew](double) { return skew; }; };
    const auto stepAt30
        = [](double before, double after) { return [before, after](double t) { return t < 30 ? before : after; }; };
    const auto inTime = [](double) { return 0.0; };
    std::mt19937 random(71);
    const auto jitter = [&random](double maxSeconds) {
        return [&random, maxSeconds](double) { return std::uniform_real_distribution<double>(0, maxSeconds)(random); };
    };
    // A second in every ten held back and handed over at once at its end.
    const auto stalls = [](double t) {
        const double into = std::fmod(t, 10.0);
        return into > 5.0 && into <= 6.0 ? 6.0 - into : 0.0;
    };
    // What the follower reaches on a clock that keeps its rate.
    constexpr double kSteady = 0.005;
    const std::vector<ClockShape> shapes {
        { "0.5 % fast, in time", steady(0.005), inTime, 0.01, kSteady },
        { "0.5 % slow, in time", steady(-0.005), inTime, 0.01, kSteady },
        { "0.2 % fast, read up to 25 ms late", steady(0.002), jitter(0.025), 0.01, kSteady },
        { "0.2 % slow, read up to 25 ms late", steady(-0.002), jitter(0.025), 0.01, kSteady },
        { "0.5 % slow, stalled a second in ten", steady(-0.005), stalls, 0.01, kSteady },
        { "0.5 % fast, stalled a second in ten", steady(0.005), stalls, 0.01, kSteady },
        { "0.2 % slow, in bursts of 0.25 s", steady(-0.002), inTime, 0.25, kSteady },
        { "in time, a clock right", steady(0), jitter(0.02), 0.01, kSteady },
        { "0.3 % fast, then 0.3 % slow", stepAt30(0.003, -0.003), jitter(0.01) },
        // A step of 1 %: the offset it leaves, while the fit catches up, is
        // taken back at kMaxSteer.
        { "right, then 1 % fast", stepAt30(0, 0.01), inTime },
        { "0.5 % slow, then 0.5 % fast", stepAt30(-0.005, 0.005), inTime },
        { "0.5 % slow, then 0.5 % fast, in bursts of 0.25 s", stepAt30(-0.005, 0.005), inTime, 0.25 },
    };
    for (const ClockShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const ClockRun run = runClock(shape, 60);
        EXPECT_EQ(run.gaps, 0);
        EXPECT_LT(run.overlapSeconds, 1e-6);
        EXPECT_NEAR(run.placedSeconds, 60, 0.03);
        // The rate measured is the source's clock against the host clock.
        ASSERT_TRUE(run.skew.has_value());
        EXPECT_NEAR(*run.skew, shape.skewAt(60), 0.0001);
        double worst = 0;
        double worstAt = 0;
        int checked = 0;
        for (const auto& [heard, placed] : run.markers) {
            if (heard < 10)
                continue;
            ++checked;
            if (std::abs(placed - heard) > worst) {
                worst = std::abs(placed - heard);
                worstAt = heard;
            }
        }
        EXPECT_GE(checked, int(49 / kMarkerSeconds));
        EXPECT_LE(worst, shape.withinSeconds) << "the silence heard at " << worstAt << " s";
        int tooFast = 0;
        for (size_t i = 1; i < run.markers.size(); ++i) {
            const auto& [heardFrom, placedFrom] = run.markers[i - 1];
            const auto& [heardTo, placedTo] = run.markers[i];
            // How far off the rate worked with was between the two (the
            // resampler holds a few ms), and the markers' own precision.
            double rateOff = 0;
            for (const auto& [at, off] : run.rateErrors)
                if (at >= heardFrom - 0.05 && at <= heardTo + 0.05)
                    rateOff = std::max(rateOff, off);
            const double heard = heardTo - heardFrom;
            const double off = std::abs(placedTo - placedFrom - heard);
            if (off > (rateOff + SourceClockFollower::kMaxSteer) * heard + 2.0 / kRate && ++tooFast <= 3)
                ADD_FAILURE() << "the silences heard at " << heardFrom << " s and " << heardTo << " s lie "
                              << off / heard * 100 << " % further apart or nearer, the rate worked with "
                              << rateOff * 100 << " % off";
        }
        EXPECT_EQ(tooFast, 0);
        EXPECT_FALSE(run.outOfReach) << "skew " << run.outOfReach->skew;
        std::printf("%s: worst %.1f ms from the tenth second on\n", shape.name, worst * 1000);
    }
}

// A source that hands its sound over in blocks ahead of its count (a sender
// that writes each block 0.2 s before its time), read now and then late by
// a reader held up: some of its reads look in time by chance and tell
// nothing of its clock. Its sound passes through as it came, neither
// stretched nor squeezed.
TEST(CaptureTimeline, ASourceAheadOfItsCountReadLateNowAndThenIsNotStretched)
{
    struct Blocks {
        double seconds;
        double readUpToLate;
    };
    for (const Blocks blocks : { Blocks { 2.0, 0.25 }, Blocks { 0.5, 0.25 }, Blocks { 0.5, 0.4 } }) {
        const auto delay = [blocks](double end) {
            const int block = int(std::ceil(end / blocks.seconds - 1e-9)) - 1;
            std::mt19937 random(uint32_t(block * 7919 + 13));
            const double writtenAt = block == 0 ? 0.0 : blocks.seconds * block - 0.2;
            return writtenAt + std::uniform_real_distribution<double>(0, blocks.readUpToLate)(random) - end;
        };
        SCOPED_TRACE(
            testing::Message() << blocks.seconds << " s blocks, read up to " << blocks.readUpToLate << " s late");
        const ClockRun run = runClock({ "ahead", [](double) { return 0.0; }, delay }, 60);
        EXPECT_NEAR(run.placedSeconds, 60, 0.001);
        EXPECT_LT(run.overlapSeconds, 1e-6);
        EXPECT_FALSE(run.outOfReach) << "skew " << run.outOfReach->skew;
    }
}

// Every clock, however far off and whenever it changes, is either followed
// (every marker within the jitter of where it was heard, no gap) or told,
// with how far it runs and from a moment no later than its first marker off
// the picture or its first gap: a hole is never cut, nor a marker left off,
// untold. A clock off by no more than a real device's is followed and never
// told, and reads that only scatter are never taken for a clock.
TEST(CaptureTimeline, EveryClockIsFollowedOrToldWithHowFarAndFromWhen)
{
    const auto steady = [](double skew) { return [skew](double) { return skew; }; };
    const auto stepAt
        = [](double at, double before, double after) { return [=](double t) { return t < at ? before : after; }; };
    const auto inTime = [](double) { return 0.0; };
    std::mt19937 random(29);
    const auto jitter = [&random](double maxSeconds) {
        return [&random, maxSeconds](double) { return std::uniform_real_distribution<double>(0, maxSeconds)(random); };
    };
    const auto stalls = [](double t) {
        const double into = std::fmod(t, 10.0);
        return into > 5.0 && into <= 6.0 ? 6.0 - into : 0.0;
    };
    // Either: close to the follower's reach, the row holds whichever it is.
    // NotAClock: a source that loses sound now and then on a clock that is
    // right has its gaps, and no clock is told.
    enum class Outcome { Followed, Told, Either, NotAClock };
    using enum Outcome;
    struct Row {
        ClockShape shape;
        Outcome outcome;
    };
    const Row rows[] = {
        { { "right", steady(0), inTime }, Followed },
        { { "0.05 % fast, read up to 10 ms late", steady(0.0005), jitter(0.01) }, Followed },
        { { "0.05 % slow, read up to 10 ms late", steady(-0.0005), jitter(0.01) }, Followed },
        { { "0.5 % fast", steady(0.005), inTime }, Followed },
        { { "0.5 % slow", steady(-0.005), inTime }, Followed },
        { { "1 % fast", steady(0.01), inTime }, Followed },
        { { "1 % slow", steady(-0.01), inTime }, Followed },
        { { "1.2 % fast", steady(0.012), inTime }, Followed },
        { { "1.2 % slow", steady(-0.012), inTime }, Followed },
        { { "1.4 % fast", steady(0.014), inTime }, Followed },
        { { "1.4 % slow", steady(-0.014), inTime }, Followed },
        { { "1.6 % fast", steady(0.016), inTime }, Followed },
        { { "1.6 % slow", steady(-0.016), inTime }, Followed },
        { { "2 % fast", steady(0.02), inTime }, Either },
        { { "2 % slow", steady(-0.02), inTime }, Told },
        { { "3 % fast", steady(0.03), inTime }, Told },
        { { "3 % slow", steady(-0.03), inTime }, Told },
        { { "right, then 1.2 % slow from 20 s", stepAt(20, 0, -0.012), inTime }, Followed },
        { { "right, then 1.2 % fast from 20 s", stepAt(20, 0, 0.012), inTime }, Followed },
        { { "0.6 % fast, then 0.6 % slow from 30 s", stepAt(30, 0.006, -0.006), inTime }, Followed },
        { { "1.2 % fast, read up to 25 ms late", steady(0.012), jitter(0.025) }, Followed },
        { { "1.2 % slow, in bursts of 0.25 s", steady(-0.012), inTime, 0.25 }, Followed },
        { { "1 % fast, stalled a second in ten", steady(0.01), stalls }, Followed },
        { { "2 % fast, read up to 25 ms late", steady(0.02), jitter(0.025) }, Either },
        { { "2 % fast, in bursts of 0.25 s", steady(0.02), inTime, 0.25 }, Either },
        { { "2 % slow, read up to 25 ms late", steady(-0.02), jitter(0.025) }, Told },
        { { "5 % slow, stalled a second in ten", steady(-0.05), stalls }, Told },
        { { "in time, losing a second of sound in ten",
              [](double t) { return std::fmod(t, 10.0) >= 5.0 && std::fmod(t, 10.0) < 6.0 ? -1.0 : 0.0; }, inTime },
            NotAClock },
    };
    constexpr double kTake = 60;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape.name);
        const ClockRun run = runClock(row.shape, kTake);
        EXPECT_LT(run.overlapSeconds, 1e-6);
        if (row.outcome == NotAClock) {
            EXPECT_FALSE(run.outOfReach) << "told " << run.outOfReach->skew * 100 << " % off";
            continue;
        }
        // The first marker off the picture, from the first one on.
        std::optional<double> firstOff;
        double worst = 0;
        for (const auto& [heard, placed] : run.markers) {
            worst = std::max(worst, std::abs(placed - heard));
            if (!firstOff && std::abs(placed - heard) > CaptureTimeline::kJitterSeconds)
                firstOff = heard;
        }
        EXPECT_GE(run.markers.size(), size_t(kTake / kMarkerSeconds) - 2);
        const std::optional<double> firstMiss
            = run.firstGapAt && (!firstOff || *run.firstGapAt < *firstOff) ? run.firstGapAt : firstOff;
        if (row.outcome == Followed || (row.outcome == Either && !run.outOfReach)) {
            EXPECT_FALSE(run.outOfReach) << "told " << run.outOfReach->skew * 100 << " % off from "
                                         << double(run.outOfReach->sinceNs) / 1e9 - 100.0 << " s";
            EXPECT_EQ(run.gaps, 0) << "the first at " << run.firstGapAt.value_or(-1) << " s";
            EXPECT_FALSE(firstOff) << "the marker heard at " << firstOff.value_or(-1) << " s";
            EXPECT_NEAR(run.placedSeconds, kTake, 0.05);
            // How far the sound was stretched or squeezed between two
            // markers against how it was heard: a real device's clock from
            // the first marker on, which keeps its pitch; any other from the
            // tenth second on, where its rate is known.
            const bool realDevice
                = std::abs(row.shape.skewAt(0)) <= 0.0005 && std::abs(row.shape.skewAt(kTake)) <= 0.0005;
            double stretch = 0;
            for (size_t i = 1; i < run.markers.size(); ++i) {
                if (realDevice || run.markers[i - 1].first >= 10)
                    stretch = std::max(stretch,
                        std::abs((run.markers[i].second - run.markers[i - 1].second)
                                / (run.markers[i].first - run.markers[i - 1].first)
                            - 1));
            }
            std::printf("%s: followed, worst marker %.1f ms, %d gaps, stretched up to %.3f %%\n", row.shape.name,
                worst * 1000, run.gaps, stretch * 100);
            // As much as before the follower steered a clock not yet
            // measured: it never does a real device's.
            if (realDevice) {
                EXPECT_LT(stretch, 0.0012);
            }
            continue;
        }
        ASSERT_TRUE(run.outOfReach) << "the worst marker " << worst * 1000 << " ms off, " << run.gaps << " gaps";
        const double since = double(run.outOfReach->sinceNs) / 1e9 - 100.0;
        std::printf("%s: told %+.2f %% off from %.2f s; first marker off at %.2f s, first gap at %.2f s\n",
            row.shape.name, run.outOfReach->skew * 100, since, firstOff.value_or(-1), run.firstGapAt.value_or(-1));
        // Told only of sound that was not kept in time.
        EXPECT_TRUE(run.gaps > 0 || worst > CaptureTimeline::kJitterSeconds - 0.005)
            << "told, the worst marker " << worst * 1000 << " ms off";
        const double skew = row.shape.skewAt(since);
        EXPECT_NEAR(run.outOfReach->skew, skew, std::abs(skew) * 0.1);
        // From no later than the sound first lay off the picture, and not
        // long before.
        if (firstMiss) {
            EXPECT_LE(since, *firstMiss + kMarkerSeconds);
            EXPECT_GE(since, *firstMiss - 1.0);
        }
    }
}
