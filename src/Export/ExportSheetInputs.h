// What the editor hands the export sheet when it opens: the session, what the
// sheet is for, the frame size and title it starts from, and the starting
// value of each of its choices, taken from the editor's player.
#pragma once

#include <optional>

#include <QString>

#include "Export/ExportSettings.h"
#include "Model/SessionInfo.h"

class TimelinePlayer;

struct ExportSheetInputs {
    SessionInfo sessionInfo;
    ExportContext context = ExportContext::localExport;
    ExportSize nativeRenderSize;
    QString defaultTitle;
    float systemAudioVolume = 1;
    float micVolume = 1;

    // Starting values of the sheet's own choices.
    ExportResolution resolution = ExportResolution::native;
    ExportQuality quality = ExportQuality::high;
    ExportFrameRate frameRate = ExportFrameRate::fps30;
    std::optional<ExportPreset> selectedPreset;
    bool applyZoom = false;
    bool applyClickIndicators = false;
    bool includeClickSounds = false;
    float clickVolume = 0.5f;
    bool includeKeystrokeSounds = false;
    float keystrokeVolume = 0.5f;
    bool muteSystemAudio = false;
    bool muteMic = false;
    bool muteCamera = false;
    QString uploadTitle;

    // From a player that holds a session; none without one.
    static std::optional<ExportSheetInputs> from(
        const TimelinePlayer& player, ExportContext context, const QString& defaultTitle);
};

// The sheet's options for what the editor hands over: the inputs, and the
// editor's own starting choices (zoom, clicks, mutes).
class ExportOptions;
ExportOptions exportOptionsFrom(const ExportSheetInputs& inputs);
