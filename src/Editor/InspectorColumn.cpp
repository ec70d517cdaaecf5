/*
 * Keeps one InspectorPanel in step with an editor window's TimelinePlayer and TimelineView. Change
 * signals from both meet in scheduleApply, which queues a single applyNow; that rebuilds the whole
 * input struct in makeInputs and hands it to the existing panel. In the other direction, the panel
 * calls the lambdas stored in that struct, which change the view, the player or the session
 * settings. Those changes come back as signals and lead to the next rebuild. Stylings take an
 * extra step: the view holds a working copy, the session holds the applied one, and
 * refreshStylingsFromSession copies from the session to the view.
 */
#include <QGuiApplication>
#include <QVBoxLayout>

#include "Assets/UserAssets.h"
#include "Editor/InspectorColumn.h"
#include "Editor/TimelineView.h"
#include "Inspector/InspectorPanel.h"
#include "Timeline/TimelinePlayer.h"

// The player is taken from the view, so both must outlive the column, which holds them by
// reference. The services are moved in before the body runs because makeInputs already reads the
// pickers from them.
InspectorColumn::InspectorColumn(TimelineView& view, Services services, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_player(view.player())
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("inspectorColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The panel is created before any signal is connected, since applyNow uses m_panel without a
    // null check.
    m_panel = new InspectorPanel(makeInputs(), this);
    column->addWidget(m_panel);
    watchPlayer();
}

EditorSlots::Factory InspectorColumn::slot(UserAssets& assets, const DesktopPicture* desktopPicture)
{
    // The pickers are built once, when the slot is made, and shared by every column the returned
    // factory creates. The shared pointer in the lambda keeps them alive as long as the factory
    // itself.
    const auto pickers
        = std::make_shared<const InspectorPagePickers>(InspectorPagePickers::forAssets(assets, desktopPicture));
    // Captured as a plain pointer, so the factory does not keep the assets alive. The presets are
    // looked up through it each time a column is made.
    UserAssets* catalogs = &assets;
    return [pickers, catalogs](TimelineView& view, QWidget* parent) -> QWidget* {
        return new InspectorColumn(view, { &catalogs->presets(), pickers }, parent);
    };
}

// Connects what makeInputs reads to scheduleApply. A value newly copied in makeInputs also needs
// its change signal here, or the panel shows the old value until something else triggers a
// rebuild.
void InspectorColumn::watchPlayer()
{
    TimelinePlayer* p = &m_player;
    const auto again = [this] { scheduleApply(); };
    // The braced list works because these signals all have the same member-pointer type; one with
    // different parameters would not compile here and needs a connect of its own.
    for (auto signal : { &TimelinePlayer::selectionChanged, &TimelinePlayer::isMaskGeneratingChanged,
             &TimelinePlayer::maskGenerationProgressChanged, &TimelinePlayer::tracksChanged,
             &TimelinePlayer::zoomRangesChanged, &TimelinePlayer::speedRangesChanged,
             &TimelinePlayer::cameraPiPKeyframesChanged, &TimelinePlayer::volumeKeyframesPerTrackChanged,
             &TimelinePlayer::annotationsChanged, &TimelinePlayer::subtitlesChanged,
             &TimelinePlayer::isGeneratingSubtitlesChanged, &TimelinePlayer::subtitleGenerationProgressChanged,
             &TimelinePlayer::subtitleGenerationFoundNoSpeechChanged,
             &TimelinePlayer::subtitleGenerationServerUnavailableChanged, &TimelinePlayer::zoomParallaxAmountChanged,
             &TimelinePlayer::showClickIndicatorsChanged, &TimelinePlayer::clickVolumeChanged,
             &TimelinePlayer::clickIndicatorScaleChanged, &TimelinePlayer::clickIndicatorStyleChanged,
             &TimelinePlayer::keystrokeSoundsEnabledChanged, &TimelinePlayer::keystrokeOverlayEnabledChanged,
             &TimelinePlayer::keystrokeVolumeChanged, &TimelinePlayer::keystrokeVelocitySensitivityChanged,
             &TimelinePlayer::playbackSpeedChanged, &TimelinePlayer::preservePitchChanged,
             &TimelinePlayer::isEditingCropChanged })
        connect(p, signal, this, again);
    // Kept out of the list above because the working stylings must be taken from the session
    // before the panel is rebuilt. If the view signals those changes as well, the extra requests
    // merge into the same queued apply.
    connect(p, &TimelinePlayer::sessionInfoChanged, this, [this] {
        refreshStylingsFromSession();
        scheduleApply();
    });
    connect(&m_view, &TimelineView::stylingChanged, this, again);
    connect(&m_view, &TimelineView::cameraStylingChanged, this, again);
    connect(&m_view, &TimelineView::activeInspectorTabChanged, this, again);
    connect(&m_view, &TimelineView::activeAnnotationToolChanged, this, again);
}

// Copies the applied stylings into the view's working copies, never the other way; the opposite
// path is onApplyStyling and onApplyCameraStyling in makeInputs. Without a session the working
// copies stay as they are.
void InspectorColumn::refreshStylingsFromSession()
{
    const auto& session = m_player.sessionInfo();
    // A drag writing the working stylings (a canvas or camera slider, a crop
    // drag on the preview) keeps them until it ends and applies.
    if (!session || (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    m_view.setStyling(session->styling);
    m_view.setCameraStyling(session->cameraStyling);
}

// Merges a burst of changes into one rebuild: if three signals arrive in one turn, the first
// queues the call, the other two return at the flag, and applyNow runs once.
void InspectorColumn::scheduleApply()
{
    if (m_applyScheduled)
        return;
    m_applyScheduled = true;
    // Queued on this object, so Qt drops the call if the column is destroyed before the event loop
    // gets to it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before applying, so that a change signalled while the panel takes its inputs
            // queues another pass instead of being swallowed by the flag.
            m_applyScheduled = false;
            applyNow();
        },
        Qt::QueuedConnection);
}

// Leaves m_applyScheduled alone, so a direct call does not cancel a pending one; the panel is then
// simply given fresh inputs a second time.
void InspectorColumn::applyNow()
{
    m_panel->setInputs(makeInputs());
}

// Shared by the setters that keep their value in the session. The keystroke setters pass true for
// syncOverlay; the click style passes false because it refreshes the compositor itself.
void InspectorColumn::writeSessionSetting(const std::function<void(EditState&)>& change, bool syncOverlay)
{
    if (!m_player.sessionInfo())
        return;
    m_player.saveSessionSettings(change);
    // Comes after the save, so the sync runs with the new setting already stored.
    if (syncOverlay)
        m_player.syncKeystrokeOverlay();
}

// Fills three kinds of member: plain values copied now, get/set pairs that read and write the live
// state when called, and actions that forward to the player. The lambdas hold raw pointers to this
// column, the view and the player, so the returned inputs must not be used after any of them is
// gone.
InspectorPanelInputs InspectorColumn::makeInputs()
{
    TimelinePlayer* p = &m_player;
    TimelineView* v = &m_view;
    InspectorPanelInputs in;
    const auto& session = p->sessionInfo();

    // Values.
    in.selection = p->selection();
    // Without a session the recorded size keeps the struct's default.
    if (session)
        in.recordedScreenSize = session->screenSize;
    in.isMaskGenerating = p->isMaskGenerating();
    in.maskProgress = p->maskGenerationProgress();
    in.tracks = p->tracks();
    in.zoomRanges = p->zoomRanges();
    in.speedRanges = p->speedRanges();
    in.cameraPiPKeyframes = p->cameraPiPKeyframes();
    in.volumeKeyframesPerTrack = p->volumeKeyframesPerTrack();
    in.annotations = p->annotations();
    in.subtitles = p->subtitles();
    in.isGeneratingSubtitles = p->isGeneratingSubtitles();
    in.subtitleGenerationProgress = p->subtitleGenerationProgress();
    in.subtitleGenerationFoundNoSpeech = p->subtitleGenerationFoundNoSpeech();
    in.subtitleGenerationServerUnavailable = p->subtitleGenerationServerUnavailable();
    in.zoomParallaxAmount = p->zoomParallaxAmount();
    in.pickers = m_services.pickers;

    // The root view's state.
    in.activeTab
        = { [v] { return v->activeInspectorTab(); }, [v](const InspectorTab& tab) { v->setActiveInspectorTab(tab); } };
    // Setting a styling here changes only the view's working copy. The player hears of it when
    // onApplyStyling or onApplyCameraStyling runs.
    in.styling = { [v] { return v->styling(); }, [v](const ScreenStyling& s) { v->setStyling(s); } };
    in.cameraStyling = { [v] { return v->cameraStyling(); }, [v](const CameraStyling& s) { v->setCameraStyling(s); } };
    in.activeAnnotationTool = { [v] { return v->activeAnnotationTool(); },
        [v](const std::optional<AnnotationTool>& tool) { v->setActiveAnnotationTool(tool); } };

    // The player's live properties.
    in.showClickIndicators
        = { [p] { return p->showClickIndicators(); }, [p](const bool& on) { p->setShowClickIndicators(on); } };
    in.clickVolume = { [p] { return p->clickVolume(); }, [p](const float& volume) { p->setClickVolume(volume); } };
    in.clickIndicatorScale
        = { [p] { return p->clickIndicatorScale(); }, [p](const double& scale) { p->setClickIndicatorScale(scale); } };
    // The style crosses the panel's interface as an int and is cast back for the player. The
    // setter changes the live property, refreshes the compositor and then saves; without a session
    // the first two still happen and only the save is skipped.
    in.clickIndicatorStyle = { [p] { return int(p->clickIndicatorStyle()); },
        [this, p](const int& style) {
            p->setClickIndicatorStyle(qint32(style));
            p->refreshCompositorSettings();
            writeSessionSetting([style](EditState& s) { s.clickIndicatorStyle = style; }, false);
        } };
    // The pointer is drawn by this window's own compositor config.
    in.showCursor = { [p] { return p->compositorConfig()->lock()->showCursor; },
        [p](const bool& on) { p->compositorConfig()->lock()->showCursor = on; } };
    // The result of lock() is a temporary, so it is held for just this one read or write and not
    // between calls.
    in.cursorScale = { [p] { return p->compositorConfig()->lock()->cursorScale; },
        [p](const double& scale) { p->compositorConfig()->lock()->cursorScale = scale; } };

    // Keystroke settings, saved in the session.
    in.keystrokeSoundsEnabled = { [p] { return p->keystrokeSoundsEnabled(); },
        [this](const bool& on) { writeSessionSetting([on](EditState& s) { s.keystrokeSoundsEnabled = on; }, true); } };
    // The keystroke setters call no setter on the player: they write the session, while the
    // getters read the player. The new value therefore has to reach the getter by way of the save.
    in.keystrokeVolume = { [p] { return p->keystrokeVolume(); },
        [this](const float& volume) {
            writeSessionSetting([volume](EditState& s) { s.keystrokeVolume = volume; }, true);
        } };
    in.keystrokeVelocitySensitivity = { [p] { return p->keystrokeVelocitySensitivity(); },
        [this](const float& value) {
            writeSessionSetting([value](EditState& s) { s.keystrokeVelocitySensitivity = value; }, true);
        } };
    in.keystrokeOverlayEnabled = { [p] { return p->keystrokeOverlayEnabled(); },
        [this](const bool& on) { writeSessionSetting([on](EditState& s) { s.keystrokeOverlayEnabled = on; }, true); } };
    // Falls back to 5.0 in two cases, no session and a session that never stored a scale. A stored
    // 3.0 is returned as 3.0.
    in.keystrokeOverlayScale = { [p] {
                                    const auto& s = p->sessionInfo();
                                    return s ? s->editState.keystrokeOverlayScale.value_or(5.0) : 5.0;
                                },
        [this](const double& scale) {
            writeSessionSetting([scale](EditState& s) { s.keystrokeOverlayScale = scale; }, true);
        } };
    // Follows the same fallback as the scale, with a default-constructed styling in place of the
    // number.
    in.keystrokeOverlayStyling = { [p] {
                                      const auto& s = p->sessionInfo();
                                      return s
                                          ? s->editState.keystrokeOverlayStyling.value_or(KeystrokeOverlayStyling {})
                                          : KeystrokeOverlayStyling {};
                                  },
        [this, p](const KeystrokeOverlayStyling& styling) {
            // Checked here although writeSessionSetting checks too: otherwise a change without a
            // session would still be remembered as the last-used styling while nothing was edited.
            if (!p->sessionInfo())
                return;
            if (m_services.presets)
                m_services.presets->saveLastUsedKeystrokeOverlayStyling(styling);
            writeSessionSetting([styling](EditState& s) { s.keystrokeOverlayStyling = styling; }, true);
        } };
    // This pair drives the live speed, and preservePitch below does the same for pitch. Committing
    // either is a separate action, onCommitPlaybackSpeed or onCommitPreservePitch.
    in.playbackSpeed
        = { [p] { return p->playbackSpeed(); }, [p](const double& speed) { p->setLivePlaybackSpeed(speed); } };
    in.preservePitch = { [p] { return p->preservePitch(); }, [p](const bool& on) { p->setLivePreservePitch(on); } };
    in.isEditingCrop = { [p] { return p->isEditingCrop(); }, [p](const bool& on) { p->setEditingCrop(on); } };

    // Actions.
    in.onApplyStyling = [this, p, v] {
        // Copied first, so that the player and the presets get the same value even if the update
        // changes the session and the view's working styling is replaced in between.
        const ScreenStyling styling = v->styling();
        p->updateScreenStyling(styling);
        if (m_services.presets)
            m_services.presets->saveLastUsedScreenStyling(styling);
    };
    in.onApplyCameraStyling = [this, p, v] {
        const CameraStyling styling = v->cameraStyling();
        p->updateCameraStyling(styling);
        if (m_services.presets)
            m_services.presets->saveLastUsedCameraStyling(styling);
    };
    in.onEffectsChanged = [p] { p->refreshCompositorSettings(); };
    in.onKeystrokeSettingsChanged = [p] { p->syncKeystrokeOverlay(); };
    in.onLoadSoundPack = [p](std::optional<int> id) {
        p->loadKeystrokeSoundPack();
        p->setSoundPackId(id ? std::optional<qint64>(*id) : std::nullopt);
    };
    in.onLoadClickSoundPack = [p](std::optional<int> id) {
        p->loadClickSound();
        p->setClickSoundPackId(id ? std::optional<qint64>(*id) : std::nullopt);
    };
    in.onVolumeChange = [p](TrackID track, float volume) { p->setTrackVolume(track, volume); };
    in.onToggleMute = [p](TrackID track) { p->toggleTrackMute(track); };
    in.onSelectTrack = [p](TrackID track) { p->select(TimelineSelection::track(track)); };

    // The selection moves to the screen track after the deletion, so that it does not keep
    // pointing at an annotation that no longer exists.
    in.onDeleteAnnotation = [p](Uuid id) {
        p->deleteAnnotation(id);
        p->select(TimelineSelection::track(TrackID::screen));
    };
    in.onUpdateAnnotationStrokeWidth = [p](Uuid id, double width) { p->updateAnnotationStrokeWidth(id, width); };
    in.onUpdateAnnotationColor = [p](Uuid id, AnnotationColor color) { p->updateAnnotationColor(id, color); };
    in.onUpdateAnnotationText = [p](Uuid id, std::string text) { p->updateAnnotationText(id, text); };
    in.onUpdateAnnotationFontSize = [p](Uuid id, double size) { p->updateAnnotationFontSize(id, size); };
    in.onUpdateAnnotationFontFamily = [p](Uuid id, std::string font) { p->updateAnnotationFontFamily(id, font); };
    in.onUpdateAnnotationFill
        = [p](Uuid id, bool blur, std::optional<AnnotationColor> color) { p->updateAnnotationFill(id, blur, color); };
    in.onUpdateAnnotationTextAlignment
        = [p](Uuid id, AnnotationTextAlignment alignment) { p->updateAnnotationTextAlignment(id, alignment); };
    in.onUpdateAnnotationVerticalAlignment
        = [p](Uuid id, AnnotationVerticalAlignment alignment) { p->updateAnnotationVerticalAlignment(id, alignment); };
    in.onUpdateAnnotationTextCornerRadius
        = [p](Uuid id, double radius) { p->updateAnnotationTextCornerRadius(id, radius); };

    in.onGenerateSubtitles = [p] { p->generateSubtitles(); };
    in.onDeleteSubtitle = [p](Uuid id) { p->deleteSubtitle(id); };
    in.onUpdateSubtitleText = [p](Uuid id, std::string text) { p->updateSubtitleText(id, text); };
    in.onPreviewSubtitleText = [p](Uuid id, std::string text) { p->previewSubtitleText(id, text); };
    in.onUpdateSubtitleFontSize = [p](Uuid id, double size) { p->updateSubtitleFontSize(id, size); };
    in.onUpdateSubtitleTextColor = [p](Uuid id, AnnotationColor color) { p->updateSubtitleTextColor(id, color); };
    in.onUpdateSubtitleBackgroundColor
        = [p](Uuid id, AnnotationColor color) { p->updateSubtitleBackgroundColor(id, color); };
    // The split time is read when the action runs, so it is the playhead's position at that moment
    // and not the one at the time the inputs were built.
    in.onSplitSubtitle = [p](Uuid id) { p->splitSubtitle(id, p->currentTime()); };
    in.onDeleteAllSubtitles = [p] { p->deleteAllSubtitles(); };
    in.onUpdateAllSubtitlesFontSize = [p](double size) { p->setSubtitleFontSizeForAll(size); };
    in.onUpdateAllSubtitlesFontFamily = [p](std::string font) { p->setSubtitleFontFamilyForAll(font); };
    in.onUpdateAllSubtitlesTextColor = [p](AnnotationColor color) { p->setSubtitleTextColorForAll(color); };
    in.onUpdateAllSubtitlesBackgroundColor = [p](AnnotationColor color) { p->setSubtitleBackgroundColorForAll(color); };
    in.onUpdateAllSubtitlesHighlightEnabled = [p](bool on) { p->setSubtitleHighlightEnabledForAll(on); };
    in.onUpdateAllSubtitlesHighlightColor = [p](AnnotationColor color) { p->setSubtitleHighlightColorForAll(color); };

    in.onToggleAllZoomRangesEnabled = [p](bool on) { p->setAllZoomRangesEnabled(on); };
    in.onUpdateAllZoomRangeScales = [p](double scale) { p->setAllZoomRangeScales(scale); };
    in.onUpdateZoomRangeScale = [p](Uuid id, double scale) { p->setZoomRangeScale(id, scale); };
    // Toggling a single range sends only its id and leaves the flip to the player, whereas the
    // action for all ranges passes the wanted state, so ranges with mixed states end up alike.
    in.onToggleZoomRangeEnabled = [p](Uuid id) { p->toggleZoomRangeEnabled(id); };
    in.onUpdateZoomRangeTargetOffset
        = [p](Uuid id, std::optional<Point> offset) { p->setZoomRangeTargetOffset(id, offset); };
    // An empty curve is forwarded as empty, not replaced by a default here; the other curve and
    // offset actions do the same.
    in.onUpdateZoomRangeFadeInCurve
        = [p](Uuid id, std::optional<EasingCurve> curve) { p->setZoomRangeFadeInCurve(id, curve); };
    in.onUpdateZoomRangeFadeOutCurve
        = [p](Uuid id, std::optional<EasingCurve> curve) { p->setZoomRangeFadeOutCurve(id, curve); };
    in.onUpdateZoomRangeFadeInDuration = [p](Uuid id, double s) { p->setZoomRangeFadeInDuration(id, s); };
    in.onUpdateZoomRangeFadeOutDuration = [p](Uuid id, double s) { p->setZoomRangeFadeOutDuration(id, s); };
    in.onUpdateZoomRangePanDuration = [p](Uuid id, double s) { p->setZoomRangePanDuration(id, s); };
    in.onUpdateAllZoomRangeFadeInDurations = [p](double s) { p->setAllZoomRangeFadeInDurations(s); };
    in.onUpdateAllZoomRangeFadeOutDurations = [p](double s) { p->setAllZoomRangeFadeOutDurations(s); };
    in.onUpdateAllZoomRangePanDurations = [p](double s) { p->setAllZoomRangePanDurations(s); };

    in.onUpdateSpeedRangeSpeed = [p](Uuid id, double speed) { p->setSpeedRangeSpeed(id, speed); };
    in.onToggleSpeedRangeEnabled = [p](Uuid id) { p->toggleSpeedRangeEnabled(id); };
    in.onUpdateCameraPiPPosition = [p](Uuid id, double x, double y) { p->updateCameraPiPKeyframePosition(id, x, y); };
    in.onUpdateCameraPiPOutCurve
        = [p](Uuid id, std::optional<EasingCurve> curve) { p->setCameraPiPKeyframeCurve(id, curve); };
    // Volume keyframes are kept per track, so the track is passed along with the keyframe's id.
    in.onUpdateVolumeKeyframeValue
        = [p](TrackID track, Uuid id, float volume) { p->setVolumeKeyframeVolume(track, id, volume); };
    in.onUpdateVolumeKeyframeOutCurve = [p](TrackID track, Uuid id, std::optional<EasingCurve> curve) {
        p->setVolumeKeyframeCurve(track, id, curve);
    };

    in.onCommitPlaybackSpeed = [p](double speed) { p->commitPlaybackSpeed(speed); };
    in.onCommitPreservePitch = [p](bool on) { p->commitPreservePitch(on); };
    // Parallax has no live pair like the playback speed: the panel gets it as a copied value, and
    // each change is committed straight away.
    in.onUpdateZoomParallaxAmount = [p](double amount) { p->commitZoomParallaxAmount(amount); };
    return in;
}
