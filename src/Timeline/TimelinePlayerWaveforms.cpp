// The level strips of the audio tracks: extracted from the stems off the main
// thread beside the session's load (the editor shows before they are done),
// and cut down to the kept regions.
#include <exception>
#include <sys/resource.h>
#include <unistd.h>

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Platform/Media/PlayerSurface.h"
#include "Platform/System/Log.h"
#include "Timeline/TimelinePlayerPublish.h"
#include "Timeline/WaveformLevels.h"

namespace {
// The threads of the waveform passes: below the others in priority (nice 10),
// so that reading a long recording's stems never takes the processor from
// the preview's first frame or the editor; on an idle machine it makes no
// difference.
QThreadPool& waveformThreads()
{
    static QThreadPool pool;
    return pool;
}

void lowerThisThread()
{
    constexpr int kWaveformNice = 10;
    const auto thread = static_cast<id_t>(gettid());
    if (getpriority(PRIO_PROCESS, thread) < kWaveformNice)
        setpriority(PRIO_PROCESS, thread, kWaveformNice);
}

std::optional<WaveformData> trimmed(
    const EditState& state, const std::optional<WaveformData>& source, double sourceDuration)
{
    if (!source)
        return std::nullopt;
    auto samples = state.trimmedWaveform(source->samples, sourceDuration);
    if (!samples)
        return std::nullopt;
    return WaveformData { std::move(*samples) };
}

std::optional<WaveformData> waveformOf(const std::filesystem::path& file, const char* label, std::stop_token stop)
{
    // Only a regular file: a FIFO in a stem's place would never end the read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    auto levels = extractWaveformLevels(file, TimelinePlayer::waveformBins, stop);
    if (!levels) {
        qCCritical(Log::timeline(), "Failed to read %s audio for waveform: %s", label,
            levels.error().localizedDescription().c_str());
        return std::nullopt;
    }
    if (!*levels)
        return std::nullopt;
    return WaveformData { std::move(**levels) };
}
} // namespace

TimelinePlayer::SourceWaveforms TimelinePlayer::loadWaveforms(
    const std::filesystem::path& folder, bool hasSystemAudio, bool hasMic, std::stop_token stop)
{
    SourceWaveforms waveforms;
    // The microphone's stem on another worker, the system audio's here: a
    // long recording's two decodes take half the time side by side.
    QFuture<std::optional<WaveformData>> mic;
    if (hasMic)
        mic = QtConcurrent::run(&waveformThreads(), [folder, stop] {
            lowerThisThread();
            return waveformOf(folder / "mic.m4a", "mic", stop);
        });
    if (hasSystemAudio)
        waveforms.systemAudio = waveformOf(folder / "system_audio.m4a", "system", stop);
    if (hasMic)
        waveforms.mic = mic.result();
    if (stop.stop_requested())
        return {};
    return waveforms;
}

void TimelinePlayer::startWaveformPass()
{
    m_waveformStop.request_stop();
    m_waveformStop = std::stop_source();
    ++m_waveformPass;
    if (!m_sessionInfo || (!m_sessionInfo->hasSystemAudio && !m_sessionInfo->hasMic)) {
        m_sourceSystemAudioWaveform.reset();
        m_sourceMicWaveform.reset();
        PUBLISH(isReadingWaveforms, false);
        return;
    }
    PUBLISH(isReadingWaveforms, true);
}

void TimelinePlayer::readWaveformsOnceShown()
{
    if (!m_isReadingWaveforms)
        return;
    const std::uint64_t number = m_waveformPass;
    // Reading a long recording's stems took cores and the disk from the
    // first frame's decoding, which a person waits for: the pass begins
    // once that frame is shown (after its paint, queued behind it).
    PlayerSurface* surface = m_playerLayer;
    if (!surface || surface->presentedFrameCount() > 0) {
        readWaveformPass(number);
        return;
    }
    auto begun = std::make_shared<bool>(false);
    const auto begin = [this, number, begun] {
        if (std::exchange(*begun, true) || number != m_waveformPass)
            return;
        readWaveformPass(number);
    };
    connect(surface, &PlayerSurface::frameChanged, this, begin,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    connect(surface, &QObject::destroyed, this, begin, Qt::SingleShotConnection);
    QTimer::singleShot(kWaveformPassLatestStartMs, this, begin);
}

void TimelinePlayer::readWaveformPass(std::uint64_t number)
{
    if (!m_sessionInfo)
        return;
    auto read = m_services.readWaveforms ? m_services.readWaveforms : &TimelinePlayer::loadWaveforms;
    QFuture<SourceWaveforms> pass = QtConcurrent::run(&waveformThreads(),
        [read = std::move(read), folder = m_sessionInfo->folderURL, system = m_sessionInfo->hasSystemAudio,
            mic = m_sessionInfo->hasMic, stop = m_waveformStop.get_token()]() -> SourceWaveforms {
            // Nothing thrown crosses into the main thread: a pass that
            // fails leaves the strips plain.
            lowerThisThread();
            try {
                return read(folder, system, mic, stop);
            } catch (const std::exception& error) {
                qCCritical(Log::timeline(), "Failed to read audio for waveform: %s", error.what());
                return {};
            }
        });
    receiveWaveforms(std::move(pass), number);
}

QCoro::Task<> TimelinePlayer::receiveWaveforms(QFuture<SourceWaveforms> pass, std::uint64_t number)
{
    QPointer<TimelinePlayer> self(this);
    co_await pass;
    // A player gone, or a newer load's pass under way, takes nothing.
    if (!self || number != m_waveformPass)
        co_return;
    m_sourceSystemAudioWaveform = pass.result().systemAudio;
    m_sourceMicWaveform = pass.result().mic;
    remapWaveformsToRegions();
    PUBLISH(isReadingWaveforms, false);
}

void TimelinePlayer::remapWaveformsToRegions()
{
    if (!m_sessionInfo) {
        PUBLISH(systemAudioWaveform, m_sourceSystemAudioWaveform);
        PUBLISH(micWaveform, m_sourceMicWaveform);
        return;
    }
    PUBLISH(
        systemAudioWaveform, trimmed(m_sessionInfo->editState, m_sourceSystemAudioWaveform, m_sessionInfo->duration));
    PUBLISH(micWaveform, trimmed(m_sessionInfo->editState, m_sourceMicWaveform, m_sessionInfo->duration));
}
