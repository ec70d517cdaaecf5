// The setters of the published values: each stores and notifies only when the
// value changes; the selection and the crop editor's switch then run their
// change handlers.
#include "Timeline/TimelinePlayer.h"

// QDateTime compares moments in time, so the same instant given in another time zone counts as
// unchanged and the stored zone stays.
void TimelinePlayer::setLastSavedAt(const QDateTime& value)
{
    if (m_lastSavedAt == value)
        return;
    m_lastSavedAt = value;
    emit lastSavedAtChanged();
}

// A null and an empty QString compare equal, so clearing an already clear error with either form
// sends no signal.
void TimelinePlayer::setLastSaveError(const QString& value)
{
    if (m_lastSaveError == value)
        return;
    m_lastSaveError = value;
    emit lastSaveErrorChanged();
}

void TimelinePlayer::setIsPlaying(bool value)
{
    if (m_isPlaying == value)
        return;
    // Stored before the signal, so a directly connected slot that reads the player back finds the
    // new value. Each setter here keeps this order.
    m_isPlaying = value;
    emit isPlayingChanged();
}

// Takes the time as given: it is not held within 0 and m_duration, and nothing is seeked here.
// applyTrim moves the playhead through PUBLISH instead of this setter.
void TimelinePlayer::setCurrentTime(double value)
{
    // The comparison is exact: 0.1 + 0.2 after 0.3 counts as a change, and a NaN, which never
    // equals itself, is announced on every call.
    if (m_currentTime == value)
        return;
    m_currentTime = value;
    emit currentTimeChanged();
}

// Leaves m_currentTime and m_trimRegion as they are, even when the new duration is shorter. The
// trim methods read m_duration afresh on each call as their right-hand limit.
void TimelinePlayer::setDuration(double value)
{
    if (m_duration == value)
        return;
    m_duration = value;
    emit durationChanged();
}

void TimelinePlayer::setTracks(const TrackList& value)
{
    if (m_tracks == value)
        return;
    // Assigned only once the list has proved different, so publishing an equal list costs a
    // comparison but no assignment.
    m_tracks = value;
    emit tracksChanged();
}

void TimelinePlayer::setIsLoaded(bool value)
{
    if (m_isLoaded == value)
        return;
    m_isLoaded = value;
    emit isLoadedChanged();
}

void TimelinePlayer::setZoomToCursor(bool value)
{
    if (m_zoomToCursor == value)
        return;
    m_zoomToCursor = value;
    emit zoomToCursorChanged();
}

// Kept apart from m_timelineZoomLevel; setting one here does not touch the other.
void TimelinePlayer::setZoomScale(double value)
{
    if (m_zoomScale == value)
        return;
    m_zoomScale = value;
    emit zoomScaleChanged();
}

// There is no range check, so zero or a negative speed is stored and announced like any other
// value.
void TimelinePlayer::setPlaybackSpeed(double value)
{
    if (m_playbackSpeed == value)
        return;
    m_playbackSpeed = value;
    emit playbackSpeedChanged();
}

void TimelinePlayer::setPreservePitch(bool value)
{
    if (m_preservePitch == value)
        return;
    m_preservePitch = value;
    emit preservePitchChanged();
}

void TimelinePlayer::setZoomParallaxAmount(double value)
{
    if (m_zoomParallaxAmount == value)
        return;
    m_zoomParallaxAmount = value;
    emit zoomParallaxAmountChanged();
}

void TimelinePlayer::setShowClickIndicators(bool value)
{
    if (m_showClickIndicators == value)
        return;
    m_showClickIndicators = value;
    emit showClickIndicatorsChanged();
}

void TimelinePlayer::setSystemAudioWaveform(const OptionalWaveform& value)
{
    if (m_systemAudioWaveform == value)
        return;
    m_systemAudioWaveform = value;
    emit systemAudioWaveformChanged();
}

void TimelinePlayer::setMicWaveform(const OptionalWaveform& value)
{
    if (m_micWaveform == value)
        return;
    m_micWaveform = value;
    emit micWaveformChanged();
}

// Stored separately from m_systemAudioWaveform. Neither setter updates the other value, so a
// caller that changes both calls both, and listeners get two signals.
void TimelinePlayer::setSourceSystemAudioWaveform(const OptionalWaveform& value)
{
    if (m_sourceSystemAudioWaveform == value)
        return;
    m_sourceSystemAudioWaveform = value;
    emit sourceSystemAudioWaveformChanged();
}

void TimelinePlayer::setSourceMicWaveform(const OptionalWaveform& value)
{
    if (m_sourceMicWaveform == value)
        return;
    m_sourceMicWaveform = value;
    emit sourceMicWaveformChanged();
}

void TimelinePlayer::setCursorEvents(const CursorEventList& value)
{
    if (m_cursorEvents == value)
        return;
    m_cursorEvents = value;
    emit cursorEventsChanged();
}

void TimelinePlayer::setClickVolume(float value)
{
    if (m_clickVolume == value)
        return;
    m_clickVolume = value;
    emit clickVolumeChanged();
}

void TimelinePlayer::setClickIndicatorScale(double value)
{
    if (m_clickIndicatorScale == value)
        return;
    m_clickIndicatorScale = value;
    emit clickIndicatorScaleChanged();
}

void TimelinePlayer::setClickIndicatorStyle(qint32 value)
{
    if (m_clickIndicatorStyle == value)
        return;
    m_clickIndicatorStyle = value;
    emit clickIndicatorStyleChanged();
}

// Makes no undo step and asks for no rebuild itself. Cuts that need both go through commitEdit, as
// moveRegionBoundary and applyTrim do.
void TimelinePlayer::setRegions(const RegionList& value)
{
    if (m_regions == value)
        return;
    m_regions = value;
    emit regionsChanged();
}

void TimelinePlayer::setCameraPiPKeyframes(const CameraKeyframeList& value)
{
    if (m_cameraPiPKeyframes == value)
        return;
    m_cameraPiPKeyframes = value;
    emit cameraPiPKeyframesChanged();
}

void TimelinePlayer::setZoomRanges(const ZoomRangeList& value)
{
    if (m_zoomRanges == value)
        return;
    m_zoomRanges = value;
    emit zoomRangesChanged();
}

void TimelinePlayer::setSpeedRanges(const SpeedRangeList& value)
{
    if (m_speedRanges == value)
        return;
    m_speedRanges = value;
    emit speedRangesChanged();
}

void TimelinePlayer::setAnnotations(const AnnotationList& value)
{
    if (m_annotations == value)
        return;
    m_annotations = value;
    emit annotationsChanged();
}

void TimelinePlayer::setExpandedLanes(const ExpandedLanes& value)
{
    if (m_expandedLanes == value)
        return;
    m_expandedLanes = value;
    emit expandedLanesChanged();
}

// Listeners hear of the new selection first, then selectionDidChange gets the previous one. An
// equal selection returns early and runs neither.
void TimelinePlayer::setSelection(const OptionalSelection& value)
{
    if (m_selection == value)
        return;
    // A copy, not a reference: the next line overwrites the member, and the handler still needs
    // the earlier value.
    const OptionalSelection old = m_selection;
    m_selection = value;
    // A directly connected slot may set the selection again from here. If A becomes B and the slot
    // sets C, the inner call runs the handler with B first, then this call runs it with A while
    // the member already holds C.
    emit selectionChanged();
    selectionDidChange(old);
}

// Stores the span as given, without the edge snapping and minimum length that updateTrimRegion
// applies. An empty value clears the span; clearing it twice signals once.
void TimelinePlayer::setTrimRegion(const OptionalTrimRegion& value)
{
    if (m_trimRegion == value)
        return;
    m_trimRegion = value;
    emit trimRegionChanged();
}

// Sets the flag alone. enterTrimMode adds the canEnterTrimMode test and exitTrimMode also drops
// the marked span; neither happens here.
void TimelinePlayer::setIsTrimModeActive(bool value)
{
    if (m_isTrimModeActive == value)
        return;
    m_isTrimModeActive = value;
    emit isTrimModeActiveChanged();
}

void TimelinePlayer::setEditStateRecoveryFailed(bool value)
{
    if (m_editStateRecoveryFailed == value)
        return;
    m_editStateRecoveryFailed = value;
    emit editStateRecoveryFailedChanged();
}

// Independent of m_isMaskGenerating: reaching the end of the progress does not clear that flag, so
// the caller sets both.
void TimelinePlayer::setMaskGenerationProgress(double value)
{
    if (m_maskGenerationProgress == value)
        return;
    m_maskGenerationProgress = value;
    emit maskGenerationProgressChanged();
}

void TimelinePlayer::setIsMaskGenerating(bool value)
{
    if (m_isMaskGenerating == value)
        return;
    m_isMaskGenerating = value;
    emit isMaskGeneratingChanged();
}

// The whole map is replaced at once and the signal carries no argument, so listeners cannot tell
// from it which entry changed.
void TimelinePlayer::setVolumeKeyframesPerTrack(const VolumeKeyframeMap& value)
{
    if (m_volumeKeyframesPerTrack == value)
        return;
    m_volumeKeyframesPerTrack = value;
    emit volumeKeyframesPerTrackChanged();
}

void TimelinePlayer::setSubtitles(const SubtitleList& value)
{
    if (m_subtitles == value)
        return;
    m_subtitles = value;
    emit subtitlesChanged();
}

void TimelinePlayer::setIsGeneratingSubtitles(bool value)
{
    if (m_isGeneratingSubtitles == value)
        return;
    m_isGeneratingSubtitles = value;
    emit isGeneratingSubtitlesChanged();
}

// Even the smallest step counts as a change, so the caller's reporting rate decides how often
// listeners are woken.
void TimelinePlayer::setSubtitleGenerationProgress(double value)
{
    if (m_subtitleGenerationProgress == value)
        return;
    m_subtitleGenerationProgress = value;
    emit subtitleGenerationProgressChanged();
}

void TimelinePlayer::setKeystrokeEvents(const KeystrokeEventList& value)
{
    if (m_keystrokeEvents == value)
        return;
    m_keystrokeEvents = value;
    emit keystrokeEventsChanged();
}

void TimelinePlayer::setKeystrokeSoundsEnabled(bool value)
{
    if (m_keystrokeSoundsEnabled == value)
        return;
    m_keystrokeSoundsEnabled = value;
    emit keystrokeSoundsEnabledChanged();
}

void TimelinePlayer::setKeystrokeOverlayEnabled(bool value)
{
    if (m_keystrokeOverlayEnabled == value)
        return;
    m_keystrokeOverlayEnabled = value;
    emit keystrokeOverlayEnabledChanged();
}

// Not limited to any range here; the float is kept exactly as passed.
void TimelinePlayer::setKeystrokeVolume(float value)
{
    if (m_keystrokeVolume == value)
        return;
    m_keystrokeVolume = value;
    emit keystrokeVolumeChanged();
}

void TimelinePlayer::setKeystrokeVelocitySensitivity(float value)
{
    if (m_keystrokeVelocitySensitivity == value)
        return;
    m_keystrokeVelocitySensitivity = value;
    emit keystrokeVelocitySensitivityChanged();
}

void TimelinePlayer::setIsEditingCrop(bool value)
{
    if (m_isEditingCrop == value)
        return;
    // Since equal values have already returned, this is the opposite of `value`: switching the
    // editor on hands the handler false, switching it off hands it true.
    const bool old = m_isEditingCrop;
    m_isEditingCrop = value;
    emit isEditingCropChanged();
    isEditingCropDidChange(old);
}

void TimelinePlayer::setTimelineZoomLevel(double value)
{
    if (m_timelineZoomLevel == value)
        return;
    m_timelineZoomLevel = value;
    emit timelineZoomLevelChanged();
}

// Not checked against m_duration or the zoom level, so a caller that changes those adjusts the
// start itself.
void TimelinePlayer::setVisibleStartTime(double value)
{
    if (m_visibleStartTime == value)
        return;
    m_visibleStartTime = value;
    emit visibleStartTimeChanged();
}

// canEnterTrimMode requires this value to be present. Clearing it therefore blocks entering trim
// mode, but does not by itself leave a trim mode that is already active.
void TimelinePlayer::setSessionInfo(const OptionalSessionInfo& value)
{
    if (m_sessionInfo == value)
        return;
    m_sessionInfo = value;
    emit sessionInfoChanged();
}
