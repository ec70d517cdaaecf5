// The session's stylings and playback settings: the last-used stylings a
// session recorded plain takes when it opens, the legacy document-wide zoom
// pan duration, and the undoable setters of the inspector.
#include <cmath>

#include "Assets/PresetManager.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {
bool isPlain(const CameraStyling& styling)
{
    return styling.paddingPercent <= 0 && styling.fillType == FillType::none;
}

constexpr auto kSettingsEdit = TimelinePlayer::Derived::settings;

// Stores `value` in an optional setting of the document, unless the setting is
// absent and `value` is what absence already means: choosing the value in
// effect again is no edit.
template <class T> void storeSetting(std::optional<T>& field, const T& value, const T& meaningOfAbsent)
{
    if (!field && value == meaningOfAbsent)
        return;
    field = value;
}
} // namespace

ScreenStyling TimelinePlayer::desktopWallpaperStyling(Size screenSize) const
{
    ScreenStyling styling;
    styling.paddingPercent = 5.0;
    styling.cornerRadius = 36.0;
    styling.solidColor = CodableColor { 0, 0, 0 };
    styling.gradientStart = CodableColor { 0.2, 0.4, 0.8 };
    styling.gradientEnd = CodableColor { 0.6, 0.2, 0.7 };
    styling.gradientAngle = 45.0;
    styling.imageBlurRadius = 20.0;
    styling.shadowRadius = 0.0;
    styling.shadowOpacity = 0.5;
    styling.cropRect = Rect { { 0, 0 }, { 1, 1 } };
    const std::vector<DesktopScreen> screens
        = m_services.screens ? m_services.screens() : std::vector<DesktopScreen> {};
    const DesktopScreen* screen = screenForPixelSize(screens, QSizeF(screenSize.width, screenSize.height));
    std::optional<QString> picture;
    if (screen && m_services.desktopPicture)
        picture = m_services.desktopPicture->picturePath(screen->name);
    // An image fill without an image draws no background at all: without a
    // picture the canvas shows the gradient.
    if (picture) {
        styling.fillType = FillType::image;
        styling.fillImagePath = picture->toStdString();
    } else {
        styling.fillType = FillType::gradient;
    }
    return styling;
}

CameraStyling TimelinePlayer::defaultCameraStyling()
{
    CameraStyling styling;
    styling.sizePercent = 20.0;
    styling.paddingPercent = 0.0;
    styling.cornerRadius = 200.0;
    styling.backgroundMode = CameraBackgroundMode::none;
    styling.backgroundBlurAmount = 12.0;
    styling.fillType = FillType::none;
    styling.solidColor = CodableColor { 0.1, 0.1, 0.1 };
    styling.gradientStart = CodableColor { 0.2, 0.4, 0.8 };
    styling.gradientEnd = CodableColor { 0.6, 0.2, 0.7 };
    styling.gradientAngle = 45.0;
    styling.maskShape = CameraMaskShape::square;
    styling.shadowRadius = 0.0;
    styling.shadowOpacity = 0.5;
    styling.autoFrameFace = std::nullopt;
    return styling;
}

void TimelinePlayer::applyLastUsedStyling()
{
    if (!m_sessionInfo)
        return;
    SessionInfo session = *m_sessionInfo;
    EditState& state = session.editState;
    PresetManager* presets = m_services.presets;
    bool adopted = false;

    // A styling the document holds is the user's, plain or not: a plain look
    // chosen on purpose is not replaced at every opening.
    if (state.screenStyling) {
        session.styling = *state.screenStyling;
    } else if (presets && !session.styling.isStyled()) {
        const ScreenStyling styling
            = presets->loadLastUsedScreenStyling().value_or(desktopWallpaperStyling(session.screenSize));
        session.styling = styling;
        state.screenStyling = styling;
        presets->saveLastUsedScreenStyling(styling);
        adopted = true;
    }
    if (state.cameraStyling) {
        session.cameraStyling = *state.cameraStyling;
    } else if (presets && isPlain(session.cameraStyling)) {
        const CameraStyling styling = presets->loadLastUsedCameraStyling().value_or(defaultCameraStyling());
        session.cameraStyling = styling;
        state.cameraStyling = styling;
        presets->saveLastUsedCameraStyling(styling);
        adopted = true;
    }
    if (presets && !state.keystrokeOverlayStyling) {
        if (auto overlay = presets->loadLastUsedKeystrokeOverlayStyling()) {
            state.keystrokeOverlayStyling = std::move(*overlay);
            adopted = true;
        }
    }
    if (session == *m_sessionInfo)
        return;
    PUBLISH(sessionInfo, std::move(session));
    if (adopted)
        save(SaveStamp::lastSavedAt);
}

void TimelinePlayer::migrateZoomPanDuration()
{
    if (!m_sessionInfo || !m_sessionInfo->editState.zoomPanDuration)
        return;
    commitEdit(EditCycle { UndoStep::none, {}, Refresh::none, SaveStamp::lastSavedAt }, [](EditState& state) {
        state.migrateZoomPanDuration();
        return true;
    });
}

// ---- The inspector's setters --------------------------------------------------------------

void TimelinePlayer::commitPlaybackSpeed(double speed)
{
    if (!FiniteArguments::allFinite(speed) || !(speed > 0))
        return;
    PUBLISH(playbackSpeed, speed);
    // Publishing the stored speed also sets the rate of a playing player.
    commitEdit(
        EditCycle { UndoStep::record, kSettingsEdit, Refresh::none, SaveStamp::lastSavedAt }, [&](EditState& state) {
            storeSetting(state.playbackSpeed, speed, 1.0);
            return true;
        });
}

void TimelinePlayer::commitPreservePitch(bool preserve)
{
    PUBLISH(preservePitch, preserve);
    // Publishing the stored flag also sets the player item's time-pitch.
    commitEdit(EditCycle { UndoStep::record, kSettingsEdit, Refresh::compositor, SaveStamp::lastSavedAt },
        [&](EditState& state) {
            storeSetting(state.preservePitch, preserve, true);
            return true;
        });
}

void TimelinePlayer::commitZoomParallaxAmount(double amount)
{
    if (!FiniteArguments::allFinite(amount))
        return;
    const double held = heldWithin(amount, 0.0, 1.0);
    PUBLISH(zoomParallaxAmount, held);
    commitEdit(
        EditCycle { UndoStep::record, kSettingsEdit, Refresh::none, SaveStamp::lastSavedAt }, [&](EditState& state) {
            storeSetting(state.zoomParallaxAmount, held, 0.0);
            return true;
        });
    refreshCompositorSettings();
}

void TimelinePlayer::updateScreenStyling(const ScreenStyling& styling)
{
    applyStylings(styling, std::nullopt);
}

void TimelinePlayer::updateCameraStyling(const CameraStyling& styling)
{
    applyStylings(std::nullopt, styling);
}

void TimelinePlayer::updateStylings(const ScreenStyling& screen, const CameraStyling& camera)
{
    applyStylings(screen, camera);
}

void TimelinePlayer::applyStylings(std::optional<ScreenStyling> screen, std::optional<CameraStyling> camera)
{
    if (!m_sessionInfo)
        return;
    // The stylings in effect chosen again are no edit.
    if (screen == m_sessionInfo->styling)
        screen.reset();
    if (camera == m_sessionInfo->cameraStyling)
        camera.reset();
    if (!screen && !camera)
        return;
    // A document without stylings shows the session's own: the undo step
    // holds those, so undoing the first styling edit brings them back.
    const auto writeStylingsInEffect = [this](EditState& state) {
        if (!state.screenStyling)
            state.screenStyling = m_sessionInfo->styling;
        if (!state.cameraStyling)
            state.cameraStyling = m_sessionInfo->cameraStyling;
    };
    EditState origin = m_sessionInfo->editState;
    writeStylingsInEffect(origin);
    const bool changed = commitEdit(
        EditCycle { UndoStep::record, kSettingsEdit, Refresh::none, SaveStamp::lastSavedAt },
        [&](EditState& state) {
            writeStylingsInEffect(state);
            if (screen)
                state.screenStyling = *screen;
            if (camera)
                state.cameraStyling = *camera;
            return true;
        },
        &origin);
    if (!changed)
        return;
    if (camera && camera->backgroundMode != CameraBackgroundMode::none)
        generateCameraMaskIfNeeded();
    rebuildForStylingChange();
}
