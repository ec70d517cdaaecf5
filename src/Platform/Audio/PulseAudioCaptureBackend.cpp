#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <time.h>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Media/CaptureTimeline.h"
#include "Platform/System/SerialQueue.h"

MediaTime audioHostTimeNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return MediaTime(int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec, 1'000'000'000);
}

namespace {

// How long opening waits for the server to answer.
constexpr auto kOpenDeadline = std::chrono::seconds(10);
// How many rounds of the main loop one read takes at most to receive what the
// server has sent, so that a server that never stops sending still gets its
// sound placed.
constexpr int kMaxReceiveRounds = 1000;

AudioDeviceError errorOf(int error)
{
    const auto kind = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_ACCESS
        ? AudioDeviceError::Kind::ServerUnreachable
        : error == PA_ERR_NOENTITY ? AudioDeviceError::Kind::NoSuchDevice
                                   : AudioDeviceError::Kind::StreamFailed;
    return { kind, error, pa_strerror(error) };
}

// One capture stream with a connection and main loop of its own, run by a
// thread of its own, which also runs the callbacks.
//
// Sound is placed by CaptureTimeline. Each time the server has sent
// something, everything it has sent by then is received before any of it is
// placed, so that what waits behind each piece, which tells how long ago it
// was heard, is all counted: a reader held up on a busy machine then finds
// the sound the server kept for it, and its lag is not taken for a gap. The
// main loop also wakes when sound held for a lag is due to be placed, and to
// stop: a stop hands on everything received before it.
class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(std::string sourceName, AudioCaptureFormat format, std::string streamName,
        std::string threadLabel, AudioCaptureCallbacks callbacks)
        : m_sourceName(std::move(sourceName))
        , m_format(format)
        , m_streamName(std::move(streamName))
        , m_threadLabel(std::move(threadLabel))
        , m_callbacks(std::move(callbacks))
        , m_timeline(format.sampleRate, format.channels, format.chunkFrames)
        , m_mainloop(pa_mainloop_new())
    {
    }

    ~PulseCaptureStream() override
    {
        stop();
        if (m_mainloop)
            pa_mainloop_free(m_mainloop);
    }

    // Connects and starts reading; blocks until the stream runs or failed.
    std::optional<AudioDeviceError> start()
    {
        if (!m_mainloop)
            return AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "no main loop" };
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        if (!m_started.wait_for(lock, kOpenDeadline, [this] { return m_startResult.has_value(); }))
            m_startResult = AudioDeviceError { AudioDeviceError::Kind::ServerUnreachable, PA_ERR_TIMEOUT,
                pa_strerror(PA_ERR_TIMEOUT) };
        return *m_startResult;
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        m_quit = true;
        pa_mainloop_wakeup(m_mainloop);
        m_thread.join();
    }

private:
    void finishStart(std::optional<AudioDeviceError> result)
    {
        std::lock_guard lock(m_mutex);
        if (m_startResult)
            return;
        m_startResult = std::move(result);
        m_started.notify_all();
    }

    // The connection or the stream failed: before the start, the start
    // fails; after it, the sound received so far is handed on, then the owner
    // is told once (the server gone, or the stream broken) and nothing follows.
    void fail(int error, bool serverLost = false)
    {
        if (m_running) {
            m_running = false;
            deliver(m_timeline.takeAll());
            const auto kind
                = serverLost ? AudioDeviceError::Kind::ServerUnreachable : AudioDeviceError::Kind::StreamFailed;
            if (m_callbacks.onError)
                m_callbacks.onError({ kind, error, pa_strerror(error) });
        } else {
            finishStart(errorOf(error));
        }
        m_quit = true;
    }

    void connectStream()
    {
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = uint32_t(m_format.sampleRate);
        spec.channels = uint8_t(m_format.channels);
        m_stream = pa_stream_new(m_context, m_streamName.c_str(), &spec, nullptr);
        if (!m_stream) {
            fail(pa_context_errno(m_context));
            return;
        }
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream* stream, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                switch (pa_stream_get_state(stream)) {
                case PA_STREAM_READY:
                    me->m_running = true;
                    me->finishStart(std::nullopt);
                    break;
                case PA_STREAM_FAILED:
                case PA_STREAM_TERMINATED:
                    me->fail(pa_context_errno(me->m_context));
                    break;
                default:
                    break;
                }
            },
            this);
        // Small fragments: the server hands over each chunk as soon as it is
        // full, or about 10 ms of sound when buffers go on as read.
        const int fragmentFrames = m_format.chunkFrames > 0 ? m_format.chunkFrames : m_format.sampleRate / 100;
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(fragmentFrames * m_format.channels * sizeof(float));
        if (pa_stream_connect_record(
                m_stream, m_sourceName.empty() ? nullptr : m_sourceName.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY)
            < 0)
            fail(pa_context_errno(m_context));
    }

    // Takes in everything received so far.
    void readReceived()
    {
        if (!m_running)
            return;
        const MediaTime now = audioHostTimeNow();
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
                fail(pa_context_errno(m_context));
                return;
            }
            if (bytes == 0)
                break;
            const size_t samples = bytes / sizeof(float);
            if (data) {
                const auto* floats = static_cast<const float*>(data);
                m_fragment.assign(floats, floats + samples);
            } else {
                // A hole: sound the server lost, kept as silence in its place.
                m_fragment.assign(samples, 0.0f);
            }
            pa_stream_drop(m_stream);
            const size_t behind = pa_stream_readable_size(m_stream) / (sizeof(float) * size_t(m_format.channels));
            m_timeline.add(m_fragment, now, int64_t(behind));
        }
    }

    void deliver(const std::vector<AudioSampleBuffer>& buffers)
    {
        if (!m_callbacks.onBuffer)
            return;
        for (const AudioSampleBuffer& buffer : buffers)
            m_callbacks.onBuffer(buffer);
    }

    // Receives, without waiting, everything the server has sent by now.
    bool receiveSent()
    {
        for (int round = 0; round < kMaxReceiveRounds; ++round) {
            const int dispatched = pa_mainloop_iterate(m_mainloop, 0, nullptr);
            if (dispatched < 0)
                return false;
            if (dispatched == 0)
                break;
        }
        return true;
    }

    void run()
    {
        SerialQueue::nameCurrentThread(m_threadLabel);
        m_context = pa_context_new(pa_mainloop_get_api(m_mainloop), "Norvella");
        if (!m_context) {
            finishStart(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "no context" });
            return;
        }
        pa_context_set_state_callback(
            m_context,
            [](pa_context* context, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                switch (pa_context_get_state(context)) {
                case PA_CONTEXT_READY:
                    me->connectStream();
                    break;
                case PA_CONTEXT_FAILED:
                case PA_CONTEXT_TERMINATED:
                    me->fail(pa_context_errno(context), true);
                    break;
                default:
                    break;
                }
            },
            this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            fail(pa_context_errno(m_context));
        while (!m_quit) {
            int timeoutUs = -1;
            if (const std::optional<MediaTime> due = m_timeline.placedBy()) {
                const int64_t us = (*due - audioHostTimeNow()).convertScale(1'000'000).value();
                timeoutUs = int(std::clamp<int64_t>(us + 1, 0, 1'000'000));
            }
            if (pa_mainloop_prepare(m_mainloop, timeoutUs) < 0 || pa_mainloop_poll(m_mainloop) < 0
                || pa_mainloop_dispatch(m_mainloop) < 0 || !receiveSent())
                break;
            readReceived();
            deliver(m_timeline.takePlaced(audioHostTimeNow()));
        }
        // What the server sent before the stop is handed on.
        if (m_running && receiveSent())
            readReceived();
        if (m_running)
            deliver(m_timeline.takeAll());
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        finishStart(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "stopped" });
    }

    const std::string m_sourceName;
    const AudioCaptureFormat m_format;
    const std::string m_streamName;
    const std::string m_threadLabel;
    const AudioCaptureCallbacks m_callbacks;
    // The reading thread's own.
    CaptureTimeline m_timeline;
    std::vector<float> m_fragment; // the one being read
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_running = false;

    pa_mainloop* const m_mainloop; // pa_mainloop_wakeup() is safe from other threads
    std::thread m_thread;
    std::atomic<bool> m_quit { false };
    std::mutex m_mutex;
    std::condition_variable m_started;
    std::optional<std::optional<AudioDeviceError>> m_startResult; // guarded by m_mutex: set once
};

} // namespace

std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openPulseCapture(const std::string& sourceName,
    AudioCaptureFormat format, const std::string& streamName, const std::string& threadLabel,
    AudioCaptureCallbacks callbacks)
{
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8 || format.chunkFrames < 0)
        return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "bad capture format" });
    auto stream
        = std::make_unique<PulseCaptureStream>(sourceName, format, streamName, threadLabel, std::move(callbacks));
    if (std::optional<AudioDeviceError> failure = stream->start())
        return std::unexpected(*failure);
    return stream;
}

std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> PulseAudioCaptureBackend::openCapture(
    const std::string& sourceName, AudioCaptureFormat format, const std::string& threadLabel,
    AudioCaptureCallbacks callbacks)
{
    if (format.chunkFrames <= 0)
        return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "bad capture format" });
    return openPulseCapture(sourceName, format, threadLabel, threadLabel, std::move(callbacks));
}
