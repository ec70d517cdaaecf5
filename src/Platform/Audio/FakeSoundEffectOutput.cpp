/*
 * Keeps a log of accepted calls beside a real mixer, which advances only when render() is called.
 * Calls on a closed output or an unknown voice are neither logged nor mixed. The log outlives
 * close() and a later open(), while the mixer and the volumes start afresh.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Audio/FakeSoundEffectOutput.h"

FakeSoundEffectOutput::FakeSoundEffectOutput(std::optional<std::string> openFailure)
    : m_openFailure(std::move(openFailure))
{
}

std::expected<void, SoundEffectError> FakeSoundEffectOutput::open(int voiceCount)
{
    ++m_openCount;
    if (m_openFailure)
        return std::unexpected(SoundEffectError { *m_openFailure });
    m_open = true;
    m_mixer = SoundEffectMixer(voiceCount);
    // A negative count would become a huge size without the max.
    m_volumes.assign(size_t(std::max(0, voiceCount)), 1.0f);
    return {};
}

void FakeSoundEffectOutput::close()
{
    // Remembered so that closing twice runs onClose once.
    const bool wasOpen = m_open;
    m_open = false;
    m_mixer = SoundEffectMixer();
    if (wasOpen && onClose)
        onClose();
}

void FakeSoundEffectOutput::play(int voice, SharedSoundBuffer buffer, Start start)
{
    if (!m_open || voice < 0 || voice >= m_mixer.voiceCount() || !buffer || buffer->frameCount() == 0)
        return;
    // Logged first, while buffer still holds the sound: the next line moves it away.
    m_events.push_back({ Event::Kind::play, voice, buffer, start, m_volumes[size_t(voice)] });
    m_mixer.play(voice, std::move(buffer), start);
}

void FakeSoundEffectOutput::setVolume(int voice, float volume)
{
    if (!m_open || voice < 0 || voice >= m_mixer.voiceCount())
        return;
    // std::clamp would let NaN through, so it is logged as 0; 1.5 is logged as 1. The mixer gets
    // the volume as given.
    const float clamped = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    m_volumes[size_t(voice)] = clamped;
    m_events.push_back({ Event::Kind::volume, voice, nullptr, Start::queued, clamped });
    m_mixer.setVolume(voice, volume);
}

void FakeSoundEffectOutput::stopVoice(int voice)
{
    if (!m_open || voice < 0 || voice >= m_mixer.voiceCount())
        return;
    m_events.push_back({ Event::Kind::stop, voice, nullptr, Start::queued, 0 });
    m_mixer.stopVoice(voice);
}

std::vector<float> FakeSoundEffectOutput::render(int64_t frames)
{
    std::vector<float> out(size_t(std::max<int64_t>(0, frames)) * SoundEffectBuffer::kChannels);
    m_mixer.render(out.data(), frames);
    return out;
}

std::vector<FakeSoundEffectOutput::Event> FakeSoundEffectOutput::plays() const
{
    std::vector<Event> result;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(result),
        [](const Event& e) { return e.kind == Event::Kind::play; });
    return result;
}
