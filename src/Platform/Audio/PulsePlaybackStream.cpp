/*
 * Makes a mainloop, a context and a stream in turn, and turns the server's asynchronous answers
 * into one blocking open(). The state callbacks only signal the mainloop; open() sleeps on it and
 * reads the state again after each wake. Once the mainloop exists, every failure goes through
 * close(), which tests each pointer and so can take down a half-built set.
 */
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "Platform/Audio/PulsePlaybackStream.h"

namespace {
void signalContextState(pa_context*, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

void signalStreamState(pa_stream*, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}
} // namespace

PulsePlaybackStream::~PulsePlaybackStream()
{
    close();
}

void PulsePlaybackStream::close()
{
    if (!m_mainloop)
        return;
    // Stopping waits for the audio thread to end, so the caller must not hold the mainloop's lock
    // here. Nothing below needs it, as no other thread runs the loop any more.
    pa_threaded_mainloop_stop(m_mainloop);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        // Disconnecting changes the context's state on this very thread, which would call the
        // callback from here if it were still set.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

std::expected<void, PulsePlaybackStream::Error> PulsePlaybackStream::open(const Settings& settings)
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return std::unexpected(Error { Failure::noAudioThread, {} });
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Norvella");
    if (!m_context) {
        close();
        return std::unexpected(Error { Failure::noConnection, {} });
    }
    pa_context_set_state_callback(m_context, &signalContextState, m_mainloop);
    const pa_context_flags_t flags
        = settings.autospawn == Autospawn::never ? PA_CONTEXT_NOAUTOSPAWN : PA_CONTEXT_NOFLAGS;
    // The thread starts only after a successful connect call, so up to here no lock is needed. The
    // server's answer is handled once the thread runs.
    if (pa_context_connect(m_context, nullptr, flags, nullptr) < 0 || pa_threaded_mainloop_start(m_mainloop) < 0) {
        // The error text is copied before close() releases the context it is read from.
        Error error { Failure::refused, pa_strerror(pa_context_errno(m_context)) };
        close();
        return std::unexpected(error);
    }
    pa_threaded_mainloop_lock(m_mainloop);
    pa_context_state_t contextState;
    // The wait gives up the lock while it sleeps, so the audio thread can move the state on. A
    // failed or ended connection also leaves the loop.
    while ((contextState = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(contextState))
        pa_threaded_mainloop_wait(m_mainloop);
    bool ready = false;
    if (contextState == PA_CONTEXT_READY) {
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = uint32_t(settings.sampleRate);
        spec.channels = uint8_t(settings.channels);
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = settings.targetBytes;
        attributes.prebuf = settings.prebufBytes;
        attributes.minreq = settings.requestBytes;
        attributes.fragsize = uint32_t(-1);
        m_stream = pa_stream_new(m_context, settings.streamName.c_str(), &spec, nullptr);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, &signalStreamState, m_mainloop);
            // Set before connecting, so the first write request is not missed.
            pa_stream_set_write_callback(m_stream, settings.onWritable, settings.userdata);
            if (pa_stream_connect_playback(m_stream, settings.sinkName.empty() ? nullptr : settings.sinkName.c_str(),
                    &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
                == 0) {
                pa_stream_state_t streamState;
                while (
                    (streamState = pa_stream_get_state(m_stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState))
                    pa_threaded_mainloop_wait(m_mainloop);
                ready = streamState == PA_STREAM_READY;
            }
        }
    }
    // The reason is read under the lock, while the audio thread cannot change it.
    std::string reason;
    if (!ready)
        reason = pa_strerror(pa_context_errno(m_context));
    // Unlocked before close(), which waits for a thread that may need this lock.
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!ready) {
        close();
        return std::unexpected(Error { Failure::refused, reason });
    }
    return {};
}
