/*
 * Plays a mixer's voices through one stream, with the server setting the pace. open() sizes the
 * mixer and registers onWritable, which then renders and writes blocks on the mainloop's thread
 * for each request. play(), setVolume() and stopVoice() change that same mixer from outside under
 * the mainloop's lock, and do nothing while no stream is open.
 */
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

// Holds the mainloop's lock for a scope, so a return value is read before the unlock. Not for use
// on the mainloop's own thread: onWritable already runs with the lock held.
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
    // Members are destroyed in reverse order, the mixer and the block before m_pulse, so the audio
    // thread has to be stopped here, before it could render into them.
    close();
}

void PulseSoundEffectOutput::close()
{
    // The audio thread is gone once the stream is closed, so the mixer is
    // reset without its lock.
    m_pulse.close();
    m_mixer = SoundEffectMixer();
}

bool PulseSoundEffectOutput::isOpen() const
{
    return m_pulse.stream() != nullptr;
}

int PulseSoundEffectOutput::voiceCount() const
{
    if (!m_pulse.stream())
        return 0;
    MainloopLock lock(m_pulse.mainloop());
    return m_mixer.voiceCount();
}

// On the mainloop's thread, with its lock held.
void PulseSoundEffectOutput::onWritable(pa_stream* stream, size_t bytes, void* self)
{
    auto& output = *static_cast<PulseSoundEffectOutput*>(self);
    // Rounds down to whole frames. A request for 10000 frames is then served as 4096, 4096 and
    // 1808.
    int64_t frames = int64_t(bytes / kBytesPerFrame);
    while (frames > 0) {
        const int64_t n = std::min(frames, kBlockFrames);
        output.m_mixer.render(output.m_block.data(), n);
        // Without a free callback the library copies the samples, so the next pass may overwrite
        // m_block.
        if (pa_stream_write(stream, output.m_block.data(), size_t(n) * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE)
            < 0) {
            // Logged once per open(), since later requests could fail the same way.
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
    // Opening again replaces a running stream, as m_pulse must be closed before its open().
    close();
    // Set before the audio thread starts asking for sound.
    m_mixer = SoundEffectMixer(voiceCount);
    m_streamFailedLogged = false;
    PulsePlaybackStream::Settings settings;
    settings.sinkName = m_sinkName;
    settings.streamName = m_streamName;
    settings.autospawn = PulsePlaybackStream::Autospawn::never;
    settings.sampleRate = SoundEffectBuffer::kSampleRate;
    settings.channels = SoundEffectBuffer::kChannels;
    settings.targetBytes = kTargetFrames * kBytesPerFrame;
    // Playback starts after one 10 ms step is queued instead of the full 30 ms.
    settings.prebufBytes = kRequestFrames * kBytesPerFrame;
    settings.requestBytes = kRequestFrames * kBytesPerFrame;
    settings.onWritable = &onWritable;
    settings.userdata = this;
    auto opened = m_pulse.open(settings);
    if (!opened) {
        // m_pulse has already closed itself by now; this drops the mixer's voices. The error stays
        // readable because `opened` holds its own copy.
        close();
        switch (opened.error().failure) {
        case PulsePlaybackStream::Failure::noAudioThread:
            return std::unexpected(SoundEffectError { "cannot make an audio thread" });
        case PulsePlaybackStream::Failure::noConnection:
            return std::unexpected(SoundEffectError { "cannot make a sound server connection" });
        case PulsePlaybackStream::Failure::refused:
            break;
        }
        return std::unexpected(SoundEffectError { opened.error().serverReason });
    }
    return {};
}

void PulseSoundEffectOutput::play(int voice, SharedSoundBuffer buffer, Start start)
{
    // Read without the lock: only open() and close() change the stream pointer, so this call
    // belongs on the thread that makes those.
    if (!m_pulse.stream())
        return;
    MainloopLock lock(m_pulse.mainloop());
    m_mixer.play(voice, std::move(buffer), start);
}

void PulseSoundEffectOutput::setVolume(int voice, float volume)
{
    if (!m_pulse.stream())
        return;
    // Blocks already written to the server are mixed and keep the old volume; the change can only
    // reach those rendered later.
    MainloopLock lock(m_pulse.mainloop());
    m_mixer.setVolume(voice, volume);
}

void PulseSoundEffectOutput::stopVoice(int voice)
{
    if (!m_pulse.stream())
        return;
    MainloopLock lock(m_pulse.mainloop());
    m_mixer.stopVoice(voice);
}
