/*
 * Converts the two preset kinds to and from JSON and supplies the creation time they store.
 * Writers and readers must agree on keys, since a saved file is read back through the same pair. A
 * reader throws at the first bad required field, possibly leaving the preset partly filled, so
 * callers must discard it then.
 */
#include <chrono>

#include "Assets/StylingPresets.h"

namespace {
// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

// Matches the text exactly, case included. The error carries no path; the caller adds the key.
void read(const Json& value, PresetType& out)
{
    std::string text;
    JsonRead::read(value, text);
    if (text == "screen")
        out = PresetType::screen;
    else if (text == "camera")
        out = PresetType::camera;
    else
        throw JsonDecodeError({}, "unknown preset type \"" + text + "\"");
}
} // namespace

// Moves the Unix time to the 2001 epoch and keeps the fraction: 978307260.5 becomes 60.5. A clock
// set before 2001 gives a negative value.
double presetTimeNow()
{
    using namespace std::chrono;
    const double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return unix - kReferenceDateUnixSeconds;
}

void to_json(Json& json, const CustomPreset& preset)
{
    json = Json::object();
    json["id"] = JsonWrite::value(preset.id);
    json["name"] = preset.name;
    json["type"] = preset.type == PresetType::screen ? "screen" : "camera";
    JsonWrite::optional(json, "screenStyling", preset.screenStyling);
    JsonWrite::optional(json, "cameraStyling", preset.cameraStyling);
    json["createdAt"] = JsonWrite::number(preset.createdAt);
}

void from_json(const Json& json, CustomPreset& preset)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", preset.id);
    JsonRead::required(object, "name", preset.name);
    // The type goes through the local read, so the missing key and the error path are handled
    // here; an unknown type is reported under "type".
    const Json* type = JsonRead::member(object, "type");
    if (!type)
        throw JsonDecodeError("type", "missing key");
    try {
        read(*type, preset.type);
    } catch (const JsonDecodeError& error) {
        throw error.within("type");
    }
    // The stylings are not checked against the type: a "screen" preset without a screen styling
    // still loads, so users of it must test the optional.
    JsonRead::optional(object, "screenStyling", preset.screenStyling);
    JsonRead::optional(object, "cameraStyling", preset.cameraStyling);
    JsonRead::required(object, "createdAt", preset.createdAt);
}

void to_json(Json& json, const GlobalPreset& preset)
{
    json = Json::object();
    json["id"] = JsonWrite::value(preset.id);
    json["name"] = preset.name;
    json["screenStyling"] = JsonWrite::value(preset.screenStyling);
    json["cameraStyling"] = JsonWrite::value(preset.cameraStyling);
    JsonWrite::optional(json, "keystrokeOverlayStyling", preset.keystrokeOverlayStyling);
    json["createdAt"] = JsonWrite::number(preset.createdAt);
}

// Unlike a CustomPreset, this needs both the screen and the camera styling; only the keystroke
// styling may be absent.
void from_json(const Json& json, GlobalPreset& preset)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", preset.id);
    JsonRead::required(object, "name", preset.name);
    JsonRead::required(object, "screenStyling", preset.screenStyling);
    JsonRead::required(object, "cameraStyling", preset.cameraStyling);
    JsonRead::optional(object, "keystrokeOverlayStyling", preset.keystrokeOverlayStyling);
    JsonRead::required(object, "createdAt", preset.createdAt);
}
