// What one export is asked to produce: the choices of the export sheet (frame
// size, quality, frame rate), the effects and sounds to include, the track
// volumes and mutes, and the playback speed and pitch flag used when the edit
// document sets none. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Model/RawValueEnum.h"

enum class ExportResolution { native, hd1080p, hd720p };
template <> struct RawValues<ExportResolution> {
    static constexpr std::array<std::pair<ExportResolution, std::string_view>, 3> table { {
        { ExportResolution::native, "Native" },
        { ExportResolution::hd1080p, "1080p" },
        { ExportResolution::hd720p, "720p" },
    } };
};

enum class ExportQuality { standard, high, maximum };
template <> struct RawValues<ExportQuality> {
    static constexpr std::array<std::pair<ExportQuality, std::string_view>, 3> table { {
        { ExportQuality::standard, "Standard" },
        { ExportQuality::high, "High" },
        { ExportQuality::maximum, "Maximum" },
    } };
};

// What the export sheet is opened for: a file the user saves, or an export
// shared through the service.
enum class ExportContext { localExport, upload };

// The sheet's named groups of choices.
enum class ExportPreset { uploadOptimized, balanced, fullQuality };

// Identified by its integer frames per second.
enum class ExportFrameRate { fps60 = 60, fps30 = 30 };
constexpr std::array<ExportFrameRate, 2> kAllExportFrameRates { ExportFrameRate::fps60, ExportFrameRate::fps30 };
constexpr int framesPerSecond(ExportFrameRate rate)
{
    return static_cast<int>(rate);
}
// The rate of exactly 60 or 30; none for any other number.
std::optional<ExportFrameRate> exportFrameRateFromRawValue(int rawValue);

struct ExportSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const ExportSize&, const ExportSize&) = default;
};

// The frame size of an export from the render size: `native` keeps it as it
// is (odd sizes included); 1080p and 720p never scale up, and scale down to
// that height with the width floored and both made even.
ExportSize outputSize(ExportResolution resolution, ExportSize renderSize);

// Average bits per second asked of the H.264 encoder: the integer part of
// width × height, times 2, 5 or 8 by quality.
std::int64_t videoBitRate(ExportQuality quality, double width, double height);

struct ExportTrackMuteStates {
    bool isCameraMuted = false;
    bool isSystemAudioMuted = false;
    bool isMicMuted = false;
    friend bool operator==(const ExportTrackMuteStates&, const ExportTrackMuteStates&) = default;
};

struct ExportSettings {
    ExportResolution resolution = ExportResolution::hd1080p;
    ExportQuality quality = ExportQuality::high;
    ExportFrameRate frameRate = ExportFrameRate::fps60;
    bool applyZoom = true;
    bool applyClickIndicators = true;
    bool includeClickSounds = false;
    float clickVolume = 1;
    bool includeKeystrokeSounds = false;
    float keystrokeVolume = 1;
    float systemAudioVolume = 1;
    float micVolume = 1;
    ExportTrackMuteStates trackMuteStates;
    double playbackSpeed = 1.0; // used when the edit document has none
    bool preservePitch = true; // likewise

    // "1080p · H.264 · 60fps · High" (middle dots, U+00B7).
    std::string summary() const;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};
