// The one path of every change to the stored document (snapshot, change,
// save, republish, refresh), the no-undo settings save, and the hand-over of
// "edits.json" to the writer thread with the publication of its outcomes.
#include <algorithm>
#include <cmath>

#include "Compositor/CompositorSessionSettings.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {
constexpr TimelinePlayer::DerivedLists kEveryList = TimelinePlayer::Derived::cursorEvents
    | TimelinePlayer::Derived::cameraKeyframes | TimelinePlayer::Derived::zoomRanges
    | TimelinePlayer::Derived::speedRanges | TimelinePlayer::Derived::annotations | TimelinePlayer::Derived::subtitles
    | TimelinePlayer::Derived::keystrokes | TimelinePlayer::Derived::volumeKeyframes;

// Regions move every item on the timeline.
TimelinePlayer::DerivedLists expanded(TimelinePlayer::DerivedLists derived)
{
    return derived.testFlag(TimelinePlayer::Derived::regions) ? derived | kEveryList : derived;
}

} // namespace

double TimelinePlayer::heldWithin(double value, double lowest, double highest)
{
    if (!(value >= lowest))
        return lowest;
    return value > highest ? highest : value;
}

double TimelinePlayer::usablePlaybackSpeed(const std::optional<double>& stored)
{
    // The speed becomes the preview player's rate: a document holding zero,
    // a negative or a non-number must not stop or reverse it.
    if (!stored || !std::isfinite(*stored) || !(*stored > 0))
        return 1.0;
    return *stored;
}

qint32 TimelinePlayer::clickIndicatorStyleCode(const std::optional<std::int64_t>& stored)
{
    // The compositor's builds read the stored code the same way.
    return CompositorSessionSettings::clickIndicatorStyleCode(stored);
}

bool TimelinePlayer::commitEdit(
    const EditCycle& cycle, const std::function<bool(EditState&)>& change, const EditState* undoOrigin)
{
    // A read-only session takes the corrections of its loading, in memory.
    if (!m_sessionInfo || (m_isReadOnly && m_isLoaded))
        return false;
    // The change works on a copy: a refused edit, or one that leaves the
    // document as it was, records no undo step and writes nothing, so Ctrl+Z
    // never lands on a step that shows no difference.
    EditState edited = m_sessionInfo->editState;
    if (!change(edited))
        return false;
    const EditState& before = undoOrigin ? *undoOrigin : m_sessionInfo->editState;
    const bool changed = !(edited == before);
    if (!changed && edited == m_sessionInfo->editState)
        return false;
    if (changed && cycle.undo == UndoStep::record)
        pushUndoState(before);
    m_sessionInfo->editState = std::move(edited);
    if (expanded(cycle.derived).testFlag(Derived::cameraKeyframes)) {
        // The positions in effect: the recording's, or one per override
        // keeping the ids of the positions in effect so far.
        SessionInfo& session = *m_sessionInfo;
        session.cameraPiPEvents
            = session.editState.resolvedCameraPiPEvents(session.recordedCameraPiPEvents, session.cameraPiPEvents);
    }
    if (cycle.derived.testFlag(Derived::settings)) {
        // Absent stylings leave the session's current ones in place.
        const EditState& state = m_sessionInfo->editState;
        if (state.screenStyling)
            m_sessionInfo->styling = *state.screenStyling;
        if (state.cameraStyling)
            m_sessionInfo->cameraStyling = *state.cameraStyling;
    }
    // A document back to its origin (a previewed drag let go where it
    // started) is what the file already holds.
    if (changed)
        save(cycle.stamp);
    emit sessionInfoChanged();
    republish(cycle.derived);
    refreshPreview(cycle.derived, cycle.refresh);
    return changed;
}

void TimelinePlayer::saveSessionSettings(
    const std::function<void(EditState&)>& change, DerivedLists derived, Refresh refresh)
{
    commitEdit(EditCycle { UndoStep::none, derived, refresh }, [&](EditState& state) {
        change(state);
        return true;
    });
}

void TimelinePlayer::republish(DerivedLists derived)
{
    if (!m_sessionInfo)
        return;
    derived = expanded(derived);
    const SessionInfo& session = *m_sessionInfo;
    const EditState& state = session.editState;
    if (derived.testFlag(Derived::regions)) {
        PUBLISH(regions, state.regions);
        setDurationFromRegions(state.regions);
    }
    if (derived.testFlag(Derived::cursorEvents))
        deriveCursorEvents();
    if (derived.testFlag(Derived::cameraKeyframes))
        PUBLISH(cameraPiPKeyframes, state.timelineCameraPiPEvents(session.cameraPiPEvents));
    if (derived.testFlag(Derived::zoomRanges))
        PUBLISH(zoomRanges, state.timelineZoomRanges(state.zoomRanges.value_or(std::vector<ZoomRange> {})));
    if (derived.testFlag(Derived::speedRanges))
        PUBLISH(speedRanges, state.timelineSpeedRanges(state.speedRanges.value_or(std::vector<SpeedRange> {})));
    if (derived.testFlag(Derived::annotations))
        PUBLISH(annotations, state.timelineAnnotations(state.annotations.value_or(std::vector<Annotation> {})));
    if (derived.testFlag(Derived::subtitles))
        PUBLISH(subtitles, state.timelineSubtitles(state.subtitles.value_or(std::vector<Subtitle> {})));
    if (derived.testFlag(Derived::keystrokes))
        PUBLISH(keystrokeEvents,
            state.timelineKeystrokeEvents(state.keystrokeEvents.value_or(std::vector<KeystrokeEvent> {})));
    if (derived.testFlag(Derived::volumeKeyframes))
        loadVolumeKeyframes(state);
    if (derived.testFlag(Derived::regions))
        remapWaveformsToRegions();

    if (derived.testFlag(Derived::settings)) {
        PUBLISH(playbackSpeed, usablePlaybackSpeed(state.playbackSpeed));
        PUBLISH(preservePitch, state.preservePitch.value_or(true));
        writeTimePitch();
        if (m_isPlaying && m_videoPlayer)
            m_videoPlayer->setRate(static_cast<float>(m_playbackSpeed));
        PUBLISH(zoomParallaxAmount, state.zoomParallaxAmount.value_or(0));
        if (state.expandedLanes)
            PUBLISH(expandedLanes, *state.expandedLanes);
        // The document's keystroke, overlay and click settings are published
        // exactly as loading reads them: otherwise the inspector would keep
        // showing (and the preview keep using) values "edits.json" no longer
        // holds.
        const bool soundsWereEnabled = m_keystrokeSoundsEnabled;
        PUBLISH(keystrokeSoundsEnabled, state.keystrokeSoundsEnabled.value_or(false));
        PUBLISH(keystrokeOverlayEnabled, state.keystrokeOverlayEnabled.value_or(false));
        PUBLISH(keystrokeVolume, state.keystrokeVolume.value_or(0.5f));
        PUBLISH(keystrokeVelocitySensitivity, state.keystrokeVelocitySensitivity.value_or(0.7f));
        if (m_keystrokeSoundsEnabled && !soundsWereEnabled)
            loadKeystrokeSoundPack();
        PUBLISH(clickIndicatorStyle, clickIndicatorStyleCode(state.clickIndicatorStyle));
        restoreTrackMutes();
    }
}

void TimelinePlayer::refreshPreview(DerivedLists derived, Refresh refresh)
{
    if (refresh == Refresh::none)
        return;
    derived = expanded(derived);
    if (derived.testFlag(Derived::settings)) {
        auto config = m_compositorConfig->lock();
        config->clickIndicatorStyle = m_clickIndicatorStyle;
    }
    if (derived.testFlag(Derived::zoomRanges))
        syncZoomRangesToCompositor();
    if (derived.testFlag(Derived::annotations))
        syncAnnotationsToCompositor();
    if (derived.testFlag(Derived::subtitles))
        syncSubtitlesToCompositor();
    if (derived.testFlag(Derived::keystrokes)) {
        loadKeystrokeEvents();
        syncKeystrokeOverlay();
    } else if (derived.testFlag(Derived::settings)) {
        syncKeystrokeOverlay();
    }
    if (derived.testFlag(Derived::volumeKeyframes))
        applyAudioMix();
    if (refresh == Refresh::rebuild)
        rebuildForStylingChange();
    else
        redrawPausedFrame();
}

std::optional<std::pair<double, double>> TimelinePlayer::fittedSourceSpan(
    const EditState& state, double start, double length)
{
    const double duration = state.totalKeptDuration();
    if (state.regions.empty() || !(duration > 0) || !(length > 0))
        return std::nullopt;
    const double s = std::max(0.0, std::min(start, duration - length));
    const double e = std::min(s + length, duration);
    const auto sourceStart = state.sourceTimeForTimelineTime(s);
    const auto sourceEnd
        = e >= duration ? std::optional<double>(state.regions.back().sourceEnd) : state.sourceTimeForTimelineTime(e);
    if (!sourceStart || !sourceEnd || !(*sourceEnd > *sourceStart))
        return std::nullopt;
    return std::pair { *sourceStart, *sourceEnd };
}

// ---- Saving --------------------------------------------------------------------------

void TimelinePlayer::save(SaveStamp stamp)
{
    if (!m_sessionInfo || m_isReadOnly)
        return;
    m_writer->submit(m_sessionInfo->editState, m_sessionInfo->folderURL, stamp == SaveStamp::lastSavedAt);
}

void TimelinePlayer::publishSaveOutcomes()
{
    // Writes finish in the order they were given, so the last outcome tells
    // the state of the file: a failure stays published until a write succeeds,
    // and the save time is left alone by a failure, so the editor never claims
    // a save that did not happen.
    for (EditStateWriter::Outcome& outcome : m_writer->takeOutcomes()) {
        if (outcome.result) {
            PUBLISH(lastSaveError, QString());
            if (outcome.stamped)
                PUBLISH(lastSavedAt, m_services.now());
        } else {
            const QString message = QString::fromStdString(outcome.result.error().message());
            PUBLISH(lastSaveError, message);
            emit saveFailed(message);
        }
    }
}

bool TimelinePlayer::waitForSaves(std::chrono::milliseconds timeout)
{
    const bool idle = m_writer->waitUntilIdle(timeout);
    publishSaveOutcomes();
    if (idle)
        return true;
    const SessionFileError error { SessionFileError::Kind::timedOut,
        m_sessionInfo ? m_sessionInfo->folderURL / "edits.json" : std::filesystem::path("edits.json"), 0,
        QString::number(double(timeout.count()) / 1000).toStdString() };
    qCCritical(Log::timeline(), "Failed to save edits.json: %s", error.message().c_str());
    captureError(error, QStringLiteral("save_edit_state"));
    const QString message = QString::fromStdString(error.message());
    PUBLISH(lastSaveError, message);
    emit saveFailed(message);
    return false;
}
