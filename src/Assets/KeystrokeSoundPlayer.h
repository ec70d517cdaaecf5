// Plays the typing sounds of the active keystroke-sound pack during preview.
// loadSounds() decodes up to five WAVs of a pack folder ("key", "key2",
// "enter", "delete", "space") and opens a sound-effect output with a pool of
// four voices; play() puts each keystroke on the next voice in turn, queued
// behind what that voice still plays, so quick keystrokes overlap without
// cutting each other off. "key" alternates at random with "key2".
//
// States: empty (no sounds), loaded (sounds and a running output), silent with
// sounds (after stop(), or when the output would not open). play() sounds only
// when loaded. Messages go to the "Export" log at error level.
//
// Threads: main thread. play() decodes and allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <QString>

#include "Platform/Audio/SoundEffectOutput.h"

class KeystrokeSoundPlayer {
public:
    static constexpr int kPoolSize = 4;

    // A new, closed output (the real one: PulseSoundEffectOutput).
    using OutputFactory = std::function<std::unique_ptr<SoundEffectOutput>()>;
    // One fair coin toss; true plays "key2" for "key".
    using CoinToss = std::function<bool()>;

    // `coin` empty: a toss from a randomly seeded generator.
    explicit KeystrokeSoundPlayer(OutputFactory makeOutput, CoinToss coin = {});
    ~KeystrokeSoundPlayer();
    KeystrokeSoundPlayer(const KeystrokeSoundPlayer&) = delete;
    KeystrokeSoundPlayer& operator=(const KeystrokeSoundPlayer&) = delete;

    // Starts over from `folder` (a pack folder): stop(), forget the sounds,
    // decode what is there, and open the output when at least one sound
    // loaded. A missing or non-audio file is skipped quietly; a file that
    // fails to decode, or runs over 5 s, is skipped with "Failed to read WAV
    // <name>: <reason>"; an output that will not open logs "Failed to start
    // audio engine: <reason>" and keeps the sounds.
    void loadSounds(const QString& folder);
    // One keystroke of key class `name` at gain volume × velocity (clamped to
    // 0...1) on the next voice. Nothing without sounds or output.
    void play(std::string_view name, double velocity, float volume);
    // Closes the output and drops what plays; the sounds and the voice
    // counter stay.
    void stop();

    const std::map<std::string, SharedSoundBuffer, std::less<>>& buffers() const { return m_buffers; }
    bool isLoaded() const { return m_output != nullptr; }
    int64_t nodeIndex() const { return m_nodeIndex; }

private:
    OutputFactory m_makeOutput;
    CoinToss m_coin;
    std::unique_ptr<SoundEffectOutput> m_output; // open while loaded
    std::map<std::string, SharedSoundBuffer, std::less<>> m_buffers;
    int64_t m_nodeIndex = 0;
};
