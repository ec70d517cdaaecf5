// Short sound effects (the preview's click and key sounds): one output stream
// at 44.1 kHz stereo float that mixes a few voices. A voice plays one buffer
// at a time; it can start a buffer at once (cutting off what it played) or
// queue it behind what it still plays, and its volume acts on everything it
// plays from then on, also a sound already under way.
//
// Threads: every method is called on one thread (the main thread); the
// output mixes on its own audio thread. No method blocks for longer than a
// short lock, except open(), which waits for the sound server to answer.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

// One decoded sound at the output format: interleaved stereo float at 44.1 kHz.
// Immutable once made, so one buffer may sound on several voices at once.
struct SoundEffectBuffer {
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    std::vector<float> samples; // kChannels per frame
    int64_t frameCount() const { return int64_t(samples.size()) / kChannels; }
};

using SharedSoundBuffer = std::shared_ptr<const SoundEffectBuffer>;

struct SoundEffectError {
    std::string reason; // the sound server's own words, e.g. "Connection refused"

    // "Failed to start audio engine: Connection refused"
    std::string message() const { return "Failed to start audio engine: " + reason; }
};

class SoundEffectOutput {
public:
    enum class Start {
        now, // drop what the voice plays and has queued; this starts at once
        queued, // after what the voice still plays and has queued; at once when idle
    };

    virtual ~SoundEffectOutput() = default;

    // Connects to the sound server and starts the stream with `voiceCount`
    // silent voices (numbered from 0). Blocks until the server answers. Fails
    // when there is no sound server or it refuses the stream; the output then
    // stays closed and every other call does nothing.
    virtual std::expected<void, SoundEffectError> open(int voiceCount) = 0;
    // Stops the stream and drops every voice's sounds. open() may follow.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual int voiceCount() const = 0;

    // `buffer` on voice `voice` as `start` says. A voice outside the range, a
    // null or empty buffer or a closed output: nothing happens.
    virtual void play(int voice, SharedSoundBuffer buffer, Start start) = 0;
    // The voice's gain, clamped to 0...1; it also applies to what still plays.
    virtual void setVolume(int voice, float volume) = 0;
    // Silences the voice and drops its queue.
    virtual void stopVoice(int voice) = 0;
};
