// The user's saved looks: a per-kind preset ("presets.json", read only) and a
// global preset ("global-presets.json"), with their JSON forms: compact,
// UUIDs upper case, "createdAt" as seconds (with fraction) since
// 2001-01-01 00:00:00 UTC, optional stylings left out when absent. Reading is
// all or nothing, as for every stored document.
#pragma once

#include <optional>
#include <string>

#include "Model/CameraStyling.h"
#include "Model/JsonSupport.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenStyling.h"
#include "Model/Uuid.h"

enum class PresetType { screen, camera };

struct CustomPreset {
    Uuid id;
    std::string name;
    PresetType type = PresetType::screen;
    std::optional<ScreenStyling> screenStyling;
    std::optional<CameraStyling> cameraStyling;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC

    friend bool operator==(const CustomPreset&, const CustomPreset&) = default;
};

struct GlobalPreset {
    Uuid id;
    std::string name;
    ScreenStyling screenStyling;
    CameraStyling cameraStyling;
    std::optional<KeystrokeOverlayStyling> keystrokeOverlayStyling;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC

    friend bool operator==(const GlobalPreset&, const GlobalPreset&) = default;
};

// Seconds since 2001-01-01 00:00:00 UTC of the current time.
double presetTimeNow();

void to_json(Json& json, const CustomPreset& preset);
void from_json(const Json& json, CustomPreset& preset);
void to_json(Json& json, const GlobalPreset& preset);
void from_json(const Json& json, GlobalPreset& preset);
