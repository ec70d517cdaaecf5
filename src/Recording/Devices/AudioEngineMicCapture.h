// The echo-cancelled microphone: the chosen microphone is captured in 10 ms
// frames, cleaned of what the computer itself plays (the default output's
// monitor is the far-end reference of an in-process echo canceller), and
// handed on as mono 48 kHz buffers to the microphone stem writer.
//
// The owner starts it, awaits validateDataFlow() (data must flow within
// 500 ms), and falls back to the plain microphone when either fails. One
// object per recording; not restarted.
#pragma once

#include <atomic>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Audio/EchoCanceller.h"
#include "Recording/Devices/AudioInputDevice.h"

class AudioDeviceDirectory;
class AudioSampleSink;

struct AudioEngineMicCaptureError {
    enum class Kind { deviceSelectionFailed, noAudioUnit, noDataFlow };
    Kind kind = Kind::noAudioUnit;
    int32_t status = 0; // the sound server's error code, for deviceSelectionFailed

    static constexpr std::string_view typeName = "AudioEngineMicCaptureError";
    QString localizedDescription() const;
    std::string debugDescription() const;
};

// Our own cases, or the sound server's error of opening a stream.
using VoiceProcessingError = std::variant<AudioEngineMicCaptureError, AudioDeviceError>;
QString localizedDescription(const VoiceProcessingError& error);

class AudioEngineMicCapture {
public:
    struct OutputDeviceInfo {
        uint32_t id = 0;
        QString name;
        int64_t channels = 0;
        bool isBuiltIn = false;
    };

    AudioEngineMicCapture(AudioDeviceDirectory& directory, AudioCaptureBackend& backend);
    virtual ~AudioEngineMicCapture(); // stops

    // Sets up the canceller, checks the device, gathers diagnostics and
    // starts the microphone and far-end streams; buffers then flow to
    // `recorder` (held weakly) from the microphone's thread. Blocks until
    // the streams run.
    virtual std::expected<void, VoiceProcessingError> start(
        const AudioInputDevice& device, std::weak_ptr<AudioSampleSink> recorder);
    // Polls every 50 ms, at most 10 times, for the first processed buffer;
    // without one it stops the capture and fails with noDataFlow. Main thread.
    virtual QCoro::Task<std::expected<void, AudioEngineMicCaptureError>> validateDataFlow();
    // Safe in any state.
    virtual void stop();

    // Description of the audio set-up, filled by start() whether it succeeded or not.
    QMap<QString, QString> diagnostics() const { return m_diagnostics; }
    bool hasReceivedData() const { return m_state->hasReceivedData.load(); }

    // Output and input devices whose names contain a word of a known
    // virtual-audio driver ("blackhole", "soundflower", "loopback", "steam",
    // "teams"; any case), each once, in the server's order.
    static std::vector<QString> detectConflictingDrivers(AudioDeviceDirectory& directory);
    static void logConflictingDrivers(AudioDeviceDirectory& directory);
    static std::optional<OutputDeviceInfo> defaultOutputDeviceInfo(AudioDeviceDirectory& directory);
    // The first channel of a float buffer at 48 kHz (linear interpolation
    // from other rates); a mono 48 kHz buffer is answered as it is. None for
    // an empty or non-float buffer.
    static std::optional<AudioSampleBuffer> resampleToMono48k(const AudioSampleBuffer& buffer);
    // The mono float samples as a buffer stamped `time`; none when empty.
    static std::optional<AudioSampleBuffer> makeSampleBuffer(const AudioSampleBuffer& mono, MediaTime time);

    // Frames handed to the recorder at a time (80 ms): the canceller works in
    // 10 ms frames, the writer prefers fewer, larger buffers.
    static constexpr int kDeliveryFrames = 3840;

private:
    // What the streams' threads share with the capture; kept alive by them.
    struct State {
        std::weak_ptr<AudioSampleSink> recorder;
        std::unique_ptr<EchoCanceller> canceller;
        std::atomic<bool> hasReceivedData { false };
        // Microphone samples wait here until the far end of the same moment
        // has arrived (microphone thread only).
        std::deque<float> nearEnd;
        MediaTime nearEndStart;
        // Where the microphone's sound so far ends; a buffer that starts
        // later left a gap (microphone thread only).
        std::optional<MediaTime> inputEnd;
        std::vector<float> pending; // cleaned, not yet delivered (microphone thread only)
        MediaTime pendingStart;
    };
    static void tap(State& state, const AudioSampleBuffer& buffer);

    AudioDeviceDirectory& m_directory;
    AudioCaptureBackend& m_backend;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<AudioCaptureStream> m_microphone;
    std::unique_ptr<AudioCaptureStream> m_farEnd;
    QMap<QString, QString> m_diagnostics;
};
