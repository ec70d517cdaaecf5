// The settings the inspector moves live: plain stores of published values,
// and the sound pack choices recorded in the session without an undo step.
#include "Timeline/TimelinePlayer.h"

void TimelinePlayer::setShowClickIndicators(bool show)
{
    // Only the published value is stored here; refreshCompositorSettings copies it into the
    // compositor config.
    assign(m_showClickIndicators, show, &TimelinePlayer::showClickIndicatorsChanged);
}

void TimelinePlayer::setClickVolume(float volume)
{
    // A value that is not finite is dropped and the earlier one stays. Range is not checked, so
    // keeping it sensible is up to the caller.
    if (!FiniteArguments::allFinite(volume))
        return;
    assign(m_clickVolume, volume, &TimelinePlayer::clickVolumeChanged);
}

void TimelinePlayer::setClickIndicatorScale(double scale)
{
    if (!FiniteArguments::allFinite(scale))
        return;
    assign(m_clickIndicatorScale, scale, &TimelinePlayer::clickIndicatorScaleChanged);
}

void TimelinePlayer::setClickIndicatorStyle(qint32 style)
{
    assign(m_clickIndicatorStyle, style, &TimelinePlayer::clickIndicatorStyleChanged);
}

void TimelinePlayer::setLivePlaybackSpeed(double speed)
{
    if (!FiniteArguments::allFinite(speed))
        return;
    // play() hands this speed to the player as its rate.
    assign(m_playbackSpeed, speed, &TimelinePlayer::playbackSpeedChanged);
}

void TimelinePlayer::setLivePreservePitch(bool preserve)
{
    // makePlayerItem reads this for new items, while writeTimePitch applies it to the current one.
    assign(m_preservePitch, preserve, &TimelinePlayer::preservePitchChanged);
}

void TimelinePlayer::setSoundPackId(std::optional<qint64> id)
{
    if (!m_sessionInfo)
        return;
    // Saved in the edit state with no refresh of the preview; undo and redo keep the current
    // choice through keepSessionSettings. An empty id is stored as it is.
    saveSessionSettings([id](EditState& state) { state.soundPackId = id; }, {}, Refresh::none);
}

void TimelinePlayer::setClickSoundPackId(std::optional<qint64> id)
{
    if (!m_sessionInfo)
        return;
    saveSessionSettings([id](EditState& state) { state.clickSoundPackId = id; }, {}, Refresh::none);
}
