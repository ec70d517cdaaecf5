// The echo-cancelled microphone: the chosen microphone is captured in 10 ms
// frames, cleaned of what the computer itself plays (the default output's
// monitor is the far-end reference of an in-process echo canceller), and
// handed on as mono 48 kHz buffers to the microphone stem writer.
//
// The owner starts it, awaits validateDataFlow(), and falls back to the
// plain microphone when either fails. One object per recording; not
// restarted.
#pragma once

#include <atomic>
#include <deque>
#include <expected>
#include <functional>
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
    // noFarEnd: the default output's monitor, the canceller's reference,
    // cannot be captured (this platform's canceller runs in process).
    enum class Kind { deviceSelectionFailed, noAudioUnit, noDataFlow, noFarEnd };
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
    // the streams run. Fails with noFarEnd when the default output's
    // monitor cannot be opened: without it nothing would be cancelled.
    virtual std::expected<void, VoiceProcessingError> start(
        const AudioInputDevice& device, std::weak_ptr<AudioSampleSink> recorder);
    // Told, on the microphone's thread, what befalls the microphone once it
    // runs (MicrophoneCapture::setEventHandler()). Set before start().
    void setEventHandler(std::function<void(const AudioCaptureEvent&)> handler) { m_onEvent = std::move(handler); }
    // Polls every 50 ms, at most 10 times, for the first processed buffer.
    // A microphone that has delivered nothing by then is not a failure (a
    // source may hand over its sound in blocks of seconds, or stay quiet
    // until the recording is live: the plain microphone would get no more);
    // only a microphone stream that broke stops the capture and fails with
    // noDataFlow. Main thread.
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
        std::atomic<bool> microphoneFailed { false }; // its stream broke
        // When the far end last delivered (steady clock, nanoseconds; 0: never).
        std::atomic<int64_t> farEndArrivedNs { 0 };
        // Held while the near end below is changed and cleaned, by the
        // microphone's thread, the far end's and stop().
        std::mutex mutex;
        // Microphone samples wait here until the far end of the same moment
        // has arrived. Guarded by mutex.
        std::deque<float> nearEnd;
        MediaTime nearEndStart;
        // Where the microphone's sound so far ends; a buffer that starts
        // later left a gap. Guarded by mutex.
        std::optional<MediaTime> inputEnd;
        std::vector<float> pending; // cleaned, not yet delivered; guarded by mutex
        MediaTime pendingStart;
    };
    // The microphone's buffers (its thread) and the far end's (its thread).
    static void tap(State& state, const AudioSampleBuffer& buffer);
    static void farEndArrived(State& state, const AudioSampleBuffer& buffer);
    // Cleans the microphone frames whose far end has come (or will not), or
    // all of them and the last piece shorter than a frame, and hands the
    // cleaned sound on. state.mutex held.
    enum class Cleaning { asTheFarEndComes, everything };
    static void clean(State& state, AudioSampleSink& recorder, Cleaning cleaning);
    static void deliverPending(State& state, AudioSampleSink& recorder);

    AudioDeviceDirectory& m_directory;
    AudioCaptureBackend& m_backend;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<AudioCaptureStream> m_microphone;
    std::unique_ptr<AudioCaptureStream> m_farEnd;
    QMap<QString, QString> m_diagnostics;
    std::function<void(const AudioCaptureEvent&)> m_onEvent;
};
