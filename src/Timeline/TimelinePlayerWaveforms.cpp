// The level strips of the audio tracks, cut down to the kept regions.
#include "Timeline/TimelinePlayer.h"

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
} // namespace

void TimelinePlayer::remapWaveformsToRegions()
{
    if (!m_sessionInfo) {
        setSystemAudioWaveform(m_sourceSystemAudioWaveform);
        setMicWaveform(m_sourceMicWaveform);
        return;
    }
    setSystemAudioWaveform(trimmed(m_sessionInfo->editState, m_sourceSystemAudioWaveform, m_sessionInfo->duration));
    setMicWaveform(trimmed(m_sessionInfo->editState, m_sourceMicWaveform, m_sessionInfo->duration));
}
