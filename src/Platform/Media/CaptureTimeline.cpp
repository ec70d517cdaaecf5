#include <algorithm>

#include "Platform/Media/CaptureTimeline.h"

namespace {
constexpr int64_t kNanos = 1'000'000'000;

int64_t nanoseconds(MediaTime time)
{
    return time.convertScale(kNanos).value();
}
} // namespace

CaptureTimeline::CaptureTimeline(int sampleRate, MediaTime openedAt)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 1)
    , m_openedAtNs(nanoseconds(openedAt))
{
}

MediaTime CaptureTimeline::place(int64_t frames, MediaTime now, MediaTime latency)
{
    const auto span = [this](int64_t count) { return count * kNanos / m_sampleRate; };
    const int64_t nowNs = nanoseconds(now);
    if (!m_firstNs) {
        m_arrivalStartNs = nowNs - span(frames);
        // The server's estimate of the sound's age is that of a source
        // handing it over as it is heard when it is short. A longer one is a
        // block handed over at once, whose age it cannot know: a source that
        // renders ahead reports what it has queued as old, and placing that
        // seconds in the past would leave the samples behind the clock from
        // the start. Nor does a stream hold sound from before it was opened.
        const int64_t latencyNs = nanoseconds(latency);
        const bool heardAsHandedOver = latencyNs > 0 && latencyNs <= int64_t(kMaxLagSeconds * kNanos);
        m_firstNs = std::max(m_arrivalStartNs - (heardAsHandedOver ? latencyNs : 0), m_openedAtNs);
    } else {
        // Sound ahead of the clock (a block at once) is simply early; sound
        // that falls behind it by more than the bound went missing.
        const int64_t lagNs = nowNs - (m_arrivalStartNs + m_shiftNs + span(m_frames + frames));
        if (lagNs > (m_gapNoted ? 0 : int64_t(kMaxLagSeconds * kNanos)))
            m_shiftNs += lagNs;
    }
    m_gapNoted = false;
    const int64_t placedNs = *m_firstNs + m_shiftNs + span(m_frames);
    m_frames += frames;
    return MediaTime(placedNs, kNanos);
}
