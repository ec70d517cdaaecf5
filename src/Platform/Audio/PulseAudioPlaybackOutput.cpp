#include <algorithm>
#include <cstring>
#include <sys/time.h>
#include <time.h>

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/System/Log.h"

namespace {
// About 40 ms in the stream: short enough that a pause stops at once, long
// enough that a busy machine does not underrun.
constexpr uint32_t kTargetBufferFrames = PlayerAudioOutput::kSampleRate / 25;
constexpr uint32_t kWriteFrames = PlayerAudioOutput::kSampleRate / 100;
constexpr uint32_t kBytesPerFrame = PlayerAudioOutput::kChannels * sizeof(float);
constexpr double kFramesPerMicrosecond = PlayerAudioOutput::kSampleRate / 1e6;

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The server stamps its figures with the wall clock; the player keeps time
// on the monotonic one.
double monotonicFromWallClock(const timeval& stamp)
{
    timeval wall {};
    gettimeofday(&wall, nullptr);
    const double age = double(wall.tv_sec - stamp.tv_sec) + double(wall.tv_usec - stamp.tv_usec) / 1e6;
    return monotonicSeconds() - std::max(0.0, age);
}

// Waits for `operation` with the mainloop locked, then lets it go.
void waitFor(pa_threaded_mainloop* mainloop, pa_operation* operation)
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(mainloop);
    pa_operation_unref(operation);
}

void signalDone(pa_stream*, int, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}
} // namespace

PulseAudioPlaybackOutput::PulseAudioPlaybackOutput(std::string sinkName, std::string streamName)
    : m_sinkName(std::move(sinkName))
    , m_streamName(std::move(streamName))
{
}

PulseAudioPlaybackOutput::~PulseAudioPlaybackOutput()
{
    close();
}

void PulseAudioPlaybackOutput::close()
{
    m_pulse.close();
}

void PulseAudioPlaybackOutput::onWritable(pa_stream*, size_t, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioPlaybackOutput*>(self)->m_pulse.mainloop(), 0);
}

bool PulseAudioPlaybackOutput::open()
{
    if (m_pulse.stream())
        return true;
    PulsePlaybackStream::Settings settings;
    settings.sinkName = m_sinkName;
    settings.streamName = m_streamName;
    settings.autospawn = PulsePlaybackStream::Autospawn::allowed;
    settings.sampleRate = kSampleRate;
    settings.channels = kChannels;
    settings.targetBytes = kTargetBufferFrames * kBytesPerFrame;
    // Playback starts once one write is queued, so the first sound (and
    // with it the clock) starts without waiting for the whole buffer.
    settings.prebufBytes = kWriteFrames * kBytesPerFrame;
    settings.requestBytes = kWriteFrames * kBytesPerFrame;
    settings.onWritable = &onWritable;
    settings.userdata = this;
    auto opened = m_pulse.open(settings);
    if (!opened) {
        // Only a missing or refusing server is noted: that is the case a
        // user can mend.
        if (opened.error().failure == PulsePlaybackStream::Failure::refused)
            qCInfo(
                Log::timeline(), "Preview audio is silent: no sound server (%s)", opened.error().serverReason.c_str());
        return false;
    }
    return true;
}

bool PulseAudioPlaybackOutput::write(const float* interleaved, int64_t frames)
{
    if (!m_pulse.stream())
        return false;
    pa_threaded_mainloop* mainloop = m_pulse.mainloop();
    pa_stream* stream = m_pulse.stream();
    const auto* bytes = reinterpret_cast<const uint8_t*>(interleaved);
    size_t left = size_t(frames) * kBytesPerFrame;
    pa_threaded_mainloop_lock(mainloop);
    bool ok = true;
    while (left > 0) {
        if (pa_stream_get_state(stream) != PA_STREAM_READY) {
            ok = false;
            break;
        }
        const size_t room = pa_stream_writable_size(stream);
        if (room == size_t(-1)) {
            ok = false;
            break;
        }
        if (room == 0) {
            pa_threaded_mainloop_wait(mainloop);
            continue;
        }
        const size_t n = std::min(room, left) / kBytesPerFrame * kBytesPerFrame;
        if (n == 0) {
            pa_threaded_mainloop_wait(mainloop);
            continue;
        }
        noteRunDryLocked();
        if (pa_stream_write(stream, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            ok = false;
            break;
        }
        bytes += n;
        left -= n;
        m_bytesWritten += int64_t(n);
        if (m_playing)
            m_playsThroughBytes = m_bytesWritten;
    }
    if (ok)
        requestTimingLocked();
    else
        qCWarning(Log::timeline(), "Preview audio stream failed: %s", pa_strerror(pa_context_errno(m_pulse.context())));
    pa_threaded_mainloop_unlock(mainloop);
    return ok;
}

void PulseAudioPlaybackOutput::noteRunDryLocked()
{
    if (!m_position || !m_playing)
        return;
    // Sound written once the stream has played out all it had is heard only
    // when the server starts it again (a whole write later, at the sink's
    // next read): only its next answer tells when. Until then the position
    // stands where the sound stopped, instead of running on into the new
    // sound as if it had never stopped.
    Position position = *m_position;
    position.limitFrames = double(m_playsThroughBytes) / kBytesPerFrame;
    if (position.heardAt(monotonicSeconds()) < position.limitFrames)
        return;
    m_playing = false;
    m_position->limitFrames = position.limitFrames;
}

void PulseAudioPlaybackOutput::requestTimingLocked()
{
    if (m_timingPending)
        return;
    if (pa_operation* operation = pa_stream_update_timing_info(m_pulse.stream(), &onTimingInfo, this)) {
        m_timingPending = true;
        m_requestedAtBytes = m_bytesWritten;
        pa_operation_unref(operation);
    }
}

void PulseAudioPlaybackOutput::onTimingInfo(pa_stream* stream, int success, void* self)
{
    auto& output = *static_cast<PulseAudioPlaybackOutput*>(self);
    output.m_timingPending = false;
    const pa_timing_info* info = success ? pa_stream_get_timing_info(stream) : nullptr;
    // An answer to a request made before a flush describes what was dropped.
    if (!info || info->write_index_corrupt || info->read_index_corrupt)
        return;
    // The write index counts every byte this stream ever took; the frames of
    // the current run start where what was written since the flush begins.
    const int64_t start = info->write_index - output.m_bytesWritten;
    const double readFrames = double(info->read_index - start) / kBytesPerFrame;
    const double sinkFrames = double(info->sink_usec) * kFramesPerMicrosecond;
    const double infoHost = monotonicFromWallClock(info->timestamp);
    // `since_underrun` is how long the stream has been playing, or how long
    // it has been dry. What the sink read is heard a sink latency later, so
    // right after a restart the sound is still at the point where it ran
    // dry, and right after running dry the sink still plays out what it had.
    const double since = info->since_underrun < 0 ? 1e12 : double(info->since_underrun) / kBytesPerFrame;
    Position position;
    if (info->playing) {
        const double waiting = std::max(0.0, sinkFrames - since);
        position.heardFrames = readFrames - sinkFrames + waiting;
        position.hostSeconds = infoHost + waiting / kSampleRate;
    } else {
        position.heardFrames = std::min(readFrames, readFrames - sinkFrames + since);
        position.hostSeconds = infoHost;
        position.limitFrames = readFrames;
    }
    output.m_position = position;
    output.m_playing = info->playing != 0;
    if (!output.m_playing)
        return;
    // A playing stream plays on through what it held when it answered; what
    // was written since, too, unless it may have run dry in between.
    Position held = position;
    held.limitFrames = double(output.m_requestedAtBytes) / kBytesPerFrame;
    output.m_playsThroughBytes = held.heardAt(monotonicSeconds()) < held.limitFrames
        ? output.m_bytesWritten
        : std::max(output.m_playsThroughBytes, output.m_requestedAtBytes);
}

std::optional<PlayerAudioOutput::Position> PulseAudioPlaybackOutput::position()
{
    if (!m_pulse.stream())
        return std::nullopt;
    pa_threaded_mainloop_lock(m_pulse.mainloop());
    std::optional<Position> position = m_position;
    // A playing stream plays on through what was written before it could
    // run dry, also what came after the server's last answer.
    if (position && m_playing)
        position->limitFrames = double(m_playsThroughBytes) / kBytesPerFrame;
    pa_threaded_mainloop_unlock(m_pulse.mainloop());
    return position;
}

void PulseAudioPlaybackOutput::flush()
{
    if (!m_pulse.stream())
        return;
    pa_threaded_mainloop* mainloop = m_pulse.mainloop();
    pa_stream* stream = m_pulse.stream();
    pa_threaded_mainloop_lock(mainloop);
    waitFor(mainloop, pa_stream_flush(stream, &signalDone, mainloop));
    m_bytesWritten = 0;
    m_requestedAtBytes = 0;
    m_playsThroughBytes = 0;
    m_playing = false;
    m_position.reset();
    pa_threaded_mainloop_unlock(mainloop);
}

PlayerAudioOutputFactory PulseAudioPlaybackOutput::factory()
{
    return [] { return std::make_unique<PulseAudioPlaybackOutput>(); };
}
