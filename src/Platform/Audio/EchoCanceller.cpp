#include <algorithm>
#include <array>
#include <cmath>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "Platform/Audio/EchoCanceller.h"
#include "Platform/System/Log.h"

namespace {
constexpr size_t kMaxQueuedFarEnd = size_t(EchoCanceller::kSampleRate) * EchoCanceller::kFarEndKeptSeconds;
// Capture stamps jitter by a few milliseconds: only a larger step between
// two far-end buffers is a gap or an overlap.
constexpr int64_t kFarEndToleranceSamples = EchoCanceller::kSampleRate / 50;

// The canceller finds an echo that comes 10 to 100 ms after the reference
// it is handed with the frame, and barely one that comes sooner. An echo
// reaches the microphone as it is played or some tens of milliseconds
// later, and the two streams' capture stamps may differ by some tens either
// way: each near-end frame is handed the far end captured 30 ms after it,
// so that an echo from 20 ms early to 70 ms late is found.
constexpr int64_t kFarEndAheadSamples = EchoCanceller::kSampleRate * 30 / 1000;

int64_t samplesOf(MediaTime time)
{
    return time.convertScale(EchoCanceller::kSampleRate, MediaTimeRounding::NearestHalfAwayFromZero).value();
}
} // namespace

struct EchoCanceller::Module {
    std::unique_ptr<webrtc::AudioProcessing> apm;
};

std::unique_ptr<EchoCanceller::Module> EchoCanceller::makeModule()
{
    webrtc::Config config;
    // The far end comes from a monitor whose delay to the microphone is not
    // known in advance: let the canceller find it.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    auto module = std::make_unique<Module>();
    module->apm.reset(webrtc::AudioProcessing::Create(config));
    if (!module->apm)
        return nullptr;
    webrtc::AudioProcessing& apm = *module->apm;
    if (apm.echo_cancellation()->Enable(true) != 0
        || apm.echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) != 0
        || apm.echo_cancellation()->enable_drift_compensation(false) != 0)
        return nullptr;
    apm.gain_control()->Enable(false);
    apm.high_pass_filter()->Enable(true);
    apm.noise_suppression()->Enable(false);
    return module;
}

std::unique_ptr<EchoCanceller> EchoCanceller::create()
{
    std::unique_ptr<Module> module = makeModule();
    if (!module)
        return nullptr;
    return std::unique_ptr<EchoCanceller>(new EchoCanceller(std::move(module)));
}

EchoCanceller::EchoCanceller(std::unique_ptr<Module> module)
    : m_module(std::move(module))
{
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::pushFarEnd(std::span<const float> samples, MediaTime start)
{
    const int64_t at = samplesOf(start);
    std::lock_guard lock(m_mutex);
    const int64_t queuedEnd = m_farEndStart + int64_t(m_farEnd.size());
    if (m_farEnd.empty() || at - queuedEnd > int64_t(kMaxQueuedFarEnd)) {
        m_farEnd.clear();
        m_farEndStart = at;
    } else if (at - queuedEnd > kFarEndToleranceSamples) {
        m_farEnd.insert(m_farEnd.end(), size_t(at - queuedEnd), 0.0f);
    } else if (queuedEnd - at > kFarEndToleranceSamples) {
        samples = samples.subspan(std::min(samples.size(), size_t(queuedEnd - at)));
    }
    m_farEnd.insert(m_farEnd.end(), samples.begin(), samples.end());
    if (m_farEnd.size() > kMaxQueuedFarEnd) {
        const size_t dropped = m_farEnd.size() - kMaxQueuedFarEnd;
        m_farEnd.erase(m_farEnd.begin(), m_farEnd.begin() + ptrdiff_t(dropped));
        m_farEndStart += int64_t(dropped);
    }
}

bool EchoCanceller::hasFarEndUntil(MediaTime end) const
{
    std::lock_guard lock(m_mutex);
    return !m_farEnd.empty() && m_farEndStart + int64_t(m_farEnd.size()) >= samplesOf(end) + kFarEndAheadSamples;
}

size_t EchoCanceller::queuedFarEndSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_farEnd.size();
}

bool EchoCanceller::processNearEnd(std::span<float> frame, MediaTime start)
{
    if (frame.size() != size_t(kFrameSamples))
        return false;
    std::array<float, kFrameSamples> far {};
    {
        const int64_t at = samplesOf(start) + kFarEndAheadSamples;
        std::lock_guard lock(m_mutex);
        // What was captured before this frame has no echo left in it.
        const auto stale = size_t(std::clamp<int64_t>(at - m_farEndStart, 0, int64_t(m_farEnd.size())));
        m_farEnd.erase(m_farEnd.begin(), m_farEnd.begin() + ptrdiff_t(stale));
        m_farEndStart += int64_t(stale);
        if (m_farEnd.empty())
            m_farEndStart = std::max(m_farEndStart, at);
        // The far end of the frame's moment; silence where it begins later.
        const int64_t offset = m_farEndStart - at;
        if (offset < kFrameSamples) {
            const size_t n = std::min(m_farEnd.size(), size_t(kFrameSamples - offset));
            std::copy_n(m_farEnd.begin(), n, far.begin() + offset);
            m_farEnd.erase(m_farEnd.begin(), m_farEnd.begin() + ptrdiff_t(n));
            m_farEndStart += int64_t(n);
        }
    }
    // A far end that repeats exactly (a pure tone, sample for sample) can
    // make the canceller's filter run away; noise far below hearing (-100
    // dBFS) keeps every band of it in view.
    for (float& sample : far)
        sample += m_dither(m_noise);
    webrtc::AudioProcessing& apm = *m_module->apm;
    const webrtc::StreamConfig mono(kSampleRate, 1);
    const float* farChannels[1] = { far.data() };
    float* farOut[1] = { far.data() };
    if (apm.ProcessReverseStream(farChannels, mono, mono, farOut) != 0)
        return false;
    apm.set_stream_delay_ms(0);
    std::array<float, kFrameSamples> cleaned {};
    const float* nearChannels[1] = { frame.data() };
    float* nearOut[1] = { cleaned.data() };
    if (apm.ProcessStream(nearChannels, mono, mono, nearOut) != 0)
        return false;
    if (!std::ranges::all_of(cleaned, [](float sample) { return std::isfinite(sample); })) {
        // Should the filter run away all the same, it answers NaN from that
        // frame on, which no encoder takes: it starts afresh, and this frame
        // stays as it was.
        qCWarning(Log::recording(), "Echo canceller diverged (a non-finite output); starting it afresh");
        if (std::unique_ptr<Module> fresh = makeModule())
            m_module = std::move(fresh);
        return false;
    }
    std::copy(cleaned.begin(), cleaned.end(), frame.begin());
    return true;
}
