/*
 * Chooses a microphone, captures it into a sink and words the failures. Choice and capture are
 * separate steps: findMicrophone() settles on a source, and start() opens exactly that one by name
 * without looking again. The capture holds at most one stream, whose callbacks are fixed when it
 * is opened.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Audio/AudioSampleSink.h"
#include "Recording/Devices/MicrophoneCapture.h"

std::string MicrophoneCaptureErrorValue::debugDescription() const
{
    switch (code) {
    case MicrophoneCaptureError::captureSessionCreationFailed:
        return "captureSessionCreationFailed";
    case MicrophoneCaptureError::microphoneNotAvailable:
        return "microphoneNotAvailable";
    case MicrophoneCaptureError::cannotAddMicrophoneInput:
        return "cannotAddMicrophoneInput";
    case MicrophoneCaptureError::cannotAddAudioOutput:
        return "cannotAddAudioOutput";
    }
    // Only a value outside the enum gets here. With no default label, compilers that check enum
    // switches can point out a case added later.
    return "unknown";
}

QString localizedDescription(MicrophoneCaptureError error)
{
    switch (error) {
    case MicrophoneCaptureError::captureSessionCreationFailed:
        return QStringLiteral("Failed to create capture session");
    case MicrophoneCaptureError::microphoneNotAvailable:
        return QStringLiteral("Microphone not available");
    case MicrophoneCaptureError::cannotAddMicrophoneInput:
        return QStringLiteral("Cannot add microphone input");
    case MicrophoneCaptureError::cannotAddAudioOutput:
        return QStringLiteral("Cannot add audio output");
    }
    return {};
}

QString localizedDescription(const MicrophoneStartError& error)
{
    if (const auto* own = std::get_if<MicrophoneCaptureError>(&error))
        return localizedDescription(*own);
    // Holds while the variant has just two alternatives; with a third, std::get could throw here.
    return QString::fromStdString(std::get<AudioDeviceError>(error).message());
}

std::optional<AudioSourceInfo> findMicrophone(AudioDeviceDirectory& directory, const QString& deviceUID)
{
    // A failed listing looks to the caller like a machine without microphones, as the server's
    // error is not passed on.
    auto sources = directory.sources();
    if (!sources)
        return std::nullopt;
    // Only real inputs are candidates. When the last real input goes, the
    // sound server makes an output's monitor its default source: recording
    // that would put what the computer plays where the person's voice
    // belongs.
    std::vector<AudioSourceInfo> inputs;
    for (const AudioSourceInfo& source : *sources)
        if (!source.isMonitor && !source.name.empty())
            inputs.push_back(source);
    // Searches the filtered list, so a monitor is not found even when deviceUID or the server's
    // default names it. With inputs A and B, a deviceUID of C and a monitor as default, the result
    // is A. An empty deviceUID matches nothing, since nameless sources were left out, and falls
    // through to the default.
    const auto named = [&](const std::string& name) { return std::ranges::find(inputs, name, &AudioSourceInfo::name); };
    if (auto chosen = named(deviceUID.toStdString()); chosen != inputs.end())
        return *chosen;
    if (const std::optional<std::string> fallback = directory.defaultSourceName())
        if (auto byDefault = named(*fallback); byDefault != inputs.end())
            return *byDefault;
    if (!inputs.empty())
        return inputs.front();
    return std::nullopt;
}

MicrophoneCapture::MicrophoneCapture(AudioCaptureBackend& backend)
    : m_backend(backend)
{
}

MicrophoneCapture::~MicrophoneCapture()
{
    stop();
}

std::expected<void, MicrophoneStartError> MicrophoneCapture::start(
    const AudioSourceInfo& source, AudioSampleSink* delegate)
{
    // Comes before the checks, so a failed start leaves the capture idle rather than still running
    // on the earlier source.
    stop();
    if (source.name.empty())
        return std::unexpected(MicrophoneCaptureError::microphoneNotAvailable);
    AudioCaptureFormat format;
    format.sampleRate = 48000;
    // A source reporting 0 channels is opened as mono, one with 6 as stereo.
    format.channels = std::clamp(source.channels, 1, 2);
    format.chunkFrames = 1024;
    AudioCaptureCallbacks callbacks;
    // Holds the bare sink pointer and nothing of this object. With a null sink the stream still
    // runs and its buffers are discarded.
    callbacks.onBuffer = [delegate](const AudioSampleBuffer& buffer) {
        if (delegate)
            delegate->append(buffer);
    };
    // Copied rather than moved, so the handler is still there for another start.
    callbacks.onEvent = m_onEvent;
    auto stream = m_backend.openCapture(source.name, format, kMicrophoneQueueLabel, std::move(callbacks));
    if (!stream)
        return std::unexpected(stream.error());
    m_stream = std::move(*stream);
    return {};
}

void MicrophoneCapture::stop()
{
    if (m_stream) {
        // The stream is stopped while still owned, so isRunning() turns false only after that
        // returns. A second call finds no stream and does nothing, which lets the destructor and
        // start() call this freely.
        m_stream->stop();
        m_stream.reset();
    }
}
