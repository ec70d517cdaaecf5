// The level strips of the audio tracks, cut down to the kept regions.
#include "Timeline/TimelinePlayerPublish.h"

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
        PUBLISH(systemAudioWaveform, m_sourceSystemAudioWaveform);
        PUBLISH(micWaveform, m_sourceMicWaveform);
        return;
    }
    PUBLISH(
        systemAudioWaveform, trimmed(m_sessionInfo->editState, m_sourceSystemAudioWaveform, m_sessionInfo->duration));
    PUBLISH(micWaveform, trimmed(m_sessionInfo->editState, m_sourceMicWaveform, m_sessionInfo->duration));
}
