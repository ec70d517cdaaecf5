// Undo and redo: whole-document snapshots of the edit state in two in-memory
// stacks (at most 50 together), and applying a document as the current one.
#include "Timeline/TimelinePlayer.h"

void TimelinePlayer::pushUndoSnapshot()
{
    if (!m_sessionInfo)
        return;
    m_undoStack.push_back(m_sessionInfo->editState);
    if (m_undoStack.size() > std::size_t(maxUndoLevels))
        m_undoStack.erase(m_undoStack.begin(), m_undoStack.end() - maxUndoLevels);
    m_redoStack.clear();
}

void TimelinePlayer::undo()
{
    performUndoRedo(m_undoStack, m_redoStack);
}

void TimelinePlayer::redo()
{
    performUndoRedo(m_redoStack, m_undoStack);
}

void TimelinePlayer::performUndoRedo(std::vector<EditState>& from, std::vector<EditState>& to)
{
    if (from.empty() || !m_sessionInfo)
        return;
    to.push_back(m_sessionInfo->editState);
    EditState state = std::move(from.back());
    from.pop_back();
    applyEditState(state);
}

void TimelinePlayer::applyEditState(const EditState& state)
{
    if (!m_sessionInfo)
        return;
    saveEditState(state, SaveStamp::lastSavedAt);

    SessionInfo session = *m_sessionInfo;
    session.editState = state;
    if (state.screenStyling)
        session.styling = *state.screenStyling;
    if (state.cameraStyling)
        session.cameraStyling = *state.cameraStyling;
    setSessionInfo(session);

    setRegions(state.regions);
    setDurationFromRegions(state.regions);
    setCursorEvents(state.timelineCursorEvents(m_sessionInfo->cursorEvents));
    setCameraPiPKeyframes(
        state.timelineCameraPiPEvents(state.resolvedCameraPiPEvents(m_sessionInfo->cameraPiPEvents, {})));
    setZoomRanges(state.timelineZoomRanges(state.zoomRanges.value_or(std::vector<ZoomRange> {})));
    setSpeedRanges(state.timelineSpeedRanges(state.speedRanges.value_or(std::vector<SpeedRange> {})));
    setAnnotations(state.timelineAnnotations(state.annotations.value_or(std::vector<Annotation> {})));
    setSubtitles(state.timelineSubtitles(state.subtitles.value_or(std::vector<Subtitle> {})));
    setKeystrokeEvents(state.timelineKeystrokeEvents(state.keystrokeEvents.value_or(std::vector<KeystrokeEvent> {})));
    loadVolumeKeyframes(state);
    remapWaveformsToRegions();

    setPlaybackSpeed(state.playbackSpeed.value_or(1.0));
    setPreservePitch(state.preservePitch.value_or(true));
    writeTimePitch();
    if (m_isPlaying && m_videoPlayer)
        m_videoPlayer->setRate(static_cast<float>(m_playbackSpeed));
    setZoomParallaxAmount(state.zoomParallaxAmount.value_or(0));
    if (state.expandedLanes)
        setExpandedLanes(*state.expandedLanes);

    // The restored document's keystroke, overlay and click settings are
    // published too, exactly as loading reads them: otherwise the inspector
    // would keep showing (and the preview keep using) the undone values
    // while "edits.json" says otherwise.
    const bool soundsWereEnabled = m_keystrokeSoundsEnabled;
    setKeystrokeSoundsEnabled(state.keystrokeSoundsEnabled.value_or(false));
    setKeystrokeOverlayEnabled(state.keystrokeOverlayEnabled.value_or(false));
    setKeystrokeVolume(state.keystrokeVolume.value_or(0.5f));
    setKeystrokeVelocitySensitivity(state.keystrokeVelocitySensitivity.value_or(0.7f));
    if (m_keystrokeSoundsEnabled && !soundsWereEnabled)
        loadKeystrokeSoundPack();
    setClickIndicatorStyle(
        state.clickIndicatorStyle && *state.clickIndicatorStyle >= INT32_MIN && *state.clickIndicatorStyle <= INT32_MAX
            ? static_cast<qint32>(*state.clickIndicatorStyle)
            : 0);
    {
        auto config = m_compositorConfig->lock();
        config->clickIndicatorStyle = m_clickIndicatorStyle;
    }

    restoreTrackMutes();
    syncZoomRangesToCompositor();
    syncAnnotationsToCompositor();
    {
        std::vector<TimelineSubtitle> subtitles = m_subtitles;
        for (TimelineSubtitle& subtitle : subtitles) {
            subtitle.start = compositionTime(subtitle.start);
            subtitle.end = compositionTime(subtitle.end);
            if (subtitle.words)
                for (TimelineSubtitleWord& word : *subtitle.words) {
                    word.start = compositionTime(word.start);
                    word.end = compositionTime(word.end);
                }
        }
        auto config = m_compositorConfig->lock();
        config->setSubtitles(std::move(subtitles));
    }
    loadKeystrokeEvents();
    syncKeystrokeOverlay();
    rebuildForStylingChange();
}
