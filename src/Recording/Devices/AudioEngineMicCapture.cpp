#include <algorithm>
#include <array>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Audio/AudioSampleSink.h"
#include "Platform/Audio/EchoCanceller.h"
#include "Platform/System/Log.h"
#include "Recording/Devices/AudioEngineMicCapture.h"

namespace {
constexpr int kSampleRate = 48000;
// Capture stamps jitter by a few milliseconds; only a larger step between two
// buffers is a gap (or an overlap). A step of more than a minute is a clock
// that jumped, not missing sound.
constexpr int64_t kGapToleranceSamples = kSampleRate / 50;
constexpr int64_t kMaxGapSamples = int64_t(kSampleRate) * 60;
constexpr const char* kFarEndQueueLabel = "com.zarne.norvella.mic.farend";
constexpr const char* kConflictingDriverWords[] = { "blackhole", "soundflower", "loopback", "steam", "teams" };

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

QString AudioEngineMicCaptureError::localizedDescription() const
{
    switch (kind) {
    case Kind::deviceSelectionFailed:
        return QStringLiteral("Failed to set input device on VPIO (OSStatus %1)").arg(status);
    case Kind::noAudioUnit:
        return QStringLiteral("Voice processing audio unit unavailable");
    case Kind::noDataFlow:
        return QStringLiteral("Voice processing initialized but produced no audio data");
    case Kind::noFarEnd:
        return QStringLiteral("The sound the computer plays cannot be captured as the echo to remove");
    }
    return {};
}

std::string AudioEngineMicCaptureError::debugDescription() const
{
    switch (kind) {
    case Kind::deviceSelectionFailed:
        return "deviceSelectionFailed(" + std::to_string(status) + ")";
    case Kind::noAudioUnit:
        return "noAudioUnit";
    case Kind::noDataFlow:
        return "noDataFlow";
    case Kind::noFarEnd:
        return "noFarEnd";
    }
    return "unknown";
}

QString localizedDescription(const VoiceProcessingError& error)
{
    if (const auto* own = std::get_if<AudioEngineMicCaptureError>(&error))
        return own->localizedDescription();
    return QString::fromStdString(std::get<AudioDeviceError>(error).message());
}

AudioEngineMicCapture::AudioEngineMicCapture(AudioDeviceDirectory& directory, AudioCaptureBackend& backend)
    : m_directory(directory)
    , m_backend(backend)
{
}

AudioEngineMicCapture::~AudioEngineMicCapture()
{
    stop();
}

std::expected<void, VoiceProcessingError> AudioEngineMicCapture::start(
    const AudioInputDevice& device, std::weak_ptr<AudioSampleSink> recorder)
{
    // Each start gets fresh shared state: threads of an earlier, stopped
    // start can never write into this one.
    stop();
    m_state = std::make_shared<State>();
    m_state->recorder = std::move(recorder);
    m_state->canceller = EchoCanceller::create();
    if (!m_state->canceller)
        return std::unexpected(AudioEngineMicCaptureError { AudioEngineMicCaptureError::Kind::noAudioUnit });

    const QByteArray name = device.name.toUtf8();
    const std::string uid = device.uid.toStdString();
    const std::optional<std::string> defaultInput = m_directory.defaultSourceName();
    if (defaultInput && *defaultInput == uid) {
        qCInfo(Log::recording(), "VPIO: Input device is system default, skipping explicit set: '%s' (ID %u)",
            name.constData(), device.id);
    } else {
        // The microphone is opened by name; a name the server does not know
        // cannot be selected.
        bool known = false;
        if (auto sources = m_directory.sources())
            known = std::ranges::any_of(*sources, [&](const AudioSourceInfo& s) { return s.name == uid; });
        if (!known) {
            constexpr int32_t kNoSuchEntity = 5; // the sound server's "no such entity"
            qCCritical(Log::recording(), "VPIO: Failed to set input device '%s' (ID %u) on element 1: %d",
                name.constData(), device.id, kNoSuchEntity);
            return std::unexpected(
                AudioEngineMicCaptureError { AudioEngineMicCaptureError::Kind::deviceSelectionFailed, kNoSuchEntity });
        }
        qCInfo(Log::recording(), "VPIO: Input device set on element 1: '%s' (ID %u)", name.constData(), device.id);
    }

    const std::optional<AudioSinkInfo> output = m_directory.defaultSink();
    if (const auto info = defaultOutputDeviceInfo(m_directory)) {
        qCInfo(Log::recording(), "VPIO: Output device (auto-detect): '%s' (ID %u, %ldch, built-in: %d)",
            info->name.toUtf8().constData(), info->id, long(info->channels), int(info->isBuiltIn));
        m_diagnostics[QStringLiteral("output_device")] = info->name;
        m_diagnostics[QStringLiteral("output_device_id")] = QString::number(info->id);
        m_diagnostics[QStringLiteral("output_channels")] = QString::number(info->channels);
        m_diagnostics[QStringLiteral("output_is_builtin")]
            = info->isBuiltIn ? QStringLiteral("true") : QStringLiteral("false");
    }
    m_diagnostics[QStringLiteral("input_device")] = device.name;
    m_diagnostics[QStringLiteral("input_device_id")] = QString::number(device.id);
    const std::vector<QString> conflicting = detectConflictingDrivers(m_directory);
    if (!conflicting.empty()) {
        QStringList names(conflicting.begin(), conflicting.end());
        m_diagnostics[QStringLiteral("conflicting_hal_drivers")] = names.join(QStringLiteral(", "));
    }
    logConflictingDrivers(m_directory);

    AudioCaptureFormat format;
    format.sampleRate = kSampleRate;
    format.channels = 1;
    format.chunkFrames = EchoCanceller::kFrameSamples;
    qCInfo(Log::recording(), "VPIO: VP format — channels: %u, sampleRate: %f", unsigned(format.channels),
        double(format.sampleRate));

    // The far end first, so the canceller has its reference from the first
    // microphone frame on. Without an output there is nothing to cancel and
    // the microphone still records. The reference is whatever the default
    // output plays: the stream follows the desktop when it switches outputs.
    if (output && !output->monitorSourceName.empty()) {
        AudioCaptureCallbacks farCallbacks;
        std::weak_ptr<State> weakState = m_state;
        farCallbacks.onBuffer = [weakState](const AudioSampleBuffer& buffer) {
            if (auto state = weakState.lock())
                farEndArrived(*state, buffer);
        };
        farCallbacks.onEvent = [](const AudioCaptureEvent& event) {
            if (event.kind == AudioCaptureEvent::Kind::OutputChanged)
                qCInfo(Log::recording(), "VPIO: the far-end reference follows the output \"%s\"",
                    event.deviceDescription.c_str());
        };
        auto farEnd = m_backend.openCapture("@DEFAULT_MONITOR@", format, kFarEndQueueLabel, std::move(farCallbacks));
        if (!farEnd) {
            // Without its reference the canceller removes nothing: the
            // microphone would be recorded as it is while the recording
            // claimed otherwise.
            qCCritical(
                Log::recording(), "VPIO: far-end reference unavailable: %s", farEnd.error().debugDescription().c_str());
            stop();
            return std::unexpected(AudioEngineMicCaptureError { AudioEngineMicCaptureError::Kind::noFarEnd });
        }
        m_farEnd = std::move(*farEnd);
    } else {
        qCWarning(Log::recording(), "VPIO: no default output; recording without a far-end reference");
    }

    AudioCaptureCallbacks callbacks;
    std::shared_ptr<State> state = m_state;
    callbacks.onBuffer = [state](const AudioSampleBuffer& buffer) { tap(*state, buffer); };
    callbacks.onError = [state](const AudioDeviceError& error) {
        qCCritical(Log::recording(), "VPIO: the microphone's stream broke: %s", error.message().c_str());
        state->microphoneFailed.store(true);
    };
    callbacks.onEvent = m_onEvent;
    auto microphone = m_backend.openCapture(defaultInput && *defaultInput == uid ? std::string() : uid, format,
        "com.zarne.norvella.mic", std::move(callbacks));
    if (!microphone) {
        const AudioDeviceError error = microphone.error();
        stop();
        return std::unexpected(error);
    }
    m_microphone = std::move(*microphone);
    return {};
}

void AudioEngineMicCapture::tap(State& state, const AudioSampleBuffer& buffer)
{
    std::shared_ptr<AudioSampleSink> recorder = state.recorder.lock();
    if (!recorder)
        return;
    state.hasReceivedData.store(true);
    std::optional<AudioSampleBuffer> mono = resampleToMono48k(buffer);
    if (!mono)
        return;
    std::span<const float> samples = mono->floatSamples();
    const MediaTime start = mono->presentationTime().convertScale(1'000'000'000);
    std::lock_guard lock(state.mutex);
    // The cleaned sound is stamped by counting samples from the first one
    // on, so every moment the microphone did not deliver is kept as silence
    // here, and sound delivered twice is kept once; otherwise everything
    // after a gap would move earlier and out of sync.
    if (state.inputEnd) {
        const int64_t offset
            = (start - *state.inputEnd).convertScale(kSampleRate, MediaTimeRounding::NearestHalfAwayFromZero).value();
        if (offset > kGapToleranceSamples && offset < kMaxGapSamples)
            state.nearEnd.insert(state.nearEnd.end(), size_t(offset), 0.0f);
        else if (offset < -kGapToleranceSamples)
            samples = samples.subspan(std::min(samples.size(), size_t(-offset)));
    }
    const MediaTime end = start + mono->duration();
    if (!state.inputEnd || *state.inputEnd < end)
        state.inputEnd = end;
    if (state.nearEnd.empty()) {
        if (samples.empty())
            return;
        state.nearEndStart = end - MediaTime(int64_t(samples.size()), kSampleRate);
    }
    state.nearEnd.insert(state.nearEnd.end(), samples.begin(), samples.end());
    clean(state, *recorder, Cleaning::asTheFarEndComes);
}

void AudioEngineMicCapture::farEndArrived(State& state, const AudioSampleBuffer& buffer)
{
    state.canceller->pushFarEnd(buffer.floatSamples(), buffer.presentationTime());
    state.farEndArrivedNs.store(steadyNanoseconds());
    // Microphone frames that came ahead of their far end (a source that
    // hands its sound over seconds ahead) are cleaned as it comes.
    std::shared_ptr<AudioSampleSink> recorder = state.recorder.lock();
    if (!recorder)
        return;
    std::lock_guard lock(state.mutex);
    clean(state, *recorder, Cleaning::asTheFarEndComes);
}

void AudioEngineMicCapture::clean(State& state, AudioSampleSink& recorder, Cleaning cleaning)
{
    // A microphone frame is cleaned together with the far end captured at the
    // same moment; echo can only be removed once its reference is known. The
    // microphone waits for it while it flows: a monitor hands its sound over
    // later than a microphone (a quarter of a second behind is common), and
    // some sources hand theirs over seconds ahead. A far end that has
    // delivered nothing for a while, or is later than the canceller keeps
    // it, holds nothing back.
    constexpr size_t kFrame = EchoCanceller::kFrameSamples;
    constexpr std::chrono::nanoseconds kFarEndStalled = std::chrono::milliseconds(100);
    const MediaTime kFarEndMaxLate(EchoCanceller::kFarEndKeptSeconds, 1);
    constexpr size_t kMaxWaiting = size_t(kSampleRate) * 10; // however the stamps run
    const int64_t farEndArrived = state.farEndArrivedNs.load();
    const bool farEndFlowing = farEndArrived != 0 && steadyNanoseconds() - farEndArrived < kFarEndStalled.count();
    const MediaTime now = audioHostTimeNow();
    const MediaTime frameDuration(int64_t(kFrame), kSampleRate);
    const bool everything = cleaning == Cleaning::everything;
    std::array<float, kFrame> frame {};
    while (state.nearEnd.size() >= kFrame || (everything && !state.nearEnd.empty())) {
        const MediaTime frameEnd = state.nearEndStart + frameDuration;
        if (!everything && farEndFlowing && state.nearEnd.size() < kMaxWaiting && now < frameEnd + kFarEndMaxLate
            && !state.canceller->hasFarEndUntil(frameEnd))
            break;
        const size_t taken = std::min(kFrame, state.nearEnd.size());
        frame.fill(0.0f);
        std::copy_n(state.nearEnd.begin(), taken, frame.begin());
        state.nearEnd.erase(state.nearEnd.begin(), state.nearEnd.begin() + ptrdiff_t(taken));
        state.canceller->processNearEnd(frame, state.nearEndStart);
        if (state.pending.empty())
            state.pendingStart = state.nearEndStart;
        state.pending.insert(state.pending.end(), frame.begin(), frame.begin() + ptrdiff_t(taken));
        state.nearEndStart = state.nearEndStart + frameDuration;
        if (state.pending.size() >= size_t(kDeliveryFrames))
            deliverPending(state, recorder);
    }
    if (everything && !state.pending.empty())
        deliverPending(state, recorder);
}

void AudioEngineMicCapture::deliverPending(State& state, AudioSampleSink& recorder)
{
    const AudioSampleBuffer collected = AudioSampleBuffer::fromFloat(state.pending, kSampleRate, 1, MediaTime());
    state.pending.clear();
    if (std::optional<AudioSampleBuffer> out = makeSampleBuffer(collected, state.pendingStart))
        recorder.append(*out);
}

QCoro::Task<std::expected<void, AudioEngineMicCaptureError>> AudioEngineMicCapture::validateDataFlow()
{
    const std::shared_ptr<State> state = m_state;
    for (int poll = 0; poll < 10 && !state->microphoneFailed.load(); ++poll) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (state->hasReceivedData.load()) {
            qCInfo(Log::recording(), "VPIO: Data flow validated after %ldms", long(50 * poll));
            co_return std::expected<void, AudioEngineMicCaptureError> {};
        }
    }
    if (!state->microphoneFailed.load()) {
        // Every frame the microphone delivers passes through the canceller,
        // so nothing yet means the source has delivered nothing yet: one
        // that hands its sound over in blocks of seconds, or one that stays
        // quiet until later. The plain microphone would get no more from it.
        qCInfo(Log::recording(),
            "VPIO: No data after 500ms — the microphone has delivered nothing yet; echo cancellation stays on");
        co_return std::expected<void, AudioEngineMicCaptureError> {};
    }
    qCCritical(Log::recording(), "VPIO: No data after 500ms — voice processing pipeline is broken");
    stop();
    co_return std::unexpected(AudioEngineMicCaptureError { AudioEngineMicCaptureError::Kind::noDataFlow });
}

void AudioEngineMicCapture::stop()
{
    if (m_microphone) {
        m_microphone->stop();
        m_microphone.reset();
    }
    if (m_farEnd) {
        m_farEnd->stop();
        m_farEnd.reset();
    }
    // What the microphone delivered and still waits for its far end is
    // cleaned with what there is of it and handed on: none of it is lost.
    if (std::shared_ptr<AudioSampleSink> recorder = m_state->recorder.lock()) {
        std::lock_guard lock(m_state->mutex);
        clean(*m_state, *recorder, Cleaning::everything);
    }
    m_state->recorder.reset();
}

std::vector<QString> AudioEngineMicCapture::detectConflictingDrivers(AudioDeviceDirectory& directory)
{
    std::vector<std::string> names;
    if (auto sinks = directory.sinks()) {
        for (const AudioSinkInfo& sink : *sinks)
            names.push_back(sink.description);
    }
    if (auto sources = directory.sources()) {
        for (const AudioSourceInfo& source : *sources) {
            if (!source.isMonitor)
                names.push_back(source.description);
        }
    }
    std::vector<QString> conflicting;
    for (const std::string& name : names) {
        const QString text = QString::fromStdString(name);
        const QString lower = text.toLower();
        const bool matches = std::ranges::any_of(
            kConflictingDriverWords, [&](const char* word) { return lower.contains(QLatin1String(word)); });
        if (matches && std::ranges::find(conflicting, text) == conflicting.end())
            conflicting.push_back(text);
    }
    return conflicting;
}

void AudioEngineMicCapture::logConflictingDrivers(AudioDeviceDirectory& directory)
{
    for (const QString& name : detectConflictingDrivers(directory))
        qCInfo(Log::recording(), "VPIO: Detected virtual HAL driver: '%s'", name.toUtf8().constData());
}

std::optional<AudioEngineMicCapture::OutputDeviceInfo> AudioEngineMicCapture::defaultOutputDeviceInfo(
    AudioDeviceDirectory& directory)
{
    const std::optional<AudioSinkInfo> sink = directory.defaultSink();
    if (!sink)
        return std::nullopt;
    return OutputDeviceInfo { sink->index, QString::fromStdString(sink->description), sink->channels, sink->isBuiltIn };
}

std::optional<AudioSampleBuffer> AudioEngineMicCapture::resampleToMono48k(const AudioSampleBuffer& buffer)
{
    if (buffer.format() != AudioSampleFormat::Float32 || buffer.channelCount() <= 0 || buffer.frameCount() <= 0
        || buffer.sampleRate() <= 0)
        return std::nullopt;
    if (buffer.channelCount() == 1 && buffer.sampleRate() == kSampleRate)
        return buffer;
    const int channels = buffer.channelCount();
    const int64_t frames = buffer.frameCount();
    std::span<const float> interleaved = buffer.floatSamples();
    std::vector<float> source(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        source[size_t(i)] = interleaved[size_t(i) * channels];
    if (buffer.sampleRate() == kSampleRate)
        return AudioSampleBuffer::fromFloat(source, kSampleRate, 1, buffer.presentationTime());
    const double ratio = double(kSampleRate) / buffer.sampleRate();
    const auto outFrames = int64_t(ratio * double(frames));
    if (outFrames <= 0)
        return std::nullopt;
    std::vector<float> out(static_cast<size_t>(outFrames));
    for (int64_t i = 0; i < outFrames; ++i) {
        const double position = double(i) / ratio;
        const auto i0 = int64_t(position);
        const auto f = float(position - double(i0));
        if (i0 + 1 < frames)
            out[size_t(i)] = (1 - f) * source[size_t(i0)] + f * source[size_t(i0 + 1)];
        else if (i0 < frames)
            out[size_t(i)] = source[size_t(i0)];
    }
    return AudioSampleBuffer::fromFloat(out, kSampleRate, 1, buffer.presentationTime());
}

std::optional<AudioSampleBuffer> AudioEngineMicCapture::makeSampleBuffer(const AudioSampleBuffer& mono, MediaTime time)
{
    if (mono.format() != AudioSampleFormat::Float32 || mono.frameCount() <= 0 || mono.channelCount() <= 0)
        return std::nullopt;
    AudioSampleBuffer out = mono;
    out.setPresentationTime(time);
    return out;
}
