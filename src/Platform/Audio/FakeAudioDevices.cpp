/*
 * Answers device queries from plain lists and runs each opened capture on a thread that makes up
 * chunks on a real-time schedule. openCapture() copies the source's behaviour and the clock into
 * the new stream, so later changes to either reach only streams opened afterwards. A running
 * stream is steered through its StreamControl instead: the backend writes into it under the
 * control's own mutex, and the stream's thread reads it when a chunk is due. The backend holds the
 * control weakly and the stream strongly, so a live control marks a stream not yet destroyed.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <thread>

#include "Platform/Audio/FakeAudioDevices.h"
#include "Platform/System/SerialQueue.h"

std::expected<std::vector<AudioSourceInfo>, AudioDeviceError> FakeAudioDeviceDirectory::sources()
{
    if (listError)
        return std::unexpected(*listError);
    return sourceList;
}

std::expected<AudioSourceInfo, AudioDeviceError> FakeAudioDeviceDirectory::source(uint32_t index)
{
    for (const AudioSourceInfo& info : sourceList) {
        if (info.index == index)
            return info;
    }
    return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::NoSuchDevice, 0, "no such source" });
}

std::expected<std::vector<AudioSinkInfo>, AudioDeviceError> FakeAudioDeviceDirectory::sinks()
{
    if (listError)
        return std::unexpected(*listError);
    return sinkList;
}

// An unset name matches no sink. Unlike sinks(), this does not look at listError.
std::optional<AudioSinkInfo> FakeAudioDeviceDirectory::defaultSink()
{
    for (const AudioSinkInfo& sink : sinkList) {
        if (defaultSinkName && sink.name == *defaultSinkName)
            return sink;
    }
    return std::nullopt;
}

struct FakeAudioCaptureBackend::StreamControl {
    std::mutex mutex;
    std::vector<AudioCaptureEvent> events; // guarded by mutex: to tell, in order
    bool delivering = true; // guarded by mutex: as set by setDelivering()
};

namespace {

class FakeStream final : public AudioCaptureStream {
public:
    FakeStream(FakeAudioCaptureBackend::Behaviour behaviour, AudioCaptureFormat format, std::string label,
        AudioCaptureCallbacks callbacks, std::function<MediaTime()> clock,
        std::shared_ptr<FakeAudioCaptureBackend::StreamControl> control)
        : m_control(std::move(control))
        , m_behaviour(behaviour)
        , m_format(format)
        , m_label(std::move(label))
        , m_callbacks(std::move(callbacks))
        , m_clock(clock ? std::move(clock) : std::function<MediaTime()>(audioHostTimeNow))
    {
        // Started in the constructor's body, when every member is initialised, since run() uses
        // them at once.
        m_thread = std::thread([this] { run(); });
    }
    ~FakeStream() override { stop(); }

    // Returns only once the thread has ended, so no callback runs afterwards. It must not be
    // called from a callback, where the thread would join itself. A second call finds nothing to
    // join.
    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        SerialQueue::nameCurrentThread(m_label);
        const auto start = std::chrono::steady_clock::now();
        const MediaTime startTime = m_clock();
        const int channels = m_format.channels;
        std::vector<float> chunk(size_t(m_format.chunkFrames) * channels);
        int64_t frame = 0;
        for (int64_t index = 0;; ++index) {
            // Counted from the start rather than from the last chunk, so late wake-ups do not add
            // up. A chunk is due when its last frame would have been heard: with 480 frames at
            // 48000 Hz, index 0 is due after 10 ms and index 2 after 30 ms.
            const auto due = start
                + std::chrono::microseconds((index + 1) * m_format.chunkFrames * 1'000'000LL / m_format.sampleRate);
            {
                std::unique_lock lock(m_mutex);
                // True only when stopping; reaching the deadline gives false and the chunk is
                // made.
                if (m_wake.wait_until(lock, due, [&] { return m_stopping; }))
                    return;
            }
            if (m_behaviour.kind == FakeAudioCaptureBackend::Behaviour::Kind::Breaks) {
                if (m_callbacks.onError)
                    m_callbacks.onError(m_behaviour.openError);
                return;
            }
            // The stamp is the chunk's beginning, one chunk before it is due: index 3 of 480
            // frames at 48000 Hz lies 30 ms after startTime. The index also advances over chunks
            // that are skipped below, which leaves a gap in the stamps.
            const MediaTime time
                = startTime + MediaTime(index * m_format.chunkFrames, m_format.sampleRate).convertScale(1'000'000'000);
            if (!tellEvents(time))
                return;
            // Skipping leaves frame where it was, so a tone resumes at the phase it stopped at and
            // the pause does not count towards deliversForSeconds.
            if (m_serverGone || !deliveringNow())
                continue;
            // Checked once per chunk, so the limit rounds up to whole chunks: 0.025 s at 48000 Hz
            // is 1200 frames, and chunks of 480 begin at 0, 480 and 960, giving 1440 frames.
            if (m_behaviour.kind == FakeAudioCaptureBackend::Behaviour::Kind::NoData
                || (m_behaviour.deliversForSeconds
                    && double(frame) >= *m_behaviour.deliversForSeconds * m_format.sampleRate))
                continue;
            for (int i = 0; i < m_format.chunkFrames; ++i, ++frame) {
                float value = 0;
                if (m_behaviour.kind == FakeAudioCaptureBackend::Behaviour::Kind::Tone)
                    value = m_behaviour.amplitude
                        * float(std::sin(
                            2 * std::numbers::pi * m_behaviour.frequencyHz * double(frame) / m_format.sampleRate));
                for (int c = 0; c < channels; ++c)
                    chunk[size_t(i) * channels + c] = value;
            }
            if (m_callbacks.onBuffer)
                m_callbacks.onBuffer(AudioSampleBuffer::fromFloat(chunk, m_format.sampleRate, channels, time));
        }
    }

    // Tells what was sent since the last chunk; false once the source is
    // lost (its end reported).
    bool tellEvents(MediaTime now)
    {
        std::vector<AudioCaptureEvent> events;
        {
            // The events are taken out under the lock and told without it, so a callback may
            // itself send an event; that one waits for the next chunk.
            std::lock_guard lock(m_control->mutex);
            events.swap(m_control->events);
        }
        for (AudioCaptureEvent& event : events) {
            if (!event.at.isValid())
                event.at = now;
            if (m_callbacks.onEvent)
                m_callbacks.onEvent(event);
            // Events queued behind this one are dropped, and run() ends on the false returned.
            if (event.kind == AudioCaptureEvent::Kind::SourceLost) {
                if (m_callbacks.onError)
                    m_callbacks.onError({ AudioDeviceError::Kind::NoSuchDevice, 0, "the source went away" });
                return false;
            }
            if (event.kind == AudioCaptureEvent::Kind::ServerLost)
                m_serverGone = true;
            else if (event.kind == AudioCaptureEvent::Kind::ServerBack)
                m_serverGone = false;
        }
        return true;
    }

    bool deliveringNow()
    {
        std::lock_guard lock(m_control->mutex);
        return m_control->delivering;
    }

    // Keeps the control alive until the stream is destroyed, even if its thread has ended earlier.
    const std::shared_ptr<FakeAudioCaptureBackend::StreamControl> m_control;
    bool m_serverGone = false; // stream thread
    const FakeAudioCaptureBackend::Behaviour m_behaviour;
    const AudioCaptureFormat m_format;
    const std::string m_label;
    const AudioCaptureCallbacks m_callbacks;
    const std::function<MediaTime()> m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;
};

} // namespace

void FakeAudioCaptureBackend::setBehaviour(const std::string& sourceName, Behaviour behaviour)
{
    std::lock_guard lock(m_mutex);
    m_behaviours[sourceName] = behaviour;
}

std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> FakeAudioCaptureBackend::openCapture(
    const std::string& sourceName, AudioCaptureFormat format, const std::string& threadLabel,
    AudioCaptureCallbacks callbacks)
{
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_openObserver;
    }
    // Called on a copy with m_mutex released, so the observer may call the backend's own methods.
    if (observer)
        observer(sourceName);
    Behaviour behaviour;
    std::function<MediaTime()> clock;
    auto control = std::make_shared<StreamControl>();
    {
        // Read after the observer has run, so a behaviour or clock it sets already applies to this
        // open.
        std::lock_guard lock(m_mutex);
        // Noted before the outcome is known: failed opens are listed too.
        m_opened.push_back(sourceName);
        clock = m_clock;
        if (auto it = m_behaviours.find(sourceName); it != m_behaviours.end())
            behaviour = it->second;
        if (behaviour.kind != Behaviour::Kind::FailOpen)
            m_streams.emplace_back(sourceName, control);
    }
    if (behaviour.kind == Behaviour::Kind::FailOpen)
        return std::unexpected(behaviour.openError);
    // run() divides by the sample rate and sizes its chunk from the other two. The entry just
    // added to m_streams expires with control on this return.
    if (format.sampleRate <= 0 || format.channels <= 0 || format.chunkFrames <= 0)
        return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "bad capture format" });
    return std::make_unique<FakeStream>(
        behaviour, format, threadLabel, std::move(callbacks), std::move(clock), std::move(control));
}

void FakeAudioCaptureBackend::setOpenObserver(std::function<void(const std::string&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_openObserver = std::move(observer);
}

// Drops the entries of destroyed streams, then returns strong references, so that callers can
// write to a control after m_mutex is released even if its stream goes away meanwhile.
std::vector<std::shared_ptr<FakeAudioCaptureBackend::StreamControl>> FakeAudioCaptureBackend::runningStreams(
    const std::string& sourceName)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_streams, [](const auto& stream) { return stream.second.expired(); });
    std::vector<std::shared_ptr<StreamControl>> running;
    for (const auto& [name, weak] : m_streams)
        if (name == sourceName)
            if (auto control = weak.lock())
                running.push_back(std::move(control));
    return running;
}

// Each stream gets its own copy of the event. The backend's lock is released before a control's is
// taken, so the two are not held together.
int FakeAudioCaptureBackend::sendEvent(const std::string& sourceName, AudioCaptureEvent event)
{
    const auto running = runningStreams(sourceName);
    for (const auto& control : running) {
        std::lock_guard lock(control->mutex);
        control->events.push_back(event);
    }
    return int(running.size());
}

// Takes effect at the next chunk due; a chunk already being made is still handed over.
int FakeAudioCaptureBackend::setDelivering(const std::string& sourceName, bool delivering)
{
    const auto running = runningStreams(sourceName);
    for (const auto& control : running) {
        std::lock_guard lock(control->mutex);
        control->delivering = delivering;
    }
    return int(running.size());
}

void FakeAudioCaptureBackend::setClock(std::function<MediaTime()> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::vector<std::string> FakeAudioCaptureBackend::openedSources() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

// Counts a stream that broke or lost its source until its owner destroys it.
int FakeAudioCaptureBackend::openStreamCount(const std::string& sourceName)
{
    return int(runningStreams(sourceName).size());
}
