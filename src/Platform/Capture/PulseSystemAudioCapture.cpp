#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Capture/PulseSystemAudioCapture.h"

namespace {

// Before the start no server is one failure; a source that is not there or a
// stream the server refused is another.
CaptureError startErrorOf(const AudioDeviceError& error)
{
    const auto kind = error.kind == AudioDeviceError::Kind::ServerUnreachable
        ? CaptureError::Kind::SoundServerUnavailable
        : CaptureError::Kind::SoundStreamFailed;
    return { kind, error.detail };
}

} // namespace

struct PulseSystemAudioCapture::Impl {
    std::unique_ptr<AudioCaptureStream> stream;
};

std::expected<std::unique_ptr<PulseSystemAudioCapture>, CaptureError> PulseSystemAudioCapture::start(
    int sampleRate, int channels, Callbacks callbacks, std::string source)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 8)
        return std::unexpected(CaptureError { CaptureError::Kind::InvalidConfiguration, "audio format" });
    // A monitor's sound goes on as it is read (no fixed chunk): placed by its
    // sample count, as a microphone's is. A sink that mixes ahead or in bursts
    // hands its monitor blocks faster than real time, and the server's latency
    // figure for a monitor is the sink's buffer, no measure of when a frame
    // was played.
    const AudioCaptureFormat format { sampleRate, channels, 0 };
    AudioCaptureCallbacks streamCallbacks;
    streamCallbacks.onBuffer = std::move(callbacks.onBuffer);
    streamCallbacks.onEvent = std::move(callbacks.onEvent);
    if (callbacks.onError)
        streamCallbacks.onError = [onError = std::move(callbacks.onError)](const AudioDeviceError& error) {
            onError(CaptureError { CaptureError::Kind::SoundStreamFailed, error.detail });
        };
    auto stream
        = openPulseCapture(source, format, "System audio", "com.zarne.norvella.audio", std::move(streamCallbacks));
    if (!stream)
        return std::unexpected(startErrorOf(stream.error()));
    auto impl = std::make_unique<Impl>();
    impl->stream = std::move(*stream);
    return std::unique_ptr<PulseSystemAudioCapture>(new PulseSystemAudioCapture(std::move(impl)));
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
    d->stream->stop();
}
