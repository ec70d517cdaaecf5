// Where a player's sound goes: a playback stream of 48 kHz stereo Float32 on
// the sound server. The player's audio thread is the only caller of every
// method; none of them may be called concurrently.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PlayerAudioOutput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // What is being heard, counted in the frames written since open() or the
    // last flush(): `heardFrames` at `hostSeconds` (CLOCK_MONOTONIC), from
    // there on one frame per sample period, but never past `limitFrames`
    // (what the server holds: the sound stops there if nothing more comes).
    // Before `hostSeconds` the position stands at `heardFrames`.
    struct Position {
        double heardFrames = 0;
        double hostSeconds = 0;
        double limitFrames = 0;

        double heardAt(double host) const
        {
            return std::min(limitFrames, heardFrames + std::max(0.0, host - hostSeconds) * kSampleRate);
        }
    };

    virtual ~PlayerAudioOutput() = default;

    // Connects the stream; false when no sound server answers (the player
    // then plays silently, timed by its own clock). Called once.
    virtual bool open() = 0;
    // Queues `frames` frames, blocking while the stream's buffer is full
    // (about one write's worth). False when the stream broke.
    virtual bool write(const float* interleaved, int64_t frames) = 0;
    // The latest position the server reported; none while unknown (just
    // after a flush, or when the server does not say).
    virtual std::optional<Position> position() = 0;
    // Drops everything queued and not yet heard (a pause, a seek).
    virtual void flush() = 0;
};

// Makes the output a new player plays through; may give null (silent).
using PlayerAudioOutputFactory = std::function<std::unique_ptr<PlayerAudioOutput>()>;
