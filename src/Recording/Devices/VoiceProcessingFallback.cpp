#include <atomic>

#include "Platform/Audio/AudioSampleSink.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Recording/Devices/VoiceProcessingFallback.h"

namespace {

ErrorDescription describe(const VoiceProcessingError& error)
{
    if (const auto* own = std::get_if<AudioEngineMicCaptureError>(&error))
        return describeError(*own);
    return describeError(std::get<AudioDeviceError>(error));
}

// The plain microphone keeps its sink as a raw pointer; this keeps the stem
// writer alive for as long as the capture may call it.
class RetainingSink final : public AudioSampleSink {
public:
    explicit RetainingSink(std::shared_ptr<AudioSampleSink> target)
        : m_target(std::move(target))
    {
    }
    void append(const AudioSampleBuffer& buffer) override { m_target->append(buffer); }

private:
    std::shared_ptr<AudioSampleSink> m_target;
};

class PlainMicrophone final : public MicrophoneCapture {
public:
    PlainMicrophone(AudioCaptureBackend& backend, std::shared_ptr<AudioSampleSink> target)
        : MicrophoneCapture(backend)
        , m_sink(std::move(target))
    {
    }
    ~PlainMicrophone() { stop(); } // before m_sink goes
    AudioSampleSink* sink() { return &m_sink; }

private:
    RetainingSink m_sink;
};

} // namespace

QCoro::Task<std::expected<MicrophoneRecordingSource, MicrophoneStartError>> startMicrophoneRecording(
    bool echoCancellation, AudioInputDevice device, std::shared_ptr<AudioSampleSink> stemWriter,
    AudioDeviceDirectory& directory, AudioCaptureBackend& backend,
    std::function<void(const AudioCaptureEvent&)> onEvent)
{
    MicrophoneRecordingSource source;
    // Chosen once, for both paths, so that what is recorded and what is
    // named as recorded are the same input.
    const std::optional<AudioSourceInfo> input = findMicrophone(directory, device.uid);
    if (!input)
        co_return std::unexpected(MicrophoneCaptureError::microphoneNotAvailable);
    if (input->name != device.uid.toStdString()) {
        qCWarning(Log::recording(), "The microphone '%s' is not connected; recording '%s' instead",
            device.name.toUtf8().constData(), input->description.c_str());
        device = AudioInputDevice { input->index, QString::fromStdString(input->description),
            QString::fromStdString(input->name), input->isBuiltIn };
    }
    source.recorded = device;
    if (echoCancellation) {
        auto capture = std::make_unique<AudioEngineMicCapture>(directory, backend);
        // What befalls the echo-cancelled microphone before it is kept is the
        // fallback's to deal with, not the recording's to tell.
        auto kept = std::make_shared<std::atomic<bool>>(false);
        if (onEvent)
            capture->setEventHandler([kept, onEvent](const AudioCaptureEvent& event) {
                if (kept->load())
                    onEvent(event);
            });
        std::optional<VoiceProcessingError> failure;
        if (auto started = capture->start(device, stemWriter); !started) {
            failure = started.error();
        } else if (auto flowing = co_await capture->validateDataFlow(); !flowing) {
            failure = flowing.error();
        }
        if (!failure) {
            qCInfo(Log::recording(), "Echo cancellation: using AVAudioEngine VPIO");
            kept->store(true);
            source.echoCancelled = std::move(capture);
            co_return source;
        }
        qCWarning(Log::recording(), "VPIO failed, falling back to standard mic: %s [mic: '%s' ID %u]",
            localizedDescription(*failure).toUtf8().constData(), device.name.toUtf8().constData(), device.id);
        captureError(describe(*failure), QStringLiteral("echo_cancellation_setup"), capture->diagnostics());
        capture->stop();
        source.echoCancellationFailure = localizedDescription(*failure);
    }
    // The input chosen above, not chosen again: one that went meanwhile (while
    // the echo-cancelled path was tried) fails the start rather than have
    // another input recorded under its name.
    auto plain = std::make_unique<PlainMicrophone>(backend, stemWriter);
    plain->setEventHandler(std::move(onEvent));
    if (auto started = plain->start(*input, plain->sink()); !started) {
        qCCritical(Log::recording(), "The microphone '%s' could not be opened: %s", input->description.c_str(),
            qUtf8Printable(localizedDescription(started.error())));
        co_return std::unexpected(started.error());
    }
    source.plain = std::move(plain);
    co_return source;
}
