// The level strips of the audio tracks: extracted from the stems off the main
// thread while a session loads, and cut down to the kept regions.
#include "Platform/System/Log.h"
#include "Timeline/TimelinePlayerPublish.h"
#include "Timeline/WaveformLevels.h"

namespace {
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

std::optional<WaveformData> waveformOf(const std::filesystem::path& file, const char* label)
{
    // Only a regular file: a FIFO in a stem's place would never end the read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    auto levels = extractWaveformLevels(file, TimelinePlayer::waveformBins);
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
    const std::filesystem::path& folder, bool hasSystemAudio, bool hasMic)
{
    SourceWaveforms waveforms;
    if (hasSystemAudio)
        waveforms.systemAudio = waveformOf(folder / "system_audio.m4a", "system");
    if (hasMic)
        waveforms.mic = waveformOf(folder / "mic.m4a", "mic");
    return waveforms;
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
