#include <array>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "Platform/Audio/EchoCanceller.h"

namespace {
constexpr size_t kMaxQueuedFarEnd = EchoCanceller::kSampleRate; // one second
}

struct EchoCanceller::Module {
    std::unique_ptr<webrtc::AudioProcessing> apm;
};

std::unique_ptr<EchoCanceller> EchoCanceller::create()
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
    return std::unique_ptr<EchoCanceller>(new EchoCanceller(std::move(module)));
}

EchoCanceller::EchoCanceller(std::unique_ptr<Module> module)
    : m_module(std::move(module))
{
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::pushFarEnd(std::span<const float> samples)
{
    std::lock_guard lock(m_mutex);
    m_farEnd.insert(m_farEnd.end(), samples.begin(), samples.end());
    while (m_farEnd.size() > kMaxQueuedFarEnd)
        m_farEnd.pop_front();
}

size_t EchoCanceller::queuedFarEndSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_farEnd.size();
}

bool EchoCanceller::processNearEnd(std::span<float> frame)
{
    if (frame.size() != size_t(kFrameSamples))
        return false;
    std::array<float, kFrameSamples> far {};
    {
        std::lock_guard lock(m_mutex);
        const size_t n = std::min(m_farEnd.size(), far.size());
        std::copy_n(m_farEnd.begin(), n, far.begin());
        m_farEnd.erase(m_farEnd.begin(), m_farEnd.begin() + ptrdiff_t(n));
    }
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
    std::copy(cleaned.begin(), cleaned.end(), frame.begin());
    return true;
}
