#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>

#include <pulse/error.h>
#include <pulse/simple.h>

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

// pa_simple_read blocks until a whole chunk has arrived, and a source may
// hand its samples over in blocks far longer than our chunks (PulseAudio's
// sine source: 1.3 s), or stall. Stopping therefore never waits for a read:
// the reading thread owns the connection and frees it when its read returns,
// and stop() only waits for a callback already running, so that none runs
// once it has returned.
//
// Sound is placed by its sample count (CaptureTimeline), so a block handed
// over ahead of its time is stamped in the future; each chunk is handed on
// once its time has come, as a microphone would have delivered it, so that
// every consumer (a writer that must stop at the stop, a level meter, the
// echo canceller pairing it with the far end) sees sound no earlier than it
// was heard.
class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(pa_simple* connection, AudioCaptureFormat format, MediaTime openedAt, std::string label,
        AudioCaptureCallbacks callbacks)
        : m_delivery(std::make_shared<Delivery>(std::move(callbacks)))
    {
        std::thread(run, connection, format, openedAt, std::move(label), m_delivery).detach();
    }

    ~PulseCaptureStream() override { stop(); }

    void stop() override
    {
        {
            std::lock_guard lock(m_delivery->mutex);
            m_delivery->stopped = true;
        }
        m_delivery->wake.notify_all();
    }

private:
    struct Delivery {
        explicit Delivery(AudioCaptureCallbacks callbacks)
            : callbacks(std::move(callbacks))
        {
        }
        std::mutex mutex; // held while a callback runs
        std::condition_variable wake; // stop() wakes a chunk waiting for its time
        bool stopped = false; // guarded by mutex
        const AudioCaptureCallbacks callbacks;
    };

    static void run(pa_simple* connection, AudioCaptureFormat format, MediaTime openedAt, std::string label,
        std::shared_ptr<Delivery> delivery)
    {
        SerialQueue::nameCurrentThread(label);
        const size_t samples = size_t(format.chunkFrames) * format.channels;
        std::vector<float> chunk(samples);
        const MediaTime chunkDuration(format.chunkFrames, format.sampleRate);
        CaptureTimeline timeline(format.sampleRate, openedAt);
        for (;;) {
            int error = 0;
            const bool read = pa_simple_read(connection, chunk.data(), samples * sizeof(float), &error) >= 0;
            std::unique_lock lock(delivery->mutex);
            if (delivery->stopped)
                break;
            if (!read) {
                if (delivery->callbacks.onError)
                    delivery->callbacks.onError({ AudioDeviceError::Kind::StreamFailed, error, pa_strerror(error) });
                break;
            }
            const MediaTime now = audioHostTimeNow();
            const pa_usec_t latencyUs = pa_simple_get_latency(connection, &error);
            const MediaTime start = timeline.place(format.chunkFrames, now,
                latencyUs != pa_usec_t(-1) ? MediaTime(int64_t(latencyUs), 1'000'000) : MediaTime::zero());
            const int64_t aheadNs = (start + chunkDuration - now).convertScale(1'000'000'000).value();
            if (aheadNs > 0
                && delivery->wake.wait_for(lock, std::chrono::nanoseconds(aheadNs), [&] { return delivery->stopped; }))
                break;
            if (delivery->callbacks.onBuffer)
                delivery->callbacks.onBuffer(
                    AudioSampleBuffer::fromFloat(chunk, format.sampleRate, format.channels, start));
        }
        pa_simple_free(connection);
    }

    const std::shared_ptr<Delivery> m_delivery;
};

} // namespace

std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> PulseAudioCaptureBackend::openCapture(
    const std::string& sourceName, AudioCaptureFormat format, const std::string& threadLabel,
    AudioCaptureCallbacks callbacks)
{
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8 || format.chunkFrames <= 0)
        return std::unexpected(AudioDeviceError { AudioDeviceError::Kind::StreamFailed, 0, "bad capture format" });
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(format.sampleRate);
    spec.channels = uint8_t(format.channels);
    // Small fragments: the server hands over each chunk as soon as it is full.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(format.chunkFrames * format.channels * sizeof(float));
    int error = 0;
    const MediaTime openedAt = audioHostTimeNow();
    pa_simple* connection = pa_simple_new(nullptr, "Norvella", PA_STREAM_RECORD,
        sourceName.empty() ? nullptr : sourceName.c_str(), threadLabel.c_str(), &spec, nullptr, &attributes, &error);
    if (!connection) {
        const auto kind = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_ACCESS
            ? AudioDeviceError::Kind::ServerUnreachable
            : error == PA_ERR_NOENTITY ? AudioDeviceError::Kind::NoSuchDevice
                                       : AudioDeviceError::Kind::StreamFailed;
        return std::unexpected(AudioDeviceError { kind, error, pa_strerror(error) });
    }
    return std::make_unique<PulseCaptureStream>(connection, format, openedAt, threadLabel, std::move(callbacks));
}
