// The plain microphone: one capture stream on the chosen source that hands
// every buffer to a sink on its own thread "com.zarne.norvella.mic". The
// recording uses it for the microphone stem when echo cancellation is off or
// could not start. Created, started once, stopped by the owner, dropped.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <variant>

#include <QString>

#include "Platform/Audio/AudioCaptureBackend.h"

class AudioSampleSink;
class AudioDeviceDirectory;

enum class MicrophoneCaptureError {
    captureSessionCreationFailed,
    microphoneNotAvailable,
    cannotAddMicrophoneInput,
    cannotAddAudioOutput,
};

struct MicrophoneCaptureErrorValue {
    MicrophoneCaptureError code;
    static constexpr std::string_view typeName = "MicrophoneCaptureError";
    std::string debugDescription() const;
};

QString localizedDescription(MicrophoneCaptureError error);

// Our own cases, or the sound server's error passed on as it is.
using MicrophoneStartError = std::variant<MicrophoneCaptureError, AudioDeviceError>;
QString localizedDescription(const MicrophoneStartError& error);

inline constexpr const char* kMicrophoneQueueLabel = "com.zarne.norvella.mic";

// The source a capture of `deviceUID` uses, never an output's monitor: the
// input of that name; when it is not there, the server's default source if
// that is a real input, else the first real input; none without any.
std::optional<AudioSourceInfo> findMicrophone(AudioDeviceDirectory& directory, const QString& deviceUID);

class MicrophoneCapture {
public:
    explicit MicrophoneCapture(AudioCaptureBackend& backend);
    virtual ~MicrophoneCapture(); // stops

    // Starts capturing `source` (as findMicrophone() chose it) into
    // `delegate`, which must outlive the capture or stop(). Float samples at
    // 48 kHz in the source's channel count (mono or stereo). Blocks until it
    // runs. Opens that source or none: one that went since it was chosen
    // fails the start with the server's error, so that what is recorded is
    // always what the caller names.
    std::expected<void, MicrophoneStartError> start(const AudioSourceInfo& source, AudioSampleSink* delegate);
    // Told, on the microphone's thread, what befalls it once it runs: it went
    // away (SourceLost: no other source takes its place, silence follows),
    // the sound server went away and came back. Set before start().
    void setEventHandler(std::function<void(const AudioCaptureEvent&)> handler) { m_onEvent = std::move(handler); }
    void stop();
    bool isRunning() const { return m_stream != nullptr; }

private:
    AudioCaptureBackend& m_backend;
    std::unique_ptr<AudioCaptureStream> m_stream;
    std::function<void(const AudioCaptureEvent&)> m_onEvent;
};
