// SoundEffectOutput on the PulseAudio server (PipeWire's service answers too):
// one playback stream on the default sink, fed by the server's write requests
// with the mix of the voices, silence when none sounds. The stream is kept
// short (about 30 ms) so a sound starts soon after it is played.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Audio/PulsePlaybackStream.h"
#include "Platform/Audio/SoundEffectMixer.h"
#include "Platform/Audio/SoundEffectOutput.h"

class PulseSoundEffectOutput final : public SoundEffectOutput {
public:
    // `sinkName` empty: the server's default sink.
    explicit PulseSoundEffectOutput(std::string sinkName = {}, std::string streamName = "Sound Effects");
    ~PulseSoundEffectOutput() override;

    std::expected<void, SoundEffectError> open(int voiceCount) override;
    void close() override;
    bool isOpen() const override;
    int voiceCount() const override;
    void play(int voice, SharedSoundBuffer buffer, Start start) override;
    void setVolume(int voice, float volume) override;
    void stopVoice(int voice) override;

private:
    static void onWritable(pa_stream* stream, size_t bytes, void* self);

    std::string m_sinkName;
    std::string m_streamName;
    PulsePlaybackStream m_pulse;
    bool m_streamFailedLogged = false; // guarded by the mainloop's lock
    SoundEffectMixer m_mixer; // guarded by the mainloop's lock
    std::vector<float> m_block; // the audio thread's scratch mix
};
