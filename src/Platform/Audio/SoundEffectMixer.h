// The voices of a SoundEffectOutput and their mix: plain state, no locking of
// its own. The PulseAudio output calls it under its stream lock; the fake calls
// it directly so tests can step time frame by frame.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/Audio/SoundEffectOutput.h"

class SoundEffectMixer {
public:
    explicit SoundEffectMixer(int voiceCount = 0);

    int voiceCount() const { return int(m_voices.size()); }
    void play(int voice, SharedSoundBuffer buffer, SoundEffectOutput::Start start);
    void setVolume(int voice, float volume);
    void stopVoice(int voice);

    // Mixes the next `frames` frames of every voice into `out` (interleaved
    // stereo, overwritten). A volume change on a sounding voice glides in over
    // a few milliseconds so that it does not click. Never allocates.
    void render(float* out, int64_t frames);

    // Whether the voice sounds or has something queued.
    bool isVoiceBusy(int voice) const;

private:
    struct Voice {
        std::deque<SharedSoundBuffer> queue; // front() is sounding
        int64_t position = 0; // in frames of queue.front()
        float volume = 1.0f; // target
        float appliedVolume = 1.0f; // where the last block ended
    };
    bool valid(int voice) const { return voice >= 0 && voice < int(m_voices.size()); }

    std::vector<Voice> m_voices;
};
