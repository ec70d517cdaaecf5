/*
 * Opens and closes playback streams against a PulseAudio server and checks what the stream object
 * holds while open and once closed. One check makes opening fail and then opens the same object
 * again; the other waits until the server asks for sound. That request reaches countRequest
 * through the userdata pointer in the settings, and the raised count wakes the waiting test. Both
 * need a reachable server with a sink called nsink.
 */
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Audio/PulsePlaybackStream.h"

namespace {
constexpr int kRate = 48000;
constexpr uint32_t kBytesPerFrame = 2 * sizeof(float);

// Points the client library at another server for the guard's lifetime.
class PulseServerOverride {
public:
    explicit PulseServerOverride(const char* server)
    {
        // Copied into a string because the pointer getenv returns may not stay valid once setenv
        // changes the variable.
        if (const char* saved = std::getenv("PULSE_SERVER"))
            m_saved = saved;
        if (server)
            setenv("PULSE_SERVER", server, 1);
    }
    ~PulseServerOverride()
    {
        if (m_saved)
            setenv("PULSE_SERVER", m_saved->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    // Empty means the variable was not set at all, so the destructor removes it instead of leaving
    // an empty value.
    std::optional<std::string> m_saved;
};

struct WriteRequests {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
};

// The requests are only counted: nothing needs to sound for these checks.
void countRequest(pa_stream*, size_t, void* userdata)
{
    auto& requests = *static_cast<WriteRequests*>(userdata);
    std::lock_guard lock(requests.mutex);
    ++requests.count;
    requests.arrived.notify_all();
}

PulsePlaybackStream::Settings settingsFor(std::string sinkName, WriteRequests* requests)
{
    PulsePlaybackStream::Settings settings;
    settings.sinkName = std::move(sinkName);
    settings.streamName = "stream test";
    settings.sampleRate = kRate;
    settings.channels = 2;
    // 1920 frames of 8 bytes, which is 15360 bytes or 40 ms; the two sizes below are 480 frames,
    // 3840 bytes or 10 ms.
    settings.targetBytes = kRate / 25 * kBytesPerFrame;
    settings.prebufBytes = kRate / 100 * kBytesPerFrame;
    settings.requestBytes = kRate / 100 * kBytesPerFrame;
    settings.onWritable = &countRequest;
    settings.userdata = requests;
    return settings;
}

void expectClosed(const PulsePlaybackStream& stream)
{
    EXPECT_EQ(stream.mainloop(), nullptr);
    EXPECT_EQ(stream.context(), nullptr);
    EXPECT_EQ(stream.stream(), nullptr);
}
} // namespace

// Each failure tears down what was made by then (only the connection without a
// server; a stream as well on a missing sink) and leaves the object reusable.
TEST(PulsePlaybackStream, RefusalsCarryTheServerReasonAndLeaveItClosedAndReusable)
{
    struct Case {
        const char* name;
        const char* server; // null: the test server
        std::string sinkName;
    };
    const Case cases[] = {
        { "no server", "unix:/nonexistent/norvella-pulse", "" },
        { "missing sink", nullptr, "no-such-sink" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the stream, so it is destroyed after it: the stream is given its address
        // as userdata.
        WriteRequests requests;
        PulsePlaybackStream stream;
        {
            // Ends with this block, so the open further down goes to the test server again.
            PulseServerOverride server(c.server);
            // The same object is refused twice, so the second round also shows that it takes
            // another open after a failure.
            for (auto autospawn : { PulsePlaybackStream::Autospawn::never, PulsePlaybackStream::Autospawn::allowed }) {
                auto settings = settingsFor(c.sinkName, &requests);
                settings.autospawn = autospawn;
                auto opened = stream.open(settings);
                ASSERT_FALSE(opened.has_value());
                EXPECT_EQ(opened.error().failure, PulsePlaybackStream::Failure::refused);
                EXPECT_FALSE(opened.error().serverReason.empty());
                expectClosed(stream);
            }
        }
        ASSERT_TRUE(stream.open(settingsFor("nsink", &requests)).has_value());
        EXPECT_NE(stream.stream(), nullptr);
        stream.close();
        expectClosed(stream);
    }
}

TEST(PulsePlaybackStream, AnOpenStreamAsksForSoundAndClosesTwiceHarmlessly)
{
    WriteRequests requests;
    PulsePlaybackStream stream;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int before = 0;
        {
            // Read before opening, since a request may arrive before open returns; the count
            // carries over from the first round.
            std::lock_guard lock(requests.mutex);
            before = requests.count;
        }
        ASSERT_TRUE(stream.open(settingsFor("nsink", &requests)).has_value());
        ASSERT_NE(stream.mainloop(), nullptr);
        ASSERT_NE(stream.context(), nullptr);
        ASSERT_NE(stream.stream(), nullptr);
        {
            // An empty stream asks for its whole buffer as soon as it plays.
            std::unique_lock lock(requests.mutex);
            // The count is tested before the first sleep, so a request that came before this wait
            // is not missed.
            EXPECT_TRUE(
                requests.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return requests.count > before; }));
        }
        stream.close();
        expectClosed(stream);
        stream.close();
        expectClosed(stream);
    }
}
