#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <time.h>
#include <utility>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Media/CaptureTimeline.h"
#include "Platform/System/Log.h"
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

// The source name that follows the default output.
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";
// How soon a stream whose server went away tries to reach it again, and how
// soon one that follows the default output tries again when no output is
// there to follow. Short: a microphone that holds its sound until it is read
// again hands over what it heard from when its server came back, but that
// sound is only known to lie after the moment the stream found the server
// again, so it may lie late by up to this much. A try that finds no server
// costs one refused local connection.
constexpr auto kRetryInterval = std::chrono::milliseconds(50);

MediaTime afterInterval(MediaTime time, std::chrono::milliseconds interval)
{
    return time + MediaTime(interval.count(), 1000);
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
//
// Each connection of the stream (the first, one after the server came back,
// one to another output) has a timeline of its own: its first sound lies
// where it was heard, never before the connection was begun, and the time
// between two of them is missing sound.
//
// Where the stream stands (State), and what moves it on, all in moveOn():
//   Opening     -> Running     the first connection runs: start() returns
//               -> Ended       it failed: start() fails
//   Running     -> ServerGone  the server went away: ServerLost
//               -> Switching   following the default output: another one is
//                              the default, or the one recorded went away
//               -> Ended       the source went away: SourceLost, onError
//   ServerGone  -> Running     the same source records again: ServerBack,
//                              told with its first sound
//   Switching   -> Running     the new output records: OutputChanged, told
//                              with its first sound
//               -> ServerGone
// ServerGone and Switching connect again at m_retryAt, and again after a
// connection that fails. The stop ends the loop whatever the state.
// The server's callbacks only note what happened (m_noted); the loop acts on
// it between two rounds, where the context and the stream may be torn down.
class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(std::string sourceName, AudioCaptureFormat format, std::string streamName,
        std::string threadLabel, AudioCaptureCallbacks callbacks, PulseCaptureMoves moves)
        : m_sourceName(std::move(sourceName))
        , m_followsDefaultOutput(m_sourceName == kDefaultMonitor)
        , m_moves(moves)
        , m_format(format)
        , m_streamName(std::move(streamName))
        , m_threadLabel(std::move(threadLabel))
        , m_callbacks(std::move(callbacks))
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
    enum class State { Opening, Running, ServerGone, Switching, Ended };
    // What the server's callbacks noted, the gravest first.
    enum class Noted { Nothing, OutputSwitched, StreamLost, ServerLost };
    enum class Happening { Ready, OutputSwitched, StreamLost, ServerLost, RetryDue };

    // Connected, and no loss noted since.
    bool delivering() const { return m_state == State::Running && m_noted < Noted::StreamLost; }

    void finishStart(std::optional<AudioDeviceError> result)
    {
        std::lock_guard lock(m_mutex);
        if (m_startResult)
            return;
        m_startResult = std::move(result);
        m_started.notify_all();
    }

    void tell(AudioCaptureEvent::Kind kind, std::string description = {}, std::optional<MediaTime> at = {})
    {
        if (m_callbacks.onEvent)
            m_callbacks.onEvent({ kind, at.value_or(audioHostTimeNow()), std::move(description) });
    }

    // The connection failed (`serverLost`) or only the stream did. Before the
    // start, the start fails. After it the loop acts on it (actOnNoted()).
    void fail(int error, bool serverLost)
    {
        if (m_state == State::Opening) {
            finishStart(errorOf(error));
            m_state = State::Ended;
            m_quit = true;
            return;
        }
        m_lastError = error;
        note(serverLost ? Noted::ServerLost : Noted::StreamLost);
    }

    void note(Noted what) { m_noted = std::max(m_noted, what); }

    // Acts on what the callbacks noted, and connects again when it is time.
    void actOnNoted()
    {
        switch (std::exchange(m_noted, Noted::Nothing)) {
        case Noted::Nothing:
            break;
        case Noted::OutputSwitched:
            moveOn(Happening::OutputSwitched);
            break;
        case Noted::StreamLost:
            moveOn(Happening::StreamLost);
            break;
        case Noted::ServerLost:
            moveOn(Happening::ServerLost);
            break;
        }
        if (m_retryAt && audioHostTimeNow() >= *m_retryAt)
            moveOn(Happening::RetryDue);
    }

    // Every change of state. A loss hands on the sound received so far and
    // tears down what broke.
    void moveOn(Happening what)
    {
        const MediaTime now = audioHostTimeNow();
        switch (what) {
        case Happening::Ready:
            // A connection runs: a new timeline for its sound.
            m_timeline.emplace(m_format.sampleRate, m_format.channels, m_format.chunkFrames,
                m_state == State::Opening ? std::nullopt : reconnectedNotBefore());
            m_tellWithFirstSound.reset();
            m_switchFailed = false;
            if (!m_followsDefaultOutput && m_boundSource.empty()) {
                // The source the server chose is the one this stream keeps,
                // also when it connects again after the server came back.
                if (const char* device = pa_stream_get_device_name(m_stream))
                    m_boundSource = device;
            }
            if (m_state == State::Opening) {
                finishStart(std::nullopt);
            } else if (m_state == State::ServerGone) {
                qCInfo(Log::recording(), "%s: the sound server is back", m_streamName.c_str());
                m_tellWithFirstSound = AudioCaptureEvent::Kind::ServerBack;
            } else if (m_state == State::Switching) {
                qCInfo(Log::recording(), "%s: now recording the output \"%s\"", m_streamName.c_str(),
                    m_followedDescription.c_str());
                m_tellWithFirstSound = AudioCaptureEvent::Kind::OutputChanged;
            }
            m_state = State::Running;
            m_retryAt.reset();
            if (m_followsDefaultOutput)
                lookUpDefaultOutput(false);
            break;
        case Happening::ServerLost:
            endStream();
            endContext();
            if (m_state != State::ServerGone) {
                qCWarning(Log::recording(), "%s: the sound server went away (%s); trying to reach it again",
                    m_streamName.c_str(), pa_strerror(m_lastError));
                tell(AudioCaptureEvent::Kind::ServerLost);
                m_toldBackWithoutSource = false;
                m_serverAnsweredAt.reset();
            }
            m_state = State::ServerGone;
            m_retryAt = afterInterval(now, kRetryInterval);
            break;
        case Happening::StreamLost:
            endStream();
            if (m_state == State::ServerGone) {
                // Back, but its source not yet: it is tried again. That the
                // server is back is told once, so that the outage is not
                // taken for one that lasts.
                if (!std::exchange(m_toldBackWithoutSource, true))
                    tell(AudioCaptureEvent::Kind::ServerBackWithoutSource);
                m_retryAt = afterInterval(now, kRetryInterval);
            } else if (m_followsDefaultOutput) {
                // The output recorded went away: the default one now is
                // followed, at once, or as soon as there is one.
                m_state = State::Switching;
                m_retryAt = m_switchFailed ? afterInterval(now, kRetryInterval) : now;
                m_switchFailed = true;
            } else {
                // The source went away. No other source takes its place.
                qCWarning(
                    Log::recording(), "%s: the source went away (%s)", m_streamName.c_str(), pa_strerror(m_lastError));
                tell(AudioCaptureEvent::Kind::SourceLost);
                if (m_callbacks.onError)
                    m_callbacks.onError(
                        { AudioDeviceError::Kind::StreamFailed, m_lastError, pa_strerror(m_lastError) });
                m_state = State::Ended;
                m_retryAt.reset();
                m_quit = true;
            }
            break;
        case Happening::OutputSwitched:
            if (m_stream && m_state != State::ServerGone) {
                endStream();
                m_state = State::Switching;
                m_retryAt = now;
            }
            break;
        case Happening::RetryDue:
            m_retryAt.reset();
            m_connectingSince = now;
            if (!m_context)
                connectContext();
            else if (!m_stream && pa_context_get_state(m_context) == PA_CONTEXT_READY)
                connectStream();
            break;
        }
    }

    // Where the sound of a connection made again may begin. A source that
    // held its sound while nobody read it (a pipe or network source, which a
    // restarted server does not read until the stream is back) hands it over
    // at once as the stream connects: it lies where it was heard, which may
    // be before the connection was begun. Held back to the connection's
    // start instead, the whole connection would lie late by it, off the
    // picture for the rest of the take. It never lies over the sound already
    // handed on, nor before the server answered again: a virtual source
    // renders a block as it opens that would reach back further. An output's
    // monitor renders ahead: a block it hands over as it opens would reach
    // back into the time it was gone, so it lies from when the connection was
    // begun.
    std::optional<MediaTime> reconnectedNotBefore() const
    {
        if (m_followsDefaultOutput || !m_serverAnsweredAt)
            return m_connectingSince;
        return m_handedOnUntil ? MediaTime::max(*m_handedOnUntil, *m_serverAnsweredAt) : *m_serverAnsweredAt;
    }

    // Asks the server for its default output; a different one than the
    // stream records is followed when `follow`, else only remembered.
    void lookUpDefaultOutput(bool follow)
    {
        m_followOnAnswer = m_followOnAnswer || follow;
        pa_operation* operation = pa_context_get_server_info(
            m_context,
            [](pa_context* context, const pa_server_info* info, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                if (!info || !info->default_sink_name)
                    return;
                const std::string sink = info->default_sink_name;
                const bool follow = std::exchange(me->m_followOnAnswer, false) && sink != me->m_followedSink;
                if (sink == me->m_followedSink && !me->m_followedDescription.empty())
                    return;
                me->m_followedSink = sink;
                if (follow)
                    me->note(Noted::OutputSwitched);
                pa_operation* described = pa_context_get_sink_info_by_name(
                    context, sink.c_str(),
                    [](pa_context*, const pa_sink_info* sinkInfo, int eol, void* self) {
                        auto* me = static_cast<PulseCaptureStream*>(self);
                        if (eol == 0 && sinkInfo && sinkInfo->name && me->m_followedSink == sinkInfo->name)
                            me->m_followedDescription = sinkInfo->description ? sinkInfo->description : sinkInfo->name;
                    },
                    me);
                if (described)
                    pa_operation_unref(described);
            },
            this);
        if (operation)
            pa_operation_unref(operation);
    }

    void connectContext()
    {
        m_context = pa_context_new(pa_mainloop_get_api(m_mainloop), "Norvella");
        if (!m_context) {
            fail(PA_ERR_INTERNAL, true);
            return;
        }
        pa_context_set_state_callback(
            m_context,
            [](pa_context* context, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                switch (pa_context_get_state(context)) {
                case PA_CONTEXT_READY:
                    if (me->m_state == State::ServerGone && !me->m_serverAnsweredAt)
                        me->m_serverAnsweredAt = audioHostTimeNow();
                    if (me->m_followsDefaultOutput)
                        me->watchDefaultOutput();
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
            fail(pa_context_errno(m_context), true);
    }

    // Told of every change of the server's defaults.
    void watchDefaultOutput()
    {
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER && me->delivering())
                    me->lookUpDefaultOutput(true);
            },
            this);
        if (pa_operation* operation = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    void connectStream()
    {
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = uint32_t(m_format.sampleRate);
        spec.channels = uint8_t(m_format.channels);
        m_stream = pa_stream_new(m_context, m_streamName.c_str(), &spec, nullptr);
        if (!m_stream) {
            fail(pa_context_errno(m_context), false);
            return;
        }
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream* stream, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                switch (pa_stream_get_state(stream)) {
                case PA_STREAM_READY:
                    me->moveOn(Happening::Ready);
                    break;
                case PA_STREAM_FAILED:
                case PA_STREAM_TERMINATED:
                    // A stream ends with its connection too; that is the
                    // connection's loss, told by the context.
                    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(me->m_context)))
                        me->fail(pa_context_errno(me->m_context), false);
                    break;
                default:
                    break;
                }
            },
            this);
        // The stream may not be moved: it ends with its source rather than
        // record whatever the server falls back to (another microphone, an
        // output's monitor), and a move asked by a mixer is refused. Following
        // the default output is done here. A server that moves it all the same
        // ends it.
        pa_stream_set_moved_callback(
            m_stream,
            [](pa_stream* stream, void* self) {
                auto* me = static_cast<PulseCaptureStream*>(self);
                const char* device = pa_stream_get_device_name(stream);
                qCCritical(Log::recording(), "%s: moved to \"%s\" although it may not be", me->m_streamName.c_str(),
                    device ? device : "");
                me->fail(PA_ERR_KILLED, false);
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
        const std::string& source = m_boundSource.empty() ? m_sourceName : m_boundSource;
        const auto flags = pa_stream_flags_t(
            PA_STREAM_ADJUST_LATENCY | (m_moves == PulseCaptureMoves::Refused ? PA_STREAM_DONT_MOVE : 0));
        if (pa_stream_connect_record(m_stream, source.empty() ? nullptr : source.c_str(), &attributes, flags) < 0)
            fail(pa_context_errno(m_context), false);
    }

    // Hands on what the stream received and lets it go.
    void endStream()
    {
        if (m_timeline)
            deliver(m_timeline->takeAll());
        m_timeline.reset();
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY || pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    void endContext()
    {
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    // Takes in everything received so far.
    void readReceived()
    {
        if (!delivering() || !m_timeline)
            return;
        const MediaTime now = audioHostTimeNow();
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0) {
                fail(pa_context_errno(m_context), !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)));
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
            m_timeline->add(m_fragment, now, int64_t(behind));
        }
    }

    void deliver(const std::vector<AudioSampleBuffer>& buffers)
    {
        if (!m_callbacks.onBuffer)
            return;
        for (const AudioSampleBuffer& buffer : buffers) {
            // The source is heard again from its first sound on, which may
            // come a while after the stream runs (an output wakes at the end
            // of the block it was playing).
            if (const auto kind = std::exchange(m_tellWithFirstSound, std::nullopt))
                tell(*kind, kind == AudioCaptureEvent::Kind::OutputChanged ? m_followedDescription : std::string(),
                    buffer.presentationTime());
            m_handedOnUntil = buffer.presentationTime() + buffer.duration();
            m_callbacks.onBuffer(buffer);
        }
    }

    // A clock too far off to be followed is told once, with how far and from
    // when its sound lay off the picture.
    void tellClockOutOfReach()
    {
        if (m_toldClockOutOfReach || !m_timeline || !m_timeline->clockOutOfReach())
            return;
        m_toldClockOutOfReach = true;
        const SourceClockReach::OutOfReach off = *m_timeline->clockOutOfReach();
        qCWarning(Log::recording(), "%s: the source's clock runs %+.2f %% off the host clock, too far to follow",
            m_streamName.c_str(), off.skew * 100);
        if (m_callbacks.onEvent)
            m_callbacks.onEvent(
                { AudioCaptureEvent::Kind::ClockOutOfReach, MediaTime(off.sinceNs, 1'000'000'000), {}, off.skew });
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

    // How long the loop may wait for the server: until held sound is due, or
    // a retry.
    int waitMicroseconds() const
    {
        if (m_noted != Noted::Nothing)
            return 0;
        std::optional<MediaTime> due = m_timeline ? m_timeline->placedBy() : std::nullopt;
        if (m_retryAt && (!due || *m_retryAt < *due))
            due = m_retryAt;
        if (!due)
            return -1;
        const int64_t us = (*due - audioHostTimeNow()).convertScale(1'000'000).value();
        return int(std::clamp<int64_t>(us + 1, 0, 1'000'000));
    }

    void run()
    {
        SerialQueue::nameCurrentThread(m_threadLabel);
        connectContext();
        while (!m_quit) {
            if (pa_mainloop_prepare(m_mainloop, waitMicroseconds()) < 0 || pa_mainloop_poll(m_mainloop) < 0
                || pa_mainloop_dispatch(m_mainloop) < 0 || !receiveSent())
                break;
            readReceived();
            tellClockOutOfReach();
            if (m_timeline)
                deliver(m_timeline->takePlaced(audioHostTimeNow()));
            if (m_state != State::Opening)
                actOnNoted();
        }
        // What the server sent before the stop is handed on.
        if (delivering() && receiveSent())
            readReceived();
        endStream();
        endContext();
        finishStart(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "stopped" });
    }

    const std::string m_sourceName;
    const bool m_followsDefaultOutput;
    const PulseCaptureMoves m_moves;
    const AudioCaptureFormat m_format;
    const std::string m_streamName;
    const std::string m_threadLabel;
    const AudioCaptureCallbacks m_callbacks;
    // The reading thread's own.
    std::optional<CaptureTimeline> m_timeline; // the running connection's
    std::vector<float> m_fragment; // the one being read
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    State m_state = State::Opening;
    Noted m_noted = Noted::Nothing; // by the server's callbacks, for the loop
    int m_lastError = 0; // of the loss noted
    std::optional<MediaTime> m_retryAt; // ServerGone, Switching: when to connect again
    std::optional<MediaTime> m_connectingSince; // when the last connection again was begun
    std::optional<MediaTime> m_handedOnUntil; // where the sound handed on so far ends
    std::optional<MediaTime> m_serverAnsweredAt; // ServerGone: when the server first answered again
    bool m_switchFailed = false; // Switching: a connection to the default output failed already
    // Running: told with the connection's first sound.
    std::optional<AudioCaptureEvent::Kind> m_tellWithFirstSound;
    std::string m_boundSource; // the source a stream that stays on its source stays on
    std::string m_followedSink; // the default output, as last known
    std::string m_followedDescription;
    bool m_followOnAnswer = false; // a look-up asked to follow a new default output is under way
    bool m_toldClockOutOfReach = false;
    bool m_toldBackWithoutSource = false; // this outage's ServerBackWithoutSource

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
    AudioCaptureCallbacks callbacks, PulseCaptureMoves moves)
{
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8 || format.chunkFrames < 0)
        return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "bad capture format" });
    auto stream = std::make_unique<PulseCaptureStream>(
        sourceName, format, streamName, threadLabel, std::move(callbacks), moves);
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
