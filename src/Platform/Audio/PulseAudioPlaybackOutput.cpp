#include "Platform/Audio/PulseAudioPlaybackOutput.h"

#include "Platform/System/Log.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace {
// About 40 ms in the stream: short enough that a pause stops at once, long
// enough that a busy machine does not underrun.
constexpr uint32_t kTargetBufferFrames = PlayerAudioOutput::kSampleRate / 25;
constexpr uint32_t kWriteFrames = PlayerAudioOutput::kSampleRate / 100;
constexpr uint32_t kBytesPerFrame = PlayerAudioOutput::kChannels * sizeof(float);
} // namespace

PulseAudioPlaybackOutput::PulseAudioPlaybackOutput(std::string sinkName, std::string streamName)
    : m_sinkName(std::move(sinkName)), m_streamName(std::move(streamName))
{
}

PulseAudioPlaybackOutput::~PulseAudioPlaybackOutput()
{
    if (m_connection)
        pa_simple_free(m_connection);
}

bool PulseAudioPlaybackOutput::open()
{
    if (m_connection)
        return true;
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = kSampleRate;
    spec.channels = kChannels;
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = kTargetBufferFrames * kBytesPerFrame;
    // Playback starts once one write is queued, so the first sound (and with
    // it the clock) starts without waiting for the whole buffer.
    attributes.prebuf = kWriteFrames * kBytesPerFrame;
    attributes.minreq = kWriteFrames * kBytesPerFrame;
    attributes.fragsize = uint32_t(-1);
    int error = 0;
    m_connection = pa_simple_new(nullptr, "Norvella", PA_STREAM_PLAYBACK,
                                 m_sinkName.empty() ? nullptr : m_sinkName.c_str(), m_streamName.c_str(), &spec,
                                 nullptr, &attributes, &error);
    if (!m_connection) {
        qCInfo(Log::timeline(), "Preview audio is silent: no sound server (%s)", pa_strerror(error));
        return false;
    }
    return true;
}

bool PulseAudioPlaybackOutput::write(const float* interleaved, int64_t frames)
{
    if (!m_connection)
        return false;
    int error = 0;
    if (pa_simple_write(m_connection, interleaved, size_t(frames) * kBytesPerFrame, &error) < 0) {
        qCWarning(Log::timeline(), "Preview audio stream failed: %s", pa_strerror(error));
        return false;
    }
    return true;
}

double PulseAudioPlaybackOutput::latencySeconds()
{
    if (!m_connection)
        return -1;
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(m_connection, &error);
    if (latency == pa_usec_t(-1))
        return -1;
    return double(latency) / 1e6;
}

void PulseAudioPlaybackOutput::flush()
{
    if (!m_connection)
        return;
    int error = 0;
    pa_simple_flush(m_connection, &error);
}

PlayerAudioOutputFactory PulseAudioPlaybackOutput::factory()
{
    return [] { return std::make_unique<PulseAudioPlaybackOutput>(); };
}
