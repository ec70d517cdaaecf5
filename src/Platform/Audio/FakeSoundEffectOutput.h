// A SoundEffectOutput for tests: no sound server, a deterministic clock. It
// records every call per voice and mixes through the real mixer when a test
// advances time with render(), so what plays when can be checked exactly.
// It can be told to refuse open() like a missing sound server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/SoundEffectMixer.h"
#include "Platform/Audio/SoundEffectOutput.h"

class FakeSoundEffectOutput final : public SoundEffectOutput {
public:
    struct Event {
        enum class Kind { play, volume, stop };
        Kind kind;
        int voice = 0;
        SharedSoundBuffer buffer; // play
        Start start = Start::queued; // play
        float volume = 0; // volume: the clamped value; play: the voice's volume then
    };

    // With `openFailure` set, open() fails with that reason.
    explicit FakeSoundEffectOutput(std::optional<std::string> openFailure = std::nullopt);

    std::expected<void, SoundEffectError> open(int voiceCount) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    int voiceCount() const override { return m_open ? m_mixer.voiceCount() : 0; }
    void play(int voice, SharedSoundBuffer buffer, Start start) override;
    void setVolume(int voice, float volume) override;
    void stopVoice(int voice) override;

    // Mixes the next `frames` frames (the sound server's pull).
    std::vector<float> render(int64_t frames);

    const std::vector<Event>& events() const { return m_events; }
    // The plays only, in order.
    std::vector<Event> plays() const;
    int openCount() const { return m_openCount; }
    // Runs when an open output closes: its owner may delete it right after,
    // so a test that counts closes across owners keeps the count itself.
    std::function<void()> onClose;
    const SoundEffectMixer& mixer() const { return m_mixer; }

private:
    std::optional<std::string> m_openFailure;
    bool m_open = false;
    int m_openCount = 0;
    std::vector<float> m_volumes;
    SoundEffectMixer m_mixer;
    std::vector<Event> m_events;
};
