#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include "Platform/Capture/CaptureStream.h"
#include "Platform/Capture/PulseSystemAudioCapture.h"
#include "Platform/Media/CaptureTimeline.h"
#include "Platform/System/SerialQueue.h"

struct PulseSystemAudioCapture::Impl {
    int sampleRate = 48000;
    int channels = 2;
    std::string source;
    Callbacks callbacks;

    std::thread thread;
    pa_mainloop* mainloop = nullptr; // owned by the thread; wakeup() is safe from others
    std::atomic<bool> quit { false };

    std::mutex mutex;
    std::condition_variable started;
    std::optional<std::optional<CaptureError>> startResult; // guarded by mutex: set once
    bool reportedFailure = false; // audio thread only

    // Audio thread only.
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool running = false;
    std::optional<CaptureTimeline> timeline;
    std::vector<float> fragment; // the one being read

    void run();
    void finishStart(std::optional<CaptureError> error)
    {
        std::lock_guard lock(mutex);
        if (startResult)
            return;
        startResult = std::move(error);
        started.notify_all();
    }
    void fail(CaptureError error)
    {
        if (!running) {
            finishStart(std::move(error));
        } else if (!reportedFailure) {
            reportedFailure = true;
            running = false;
            deliver(timeline->takeAll());
            if (callbacks.onError)
                callbacks.onError(error);
        }
        quit = true;
    }
    void connectStream();
    // Takes in everything received so far.
    void readReceived();
    void deliver(const std::vector<AudioSampleBuffer>& buffers);
    bool receiveSent();
};

void PulseSystemAudioCapture::Impl::connectStream()
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(sampleRate);
    spec.channels = static_cast<uint8_t>(channels);
    stream = pa_stream_new(context, "System audio", &spec, nullptr);
    if (!stream) {
        fail({ CaptureError::Kind::SoundStreamFailed, pa_strerror(pa_context_errno(context)) });
        return;
    }
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* s, void* self) {
            auto* impl = static_cast<Impl*>(self);
            switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                impl->running = true;
                impl->finishStart(std::nullopt);
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                impl->fail({ CaptureError::Kind::SoundStreamFailed, pa_strerror(pa_context_errno(impl->context)) });
                break;
            default:
                break;
            }
        },
        this);
    // Small fragments: about 10 ms of audio per delivery.
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(sampleRate / 100 * channels * sizeof(float));
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    if (pa_stream_connect_record(stream, source.c_str(), &attributes, flags) < 0)
        fail({ CaptureError::Kind::SoundStreamFailed, pa_strerror(pa_context_errno(context)) });
}

void PulseSystemAudioCapture::Impl::readReceived()
{
    if (!running)
        return;
    // Sound is placed by its sample count (CaptureTimeline): a sink that
    // mixes ahead or in bursts (one whose output goes on through a pipe or
    // the network as it is taken) hands its monitor blocks faster than real
    // time, and stamped by the clock they would overlap and be cut. What is
    // received behind each fragment tells how long ago it was played. (The
    // server's latency figure for a monitor is the sink's buffer size, often
    // hundreds of milliseconds, and no measure of when a frame was played.)
    const MediaTime now = captureHostTimeNow();
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) {
            fail({ CaptureError::Kind::SoundStreamFailed, pa_strerror(pa_context_errno(context)) });
            return;
        }
        if (bytes == 0)
            break;
        const size_t samples = bytes / sizeof(float);
        if (data) {
            const auto* floats = static_cast<const float*>(data);
            fragment.assign(floats, floats + samples);
        } else {
            // A hole: sound the server lost, kept as silence in its place.
            fragment.assign(samples, 0.0f);
        }
        pa_stream_drop(stream);
        const size_t behind = pa_stream_readable_size(stream) / (sizeof(float) * size_t(channels));
        timeline->add(fragment, now, int64_t(behind));
    }
}

void PulseSystemAudioCapture::Impl::deliver(const std::vector<AudioSampleBuffer>& buffers)
{
    if (!callbacks.onBuffer)
        return;
    for (const AudioSampleBuffer& buffer : buffers)
        callbacks.onBuffer(buffer);
}

bool PulseSystemAudioCapture::Impl::receiveSent()
{
    // Everything the server has sent by now, before any of it is placed, so
    // that what waits behind each fragment is all counted. Bounded, so that
    // a server that never stops sending still gets its sound placed.
    for (int round = 0; round < 1000; ++round) {
        const int dispatched = pa_mainloop_iterate(mainloop, 0, nullptr);
        if (dispatched < 0)
            return false;
        if (dispatched == 0)
            break;
    }
    return true;
}

void PulseSystemAudioCapture::Impl::run()
{
    SerialQueue::nameCurrentThread("com.zarne.norvella.audio");
    pa_mainloop_api* api = pa_mainloop_get_api(mainloop);
    context = pa_context_new(api, "Norvella");
    if (!context) {
        finishStart(CaptureError { CaptureError::Kind::SoundServerUnavailable, "no context" });
        return;
    }
    pa_context_set_state_callback(
        context,
        [](pa_context* c, void* self) {
            auto* impl = static_cast<Impl*>(self);
            switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                impl->connectStream();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                impl->fail(
                    { impl->running ? CaptureError::Kind::SoundServerLost : CaptureError::Kind::SoundServerUnavailable,
                        pa_strerror(pa_context_errno(c)) });
                break;
            default:
                break;
            }
        },
        this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail({ CaptureError::Kind::SoundServerUnavailable, pa_strerror(pa_context_errno(context)) });
    while (!quit) {
        int timeoutUs = -1;
        if (const std::optional<MediaTime> due = timeline->placedBy()) {
            const int64_t us = (*due - captureHostTimeNow()).convertScale(1'000'000).value();
            timeoutUs = static_cast<int>(std::clamp<int64_t>(us + 1, 0, 1'000'000));
        }
        if (pa_mainloop_prepare(mainloop, timeoutUs) < 0 || pa_mainloop_poll(mainloop) < 0
            || pa_mainloop_dispatch(mainloop) < 0 || !receiveSent())
            break;
        readReceived();
        deliver(timeline->takePlaced(captureHostTimeNow()));
    }
    // What the server sent before the stop is handed on.
    if (running && receiveSent())
        readReceived();
    if (running)
        deliver(timeline->takeAll());
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    finishStart(CaptureError { CaptureError::Kind::SoundServerUnavailable, "stopped" });
}

std::expected<std::unique_ptr<PulseSystemAudioCapture>, CaptureError> PulseSystemAudioCapture::start(
    int sampleRate, int channels, Callbacks callbacks, std::string source)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 8)
        return std::unexpected(CaptureError { CaptureError::Kind::InvalidConfiguration, "audio format" });
    auto impl = std::make_unique<Impl>();
    impl->sampleRate = sampleRate;
    impl->channels = channels;
    impl->source = std::move(source);
    impl->callbacks = std::move(callbacks);
    impl->timeline.emplace(sampleRate, channels);
    impl->mainloop = pa_mainloop_new();
    if (!impl->mainloop)
        return std::unexpected(CaptureError { CaptureError::Kind::SoundServerUnavailable, "no main loop" });
    Impl* raw = impl.get();
    raw->thread = std::thread([raw] { raw->run(); });

    std::optional<CaptureError> failure;
    {
        std::unique_lock lock(raw->mutex);
        if (!raw->started.wait_for(lock, std::chrono::seconds(5), [raw] { return raw->startResult.has_value(); }))
            failure = CaptureError { CaptureError::Kind::SoundServerUnavailable, "no answer" };
        else
            failure = *raw->startResult;
    }
    std::unique_ptr<PulseSystemAudioCapture> capture(new PulseSystemAudioCapture(std::move(impl)));
    if (failure) {
        capture->stop();
        return std::unexpected(*failure);
    }
    return capture;
}

PulseSystemAudioCapture::PulseSystemAudioCapture(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

PulseSystemAudioCapture::~PulseSystemAudioCapture()
{
    stop();
}

void PulseSystemAudioCapture::stop()
{
    if (!d->thread.joinable())
        return;
    d->quit = true;
    pa_mainloop_wakeup(d->mainloop);
    d->thread.join();
    pa_mainloop_free(d->mainloop);
    d->mainloop = nullptr;
}
