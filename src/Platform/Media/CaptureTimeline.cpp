#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "Platform/Media/CaptureTimeline.h"

namespace {
constexpr int64_t kNanos = 1'000'000'000;
constexpr int64_t kJitterNs = int64_t(CaptureTimeline::kJitterSeconds * kNanos);
constexpr int64_t kSettleNs = int64_t(CaptureTimeline::kSettleSeconds * kNanos);
constexpr int64_t kFirstSoundNs = int64_t(CaptureTimeline::kFirstSoundSeconds * kNanos);
constexpr int64_t kFirstBurstNs = int64_t(CaptureTimeline::kFirstBurstSeconds * kNanos);
constexpr int64_t kFirstLateNs = int64_t(CaptureTimeline::kFirstLateSeconds * kNanos);
// A source read this recently is still delivering.
constexpr int64_t kStillDeliveringNs = kSettleNs / 5;

int64_t nanoseconds(MediaTime time)
{
    return time.convertScale(kNanos).value();
}
} // namespace

CaptureTimeline::CaptureTimeline(int sampleRate, int channels, int64_t chunkFrames, std::optional<MediaTime> notBefore)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 1)
    , m_channels(channels > 0 ? channels : 1)
    , m_chunkFrames(std::max<int64_t>(chunkFrames, 0))
    , m_notBeforeNs(notBefore ? std::optional(nanoseconds(*notBefore)) : std::nullopt)
    , m_clock(m_sampleRate, m_channels)
{
}

int64_t CaptureTimeline::span(int64_t frames) const
{
    return frames * kNanos / m_sampleRate;
}

bool CaptureTimeline::grewAsItStayed() const
{
    return m_grown && m_grown->unchangedSinceNs > m_unchangedSinceNs + kSettleNs - kStillDeliveringNs;
}

int64_t CaptureTimeline::settledByNs() const
{
    // A lag that grew just as it would have stayed (a piece read late, or
    // sound that stopped coming) is known only once the grown one has.
    return (grewAsItStayed() ? m_grown->unchangedSinceNs : m_unchangedSinceNs) + kSettleNs;
}

int64_t CaptureTimeline::firstPlacedByNs() const
{
    return m_firstReadNs + kFirstBurstNs;
}

void CaptureTimeline::add(std::span<const float> samples, MediaTime readAt, int64_t framesWaitingBehind)
{
    const int64_t sourceFrames = int64_t(samples.size()) / m_channels;
    if (sourceFrames <= 0)
        return;
    const int64_t readNs = nanoseconds(readAt);
    // How long nothing was read before this piece; none within a read.
    const int64_t pauseNs = m_originNs ? readNs - m_lastReadNs : 0;
    m_lastReadNs = readNs;
    // The last of these frames was heard before everything behind it.
    const int64_t heardByNs = readNs - span(std::max<int64_t>(framesWaitingBehind, 0));
    m_sourceFrames += sourceFrames;
    std::vector<float> resampled;
    m_clock.resample(samples.first(size_t(sourceFrames * m_channels)), resampled);
    const int64_t frames = int64_t(resampled.size()) / m_channels;
    if (frames > 0)
        m_held.push_back({ std::move(resampled), m_frames });
    m_frames += frames;
    // Where the count puts the last frame read, also the frames the
    // resampler still holds.
    const int64_t countedFrames = m_frames + m_clock.delayFrames();
    if (!m_originNs)
        m_firstReadNs = readNs;
    // Until the first sound is placed, the read that says it was heard
    // earliest wins: one piece handed over late does not move the rest. A
    // burst after kFirstSoundSeconds takes it back only as far as a first
    // burst is held up; one that says far earlier is ahead of its count.
    const int64_t heardFromNs = heardByNs - span(countedFrames);
    if (!m_originNs
        || (!m_firstPlaced && heardFromNs < *m_originNs
            && (readNs - m_firstReadNs < kFirstSoundNs || *m_originNs - heardFromNs <= kFirstLateNs)))
        m_originNs = heardFromNs;
    const int64_t lagNs = heardByNs - (*m_originNs + span(countedFrames));
    const int64_t grownNs = lagNs - std::exchange(m_lastLagNs, lagNs);
    if (m_firstPlaced) {
        // How the source's own count runs against the host clock, for the
        // follower and the watch on its reach.
        if (m_seconds.measure(heardByNs, heardByNs - span(m_sourceFrames), lagNs, m_gapsNs)) {
            m_clock.fit(m_seconds);
            // A whole second whose every read lay later than the sound was
            // heard, by more than the jitter: the sound lay off the picture.
            if (const SourceClockSeconds::Second& whole = m_seconds.seconds().back(); whole.leastLagNs < -kJitterNs)
                m_reach.soundOff(whole.startNs);
            m_reach.fit(m_seconds);
        }
        m_clock.steer(
            heardByNs, span(m_sourceFrames) - span(countedFrames) - (*m_originNs - m_gapsNs), lagNs, m_seconds);
    }
    if (lagNs > kJitterNs) {
        // Read later than counted: a source catching up, or sound missing.
        // Whichever it is shows once the lag shrinks or stays. A lag that
        // grew by as long as nothing was read is sound that stopped coming
        // (a dropout) after what was read late, if it stays grown: a block
        // handed over after a wait brings the rest soon after.
        if (m_lagging && pauseNs > 0 && grownNs > kJitterNs && grownNs >= pauseNs - kJitterNs) {
            m_grown = Grown { m_frames - frames, lagNs, readNs };
        } else if (m_grown && lagNs <= m_smallestLagNs + kJitterNs) {
            m_grown.reset();
        } else if (m_grown && lagNs < m_grown->smallestLagNs - kJitterNs) {
            m_grown->smallestLagNs = lagNs;
            m_grown->unchangedSinceNs = readNs;
        } else if (m_grown) {
            m_grown->smallestLagNs = std::min(m_grown->smallestLagNs, lagNs);
        }
        if (!m_lagging)
            m_lagFromFrame = m_frames - frames;
        if (!m_lagging || lagNs < m_smallestLagNs - kJitterNs) {
            m_lagging = true;
            m_smallestLagNs = lagNs;
            m_unchangedSinceNs = readNs;
        }
        m_smallestLagNs = std::min(m_smallestLagNs, lagNs);
        return;
    }
    // In time, caught up, or ahead (a source that renders ahead of the
    // clock): everything held lies where the count puts it.
    m_lagging = false;
    m_grown.reset();
    if (m_firstPlaced || readNs >= firstPlacedByNs()) {
        m_firstPlaced = true;
        placeBefore(m_frames);
    }
}

std::vector<AudioSampleBuffer> CaptureTimeline::takePlaced(MediaTime now)
{
    const int64_t nowNs = nanoseconds(now);
    if (m_originNs && !m_firstPlaced && nowNs >= firstPlacedByNs()) {
        m_firstPlaced = true;
        placeBefore(m_lagging ? m_lagFromFrame : m_frames);
    }
    if (m_lagging && nowNs >= settledByNs()) {
        // A lag is sound gone missing only when the source went on
        // delivering with it. Sound read late just before the source fell
        // silent may as well have been read late: nothing came after it to
        // tell, so it lies where the count puts it, never later than it was
        // heard, and a gap after it is left to the sound that comes next.
        // Whether it went on is asked of the moment the lag had stayed long
        // enough, not of now: a reader held up on a busy machine that comes
        // to it after the source ended would otherwise take a gap the source
        // went on delivering after for silence before the end.
        // A lag that grew and did not stay grown while the source went on
        // (a last piece read late) is the lag as it stood before.
        if (m_grown && m_lastReadNs < settledByNs() - kStillDeliveringNs)
            m_grown.reset();
        if (m_lastReadNs >= settledByNs() - kStillDeliveringNs) {
            // A gap cut while the source went on delivering: the sound before
            // it lay off the picture.
            m_reach.soundOff(*m_originNs + span(m_grown ? m_grown->fromFrame : m_lagFromFrame));
            placeAsTheLagStands();
        } else {
            m_lagging = false;
            m_grown.reset();
            placeBefore(m_frames);
        }
    }
    return std::exchange(m_placed, {});
}

std::optional<MediaTime> CaptureTimeline::placedBy() const
{
    std::optional<int64_t> due;
    if (m_originNs && !m_firstPlaced)
        due = firstPlacedByNs();
    if (m_lagging)
        due = std::min(due.value_or(INT64_MAX), settledByNs());
    if (!due)
        return std::nullopt;
    return MediaTime(*due, kNanos);
}

std::vector<AudioSampleBuffer> CaptureTimeline::takeAll()
{
    std::vector<float> rest;
    m_clock.drain(rest);
    if (const int64_t frames = int64_t(rest.size()) / m_channels; frames > 0) {
        m_held.push_back({ std::move(rest), m_frames });
        m_frames += frames;
    }
    m_firstPlaced = true;
    // With nothing after it to tell, a lag that grew just as it stayed is
    // the lag as it stood: a last piece read late.
    if (grewAsItStayed())
        m_grown.reset();
    placeAsTheLagStands();
    handOnRun();
    return std::exchange(m_placed, {});
}

void CaptureTimeline::placeAsTheLagStands()
{
    // A lag that stayed: the sound before it went missing. One that grew
    // after sound read late: the sound before it stopped coming, that read
    // late lying where the count puts it.
    if (m_lagging) {
        placeBefore(m_grown ? m_grown->fromFrame : m_lagFromFrame);
        const int64_t gapNs = m_grown ? m_grown->smallestLagNs : m_smallestLagNs;
        *m_originNs += gapNs;
        m_gapsNs += gapNs;
    }
    m_lagging = false;
    m_grown.reset();
    placeBefore(m_frames);
}

void CaptureTimeline::placeBefore(int64_t frame)
{
    while (!m_held.empty() && m_held.front().firstFrame < frame) {
        const Held& piece = m_held.front();
        // Sound after a gap starts a run of its own.
        if (m_runFrames > 0 && (m_runOriginNs != *m_originNs || m_runFirstFrame + m_runFrames != piece.firstFrame))
            handOnRun();
        if (m_runFrames == 0) {
            m_runOriginNs = *m_originNs;
            m_runFirstFrame = piece.firstFrame;
        }
        m_run.insert(m_run.end(), piece.samples.begin(), piece.samples.end());
        m_runFrames += int64_t(piece.samples.size()) / m_channels;
        m_held.pop_front();
        if (m_chunkFrames == 0)
            handOnRun();
        while (m_chunkFrames > 0 && m_runFrames >= m_chunkFrames)
            handOn(m_chunkFrames);
    }
}

void CaptureTimeline::handOnRun()
{
    if (m_runFrames > 0)
        handOn(m_runFrames);
}

void CaptureTimeline::handOn(int64_t frames)
{
    const auto samples = size_t(frames * m_channels);
    const int64_t startNs = m_runOriginNs + span(m_runFirstFrame);
    if (!m_lateByNs)
        m_lateByNs = m_notBeforeNs ? std::max<int64_t>(*m_notBeforeNs - startNs, 0) : 0;
    m_placed.push_back(AudioSampleBuffer::fromFloat(std::span<const float>(m_run.data(), samples), m_sampleRate,
        m_channels, MediaTime(startNs + *m_lateByNs, kNanos)));
    m_run.erase(m_run.begin(), m_run.begin() + ptrdiff_t(samples));
    m_runFirstFrame += frames;
    m_runFrames -= frames;
}
