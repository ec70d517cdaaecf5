// The player's sound on the PulseAudio server (PipeWire's service answers
// too): one playback stream on the default sink with a short buffer, so a
// pause or a seek is heard at once.
//
// What is heard is told from the server's own figures (how far the sink has
// read into the stream, and how long the sink takes to play what it read),
// fetched after every write: when the stream runs dry under load the server
// stops reading and those figures stop with it, so the position stays true
// through an underrun and never carries its length on as an error.
#pragma once

#include <string>

#include "Platform/Audio/PulsePlaybackStream.h"
#include "Platform/Media/PlayerAudioOutput.h"

class PulseAudioPlaybackOutput final : public PlayerAudioOutput {
public:
    // `sinkName` empty: the server's default sink.
    explicit PulseAudioPlaybackOutput(std::string sinkName = {}, std::string streamName = "Preview");
    ~PulseAudioPlaybackOutput() override;

    bool open() override;
    bool write(const float* interleaved, int64_t frames) override;
    std::optional<Position> position() override;
    void flush() override;

    // A factory for players: a new output on the default sink.
    static PlayerAudioOutputFactory factory();

private:
    static void onWritable(pa_stream* stream, size_t bytes, void* self);
    static void onTimingInfo(pa_stream* stream, int success, void* self);
    void noteRunDryLocked();
    void requestTimingLocked();
    void close();

    std::string m_sinkName;
    std::string m_streamName;
    PulsePlaybackStream m_pulse;

    // Guarded by the mainloop's lock.
    int64_t m_bytesWritten = 0; // since open or the last flush
    bool m_timingPending = false;
    int64_t m_requestedAtBytes = 0; // m_bytesWritten when the pending answer was asked for
    std::optional<Position> m_position;
    bool m_playing = false; // the server said the stream was playing then, and it has not run dry since
    int64_t m_playsThroughBytes = 0; // what a playing stream plays without a break
};
