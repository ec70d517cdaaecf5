// The player's sound on the PulseAudio server (PipeWire's service answers
// too): one playback stream on the default sink with a short buffer, so a
// pause or a seek is heard at once and the stream's latency, which times the
// picture, stays small.
#pragma once

#include "Platform/Media/PlayerAudioOutput.h"

#include <string>

struct pa_simple;

class PulseAudioPlaybackOutput final : public PlayerAudioOutput {
public:
    // `sinkName` empty: the server's default sink.
    explicit PulseAudioPlaybackOutput(std::string sinkName = {}, std::string streamName = "Preview");
    ~PulseAudioPlaybackOutput() override;

    bool open() override;
    bool write(const float* interleaved, int64_t frames) override;
    double latencySeconds() override;
    void flush() override;

    // A factory for players: a new output on the default sink.
    static PlayerAudioOutputFactory factory();

private:
    std::string m_sinkName;
    std::string m_streamName;
    pa_simple* m_connection = nullptr;
};
