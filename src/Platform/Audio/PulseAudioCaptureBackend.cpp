#include "Platform/Audio/PulseAudioCaptureBackend.h"

#include "Platform/System/SerialQueue.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <thread>

#include <time.h>

MediaTime audioHostTimeNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return MediaTime(int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec, 1'000'000'000);
}

namespace {

class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(pa_simple* connection, AudioCaptureFormat format, std::string label,
                       AudioCaptureCallbacks callbacks)
        : m_connection(connection), m_format(format), m_label(std::move(label)), m_callbacks(std::move(callbacks))
    {
        m_thread = std::thread([this] { run(); });
    }

    ~PulseCaptureStream() override
    {
        stop();
        pa_simple_free(m_connection);
    }

    void stop() override
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        SerialQueue::nameCurrentThread(m_label);
        const size_t samples = size_t(m_format.chunkFrames) * m_format.channels;
        std::vector<float> chunk(samples);
        const MediaTime chunkDuration(m_format.chunkFrames, m_format.sampleRate);
        while (!m_stopping) {
            int error = 0;
            if (pa_simple_read(m_connection, chunk.data(), samples * sizeof(float), &error) < 0) {
                if (m_callbacks.onError)
                    m_callbacks.onError({AudioDeviceError::Kind::StreamFailed, error, pa_strerror(error)});
                return;
            }
            // The chunk's first frame reached the source one chunk plus the
            // data still queued behind it ago.
            const pa_usec_t queuedUs = pa_simple_get_latency(m_connection, &error);
            MediaTime start = audioHostTimeNow() - chunkDuration;
            if (queuedUs != pa_usec_t(-1))
                start = start - MediaTime(int64_t(queuedUs) * 1000, 1'000'000'000);
            if (m_callbacks.onBuffer)
                m_callbacks.onBuffer(AudioSampleBuffer::fromFloat(chunk, m_format.sampleRate, m_format.channels,
                                                                  start.convertScale(1'000'000'000)));
        }
    }

    pa_simple* m_connection;
    const AudioCaptureFormat m_format;
    const std::string m_label;
    const AudioCaptureCallbacks m_callbacks;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

} // namespace

std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError>
PulseAudioCaptureBackend::openCapture(const std::string& sourceName, AudioCaptureFormat format,
                                      const std::string& threadLabel, AudioCaptureCallbacks callbacks)
{
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 8 || format.chunkFrames <= 0)
        return std::unexpected(AudioDeviceError{AudioDeviceError::Kind::StreamFailed, 0, "bad capture format"});
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(format.sampleRate);
    spec.channels = uint8_t(format.channels);
    // Small fragments: the server hands over each chunk as soon as it is full.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(format.chunkFrames * format.channels * sizeof(float));
    int error = 0;
    pa_simple* connection = pa_simple_new(nullptr, "Norvella", PA_STREAM_RECORD,
                                          sourceName.empty() ? nullptr : sourceName.c_str(), threadLabel.c_str(),
                                          &spec, nullptr, &attributes, &error);
    if (!connection) {
        const auto kind = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_ACCESS
                              ? AudioDeviceError::Kind::ServerUnreachable
                          : error == PA_ERR_NOENTITY ? AudioDeviceError::Kind::NoSuchDevice
                                                     : AudioDeviceError::Kind::StreamFailed;
        return std::unexpected(AudioDeviceError{kind, error, pa_strerror(error)});
    }
    return std::make_unique<PulseCaptureStream>(connection, format, threadLabel, std::move(callbacks));
}
