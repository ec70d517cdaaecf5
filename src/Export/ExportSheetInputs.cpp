/*
 * Gathers the export sheet's starting values from the player's session, composition and tracks,
 * then turns them into the sheet's options. The first step yields nothing without a session; the
 * second is a plain copy that needs no player. Choices that depend on frame height are settled
 * once the render size is known.
 */
#include <algorithm>

#include "Export/ExportOptions.h"
#include "Export/ExportSheetInputs.h"
#include "Timeline/TimelinePlayer.h"

namespace {

const TrackState* trackOf(const TimelinePlayer& player, TrackID id)
{
    const auto& tracks = player.tracks();
    const auto it
        = std::find_if(tracks.begin(), tracks.end(), [id](const TrackState& track) { return track.id == id; });
    // Points into the list tracks() hands out, so it must not be kept past a change to that list.
    return it == tracks.end() ? nullptr : &*it;
}

} // namespace

std::optional<ExportSheetInputs> ExportSheetInputs::from(
    const TimelinePlayer& player, ExportContext context, const QString& defaultTitle)
{
    if (!player.sessionInfo())
        return std::nullopt;
    const SessionInfo& session = *player.sessionInfo();
    ExportSheetInputs inputs;
    inputs.sessionInfo = session;
    inputs.context = context;
    const auto& result = player.compositionResult();
    // Without a valid composition size, the session's screen size stands in.
    if (result && result->videoComposition.renderSize.isValid())
        inputs.nativeRenderSize
            = { result->videoComposition.renderSize.width(), result->videoComposition.renderSize.height() };
    else
        inputs.nativeRenderSize = { session.screenSize.width, session.screenSize.height };
    inputs.defaultTitle = defaultTitle;
    inputs.uploadTitle = defaultTitle;
    const TrackState* systemAudio = trackOf(player, TrackID::systemAudio);
    const TrackState* mic = trackOf(player, TrackID::mic);
    const TrackState* camera = trackOf(player, TrackID::camera);
    // A missing track counts as volume 1 and, below, as unmuted.
    inputs.systemAudioVolume = systemAudio ? systemAudio->volume : 1.0f;
    inputs.micVolume = mic ? mic->volume : 1.0f;

    // Exactly 1080 counts as tall. A 1440 × 900 source starts at native with no preset selected,
    // while 1920 × 1080 exported locally starts at 1080p, balanced.
    const bool tall = inputs.nativeRenderSize.height >= 1080;
    inputs.resolution = tall ? ExportResolution::hd1080p : ExportResolution::native;
    inputs.quality = context == ExportContext::localExport ? ExportQuality::high : ExportQuality::standard;
    inputs.frameRate = ExportFrameRate::fps30;
    if (tall)
        inputs.selectedPreset
            = context == ExportContext::localExport ? ExportPreset::balanced : ExportPreset::uploadOptimized;
    // Zoom starts off when there are no ranges or every one is disabled.
    inputs.applyZoom = std::any_of(player.zoomRanges().begin(), player.zoomRanges().end(),
        [](const TimelineZoomRange& range) { return range.enabled; });
    inputs.applyClickIndicators = player.showClickIndicators();
    inputs.includeClickSounds = player.showClickIndicators();
    inputs.clickVolume = player.clickVolume();
    inputs.includeKeystrokeSounds = session.editState.keystrokeSoundsEnabled.value_or(false);
    inputs.keystrokeVolume = session.editState.keystrokeVolume.value_or(0.5f);
    inputs.muteSystemAudio = systemAudio && systemAudio->isMuted;
    inputs.muteMic = mic && mic->isMuted;
    inputs.muteCamera = camera && camera->isMuted;
    return inputs;
}

ExportOptions exportOptionsFrom(const ExportSheetInputs& inputs)
{
    // The order matters: the two volumes are both floats, so swapping them would still compile.
    ExportOptions options({ inputs.sessionInfo, inputs.context, inputs.nativeRenderSize, inputs.defaultTitle,
        inputs.systemAudioVolume, inputs.micVolume });
    // Resolution, quality, frame rate, preset, keystroke choices and upload title are not passed
    // on here.
    options.applyZoom = inputs.applyZoom;
    options.applyClickIndicators = inputs.applyClickIndicators;
    options.includeClickSounds = inputs.includeClickSounds;
    options.clickVolume = inputs.clickVolume;
    options.muteSystemAudio = inputs.muteSystemAudio;
    options.muteMic = inputs.muteMic;
    options.muteCamera = inputs.muteCamera;
    return options;
}
