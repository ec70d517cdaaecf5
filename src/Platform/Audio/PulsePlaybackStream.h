// One playback stream on the PulseAudio server together with what it runs on:
// a threaded mainloop (the audio thread) and the connection to the server.
// The outputs that play through PulseAudio share this to connect, wait for
// the server to answer and tear down in the one order the client library
// accepts; what they feed the stream and how they lock around it stays theirs.
//
// Threads: open() and close() are called on the owner's thread; open() blocks
// until the server answers. The state callbacks run on the mainloop's thread
// with its lock held and only wake whoever waits on the mainloop. The owner
// takes the mainloop's lock itself around any use of context() or stream()
// while the stream is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class PulsePlaybackStream {
public:
    // Called on the mainloop's thread with its lock held when the server
    // wants `bytes` more; the last argument is Settings::userdata.
    using WriteCallback = void (*)(pa_stream*, size_t, void*);

    enum class Autospawn {
        allowed, // the client library may start a server when none runs
        never,
    };

    struct Settings {
        std::string sinkName; // empty: the server's default sink
        std::string streamName;
        Autospawn autospawn = Autospawn::never;
        // 32-bit float samples, interleaved.
        int sampleRate = 0;
        int channels = 0;
        // What the server keeps queued, when it starts playing, and the
        // smallest write it asks for, in bytes.
        uint32_t targetBytes = 0;
        uint32_t prebufBytes = 0;
        uint32_t requestBytes = 0;
        WriteCallback onWritable = nullptr;
        void* userdata = nullptr;
    };

    enum class Failure {
        noAudioThread, // the mainloop could not be made
        noConnection, // the connection object could not be made
        refused, // no server answered, or it refused the connection or the stream
    };
    struct Error {
        Failure failure;
        std::string serverReason; // the server's own words; empty unless `refused`
    };

    PulsePlaybackStream() = default;
    ~PulsePlaybackStream();
    PulsePlaybackStream(const PulsePlaybackStream&) = delete;
    PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

    // Connects and starts the stream; returns once it plays or has failed.
    // On failure everything made so far is closed again. Must not be called
    // while open.
    std::expected<void, Error> open(const Settings& settings);
    // Stops the audio thread first, so no callback runs during or after the
    // teardown; then the stream, the connection and the mainloop go.
    // Harmless when closed.
    void close();

    // Null while closed. The stream is set once open() made it, so it is
    // non-null from a successful open() until close().
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }
    pa_stream* stream() const { return m_stream; }

private:
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
};
