#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Audio/SoundEffectMixer.h"

SoundEffectMixer::SoundEffectMixer(int voiceCount)
    : m_voices(size_t(std::max(0, voiceCount)))
{
}

void SoundEffectMixer::play(int voice, SharedSoundBuffer buffer, SoundEffectOutput::Start start)
{
    if (!valid(voice) || !buffer || buffer->frameCount() == 0)
        return;
    Voice& v = m_voices[size_t(voice)];
    if (start == SoundEffectOutput::Start::now) {
        v.queue.clear();
        v.position = 0;
    }
    v.queue.push_back(std::move(buffer));
}

void SoundEffectMixer::setVolume(int voice, float volume)
{
    if (!valid(voice))
        return;
    // NaN counts as silence: it would poison every later sample of the mix.
    Voice& v = m_voices[size_t(voice)];
    v.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (v.queue.empty())
        v.appliedVolume = v.volume;
}

void SoundEffectMixer::stopVoice(int voice)
{
    if (!valid(voice))
        return;
    m_voices[size_t(voice)].queue.clear();
    m_voices[size_t(voice)].position = 0;
}

bool SoundEffectMixer::isVoiceBusy(int voice) const
{
    return valid(voice) && !m_voices[size_t(voice)].queue.empty();
}

void SoundEffectMixer::render(float* out, int64_t frames)
{
    constexpr int channels = SoundEffectBuffer::kChannels;
    // A change of volume glides over at most 256 frames (6 ms), so that it
    // does not click, whatever the block size.
    constexpr float kRampStep = 1.0f / 256.0f;
    if (frames <= 0)
        return;
    std::memset(out, 0, size_t(frames) * channels * sizeof(float));
    for (Voice& v : m_voices) {
        int64_t done = 0;
        while (done < frames && !v.queue.empty()) {
            const SoundEffectBuffer& sound = *v.queue.front();
            const int64_t n = std::min(frames - done, sound.frameCount() - v.position);
            const float* src = sound.samples.data() + v.position * channels;
            float* dst = out + done * channels;
            int64_t i = 0;
            for (; i < n && v.appliedVolume != v.volume; ++i) {
                const float diff = v.volume - v.appliedVolume;
                v.appliedVolume
                    = std::abs(diff) <= kRampStep ? v.volume : v.appliedVolume + std::copysign(kRampStep, diff);
                dst[2 * i] += src[2 * i] * v.appliedVolume;
                dst[2 * i + 1] += src[2 * i + 1] * v.appliedVolume;
            }
            const float gain = v.appliedVolume;
            for (int64_t k = i * channels; k < n * channels; ++k)
                dst[k] += src[k] * gain;
            done += n;
            v.position += n;
            if (v.position >= sound.frameCount()) {
                // Dropping the last reference frees memory, which is fine here:
                // this runs on the stream's thread, not a hard real-time one.
                v.queue.pop_front();
                v.position = 0;
            }
        }
        // A silent voice starts its next sound at its volume straight away.
        if (v.queue.empty())
            v.appliedVolume = v.volume;
    }
}
