// Where a player's sound goes: a playback stream of 48 kHz stereo Float32 on
// the sound server. The player's audio thread is the only caller of every
// method; none of them may be called concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class PlayerAudioOutput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    virtual ~PlayerAudioOutput() = default;

    // Connects the stream; false when no sound server answers (the player
    // then plays silently, timed by its own clock). Called once.
    virtual bool open() = 0;
    // Queues `frames` frames, blocking while the stream's buffer is full
    // (about one write's worth). False when the stream broke.
    virtual bool write(const float *interleaved, int64_t frames) = 0;
    // How long the last frame written takes to be heard: what the stream and
    // the server still hold, in seconds; negative when unknown.
    virtual double latencySeconds() = 0;
    // Drops everything queued and not yet heard (a pause, a seek).
    virtual void flush() = 0;
};

// Makes the output a new player plays through; may give null (silent).
using PlayerAudioOutputFactory = std::function<std::unique_ptr<PlayerAudioOutput>()>;
