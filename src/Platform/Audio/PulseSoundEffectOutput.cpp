#include <algorithm>

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "Platform/Audio/PulseSoundEffectOutput.h"
#include "Platform/System/Log.h"

namespace {
constexpr uint32_t kBytesPerFrame = SoundEffectBuffer::kChannels * sizeof(float);
// About 30 ms queued in the server, refilled in 10 ms steps: a key sound is
// heard that long after it was played, the same for every key.
constexpr uint32_t kTargetFrames = SoundEffectBuffer::kSampleRate * 3 / 100;
constexpr uint32_t kRequestFrames = SoundEffectBuffer::kSampleRate / 100;
// The largest write request mixed in one go; larger requests loop.
constexpr int64_t kBlockFrames = 4096;

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop)
        : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};
} // namespace

PulseSoundEffectOutput::PulseSoundEffectOutput(std::string sinkName, std::string streamName)
    : m_sinkName(std::move(sinkName))
    , m_streamName(std::move(streamName))
    , m_block(size_t(kBlockFrames) * SoundEffectBuffer::kChannels)
{
}

PulseSoundEffectOutput::~PulseSoundEffectOutput()
{
    close();
}

void PulseSoundEffectOutput::close()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_stop(m_mainloop);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    m_mixer = SoundEffectMixer();
}

bool PulseSoundEffectOutput::isOpen() const
{
    return m_stream != nullptr;
}

int PulseSoundEffectOutput::voiceCount() const
{
    if (!m_stream)
        return 0;
    MainloopLock lock(m_mainloop);
    return m_mixer.voiceCount();
}

void PulseSoundEffectOutput::onContextState(pa_context*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseSoundEffectOutput*>(self)->m_mainloop, 0);
}

void PulseSoundEffectOutput::onStreamState(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseSoundEffectOutput*>(self)->m_mainloop, 0);
}

// On the mainloop's thread, with its lock held.
void PulseSoundEffectOutput::onWritable(pa_stream* stream, size_t bytes, void* self)
{
    auto& output = *static_cast<PulseSoundEffectOutput*>(self);
    int64_t frames = int64_t(bytes / kBytesPerFrame);
    while (frames > 0) {
        const int64_t n = std::min(frames, kBlockFrames);
        output.m_mixer.render(output.m_block.data(), n);
        if (pa_stream_write(stream, output.m_block.data(), size_t(n) * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE)
            < 0) {
            if (!output.m_streamFailedLogged) {
                output.m_streamFailedLogged = true;
                qCWarning(Log::timeline(), "Sound effect stream failed: %s",
                    pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            }
            return;
        }
        frames -= n;
    }
}

std::expected<void, SoundEffectError> PulseSoundEffectOutput::open(int voiceCount)
{
    close();
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return std::unexpected(SoundEffectError { "cannot make an audio thread" });
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Norvella");
    if (!m_context) {
        close();
        return std::unexpected(SoundEffectError { "cannot make a sound server connection" });
    }
    m_mixer = SoundEffectMixer(voiceCount);
    m_streamFailedLogged = false;
    pa_context_set_state_callback(m_context, &onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(m_mainloop) < 0) {
        SoundEffectError error { pa_strerror(pa_context_errno(m_context)) };
        close();
        return std::unexpected(error);
    }
    pa_threaded_mainloop_lock(m_mainloop);
    pa_context_state_t contextState;
    while ((contextState = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(contextState))
        pa_threaded_mainloop_wait(m_mainloop);
    bool ready = false;
    if (contextState == PA_CONTEXT_READY) {
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = SoundEffectBuffer::kSampleRate;
        spec.channels = SoundEffectBuffer::kChannels;
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = kTargetFrames * kBytesPerFrame;
        attributes.prebuf = kRequestFrames * kBytesPerFrame;
        attributes.minreq = kRequestFrames * kBytesPerFrame;
        attributes.fragsize = uint32_t(-1);
        m_stream = pa_stream_new(m_context, m_streamName.c_str(), &spec, nullptr);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, &onStreamState, this);
            pa_stream_set_write_callback(m_stream, &onWritable, this);
            if (pa_stream_connect_playback(m_stream, m_sinkName.empty() ? nullptr : m_sinkName.c_str(), &attributes,
                    PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
                == 0) {
                pa_stream_state_t streamState;
                while (
                    (streamState = pa_stream_get_state(m_stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState))
                    pa_threaded_mainloop_wait(m_mainloop);
                ready = streamState == PA_STREAM_READY;
            }
        }
    }
    SoundEffectError error { pa_strerror(pa_context_errno(m_context)) };
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!ready) {
        close();
        return std::unexpected(error);
    }
    return {};
}

void PulseSoundEffectOutput::play(int voice, SharedSoundBuffer buffer, Start start)
{
    if (!m_stream)
        return;
    MainloopLock lock(m_mainloop);
    m_mixer.play(voice, std::move(buffer), start);
}

void PulseSoundEffectOutput::setVolume(int voice, float volume)
{
    if (!m_stream)
        return;
    MainloopLock lock(m_mainloop);
    m_mixer.setVolume(voice, volume);
}

void PulseSoundEffectOutput::stopVoice(int voice)
{
    if (!m_stream)
        return;
    MainloopLock lock(m_mainloop);
    m_mixer.stopVoice(voice);
}
