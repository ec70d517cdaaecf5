/*
 * Turns the screen, camera and keystroke overlay stylings and the screen background into JSON and
 * back. Writing starts from a fresh object, so nothing the target held before survives. Reading
 * differs by type: a screen styling falls back to its defaults for absent keys, the camera and
 * overlay stylings use required reads for nearly all fields, and a background is chosen by its
 * "type" string. The key names stand once in the writer and once in the reader of each type and
 * have to stay the same in both.
 */
#include "Model/CameraStyling.h"
#include "Model/GeometryJson.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenBackground.h"
#include "Model/ScreenStyling.h"

namespace {
// A present, non-null key must decode; an absent or null key keeps `out`.
template <class T> void readIfPresent(const Json& object, std::string_view key, T& out)
{
    // The lookup gives a null pointer for an absent or null key, so `out` keeps what the caller
    // put there; the caller has to set the default beforehand.
    if (const Json* value = JsonRead::member(object, key)) {
        try {
            JsonRead::read(*value, out);
        } catch (const JsonDecodeError& error) {
            // Rethrown with the key attached, since the inner decoder sees the value alone and
            // cannot know under which key it stood.
            throw error.within(key);
        }
    }
}
} // namespace

// Any one of padding, corner radius, fill or crop is enough. Shadow and image blur are not looked
// at: a styling that differs from the plain one in shadowOpacity alone gives false. The crop
// counts as soon as it is not the unit rectangle, which stands for the whole picture.
bool ScreenStyling::isStyled() const
{
    return paddingPercent > 0 || cornerRadius > 0 || fillType != FillType::none
        || !rectsEqual(cropRect, Rect { { 0, 0 }, { 1, 1 } });
}

// Compares by hand because the crop goes through rectsEqual instead of ==. A field added to the
// struct must be added here too, or two stylings that differ in it alone compare equal.
bool operator==(const ScreenStyling& a, const ScreenStyling& b)
{
    return a.paddingPercent == b.paddingPercent && a.cornerRadius == b.cornerRadius && a.fillType == b.fillType
        && a.solidColor == b.solidColor && a.gradientStart == b.gradientStart && a.gradientEnd == b.gradientEnd
        && a.gradientAngle == b.gradientAngle && a.fillImagePath == b.fillImagePath
        && a.imageBlurRadius == b.imageBlurRadius && a.shadowRadius == b.shadowRadius
        && a.shadowOpacity == b.shadowOpacity && rectsEqual(a.cropRect, b.cropRect);
}

void to_json(Json& json, const ScreenStyling& s)
{
    json = Json::object();
    json["paddingPercent"] = JsonWrite::number(s.paddingPercent);
    json["cornerRadius"] = JsonWrite::number(s.cornerRadius);
    json["fillType"] = JsonWrite::value(s.fillType);
    json["solidColor"] = JsonWrite::value(s.solidColor);
    json["gradientStart"] = JsonWrite::value(s.gradientStart);
    json["gradientEnd"] = JsonWrite::value(s.gradientEnd);
    json["gradientAngle"] = JsonWrite::number(s.gradientAngle);
    // May be unset, hence the separate helper here and its counterpart in from_json.
    JsonWrite::optional(json, "fillImagePath", s.fillImagePath);
    json["imageBlurRadius"] = JsonWrite::number(s.imageBlurRadius);
    json["shadowRadius"] = JsonWrite::number(s.shadowRadius);
    json["shadowOpacity"] = JsonWrite::number(s.shadowOpacity);
    json["cropRect"] = GeometryJson::rect(s.cropRect);
}

void from_json(const Json& json, ScreenStyling& s)
{
    const Json& object = JsonRead::object(json);
    // Resets to the defaults first, so that absent keys do not keep values from an earlier use of
    // `s`: {"paddingPercent": 5} gives padding 5 and the default for everything else. When a later
    // key fails to decode, `s` stays half filled and should be discarded.
    s = ScreenStyling {};
    readIfPresent(object, "paddingPercent", s.paddingPercent);
    readIfPresent(object, "cornerRadius", s.cornerRadius);
    readIfPresent(object, "fillType", s.fillType);
    readIfPresent(object, "solidColor", s.solidColor);
    readIfPresent(object, "gradientStart", s.gradientStart);
    readIfPresent(object, "gradientEnd", s.gradientEnd);
    readIfPresent(object, "gradientAngle", s.gradientAngle);
    JsonRead::optional(object, "fillImagePath", s.fillImagePath);
    readIfPresent(object, "imageBlurRadius", s.imageBlurRadius);
    readIfPresent(object, "shadowRadius", s.shadowRadius);
    readIfPresent(object, "shadowOpacity", s.shadowOpacity);
    // The rectangle has its own reader that returns the value, so readIfPresent does not fit; the
    // rule is the same: absent or null keeps the default crop, anything else must decode.
    if (const Json* crop = JsonRead::member(object, "cropRect")) {
        try {
            s.cropRect = GeometryJson::readRect(*crop);
        } catch (const JsonDecodeError& error) {
            throw error.within("cropRect");
        }
    }
}

void to_json(Json& json, const CameraStyling& s)
{
    json = Json::object();
    json["sizePercent"] = JsonWrite::number(s.sizePercent);
    json["paddingPercent"] = JsonWrite::number(s.paddingPercent);
    json["cornerRadius"] = JsonWrite::number(s.cornerRadius);
    json["backgroundMode"] = JsonWrite::value(s.backgroundMode);
    json["backgroundBlurAmount"] = JsonWrite::number(s.backgroundBlurAmount);
    json["fillType"] = JsonWrite::value(s.fillType);
    json["solidColor"] = JsonWrite::value(s.solidColor);
    json["gradientStart"] = JsonWrite::value(s.gradientStart);
    json["gradientEnd"] = JsonWrite::value(s.gradientEnd);
    json["gradientAngle"] = JsonWrite::number(s.gradientAngle);
    json["maskShape"] = JsonWrite::value(s.maskShape);
    json["shadowRadius"] = JsonWrite::number(s.shadowRadius);
    json["shadowOpacity"] = JsonWrite::number(s.shadowOpacity);
    JsonWrite::optional(json, "autoFrameFace", s.autoFrameFace);
}

// Does not reset `s` first, unlike the screen styling. A field added here with a lenient read
// would therefore keep whatever `s` held, unless a default is assigned before it.
void from_json(const Json& json, CameraStyling& s)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "sizePercent", s.sizePercent);
    JsonRead::required(object, "paddingPercent", s.paddingPercent);
    JsonRead::required(object, "cornerRadius", s.cornerRadius);
    JsonRead::required(object, "backgroundMode", s.backgroundMode);
    JsonRead::required(object, "backgroundBlurAmount", s.backgroundBlurAmount);
    JsonRead::required(object, "fillType", s.fillType);
    JsonRead::required(object, "solidColor", s.solidColor);
    JsonRead::required(object, "gradientStart", s.gradientStart);
    JsonRead::required(object, "gradientEnd", s.gradientEnd);
    JsonRead::required(object, "gradientAngle", s.gradientAngle);
    JsonRead::required(object, "maskShape", s.maskShape);
    JsonRead::required(object, "shadowRadius", s.shadowRadius);
    JsonRead::required(object, "shadowOpacity", s.shadowOpacity);
    JsonRead::optional(object, "autoFrameFace", s.autoFrameFace);
}

// Writes every key without condition, because from_json below reads each of them as required.
void to_json(Json& json, const KeystrokeOverlayStyling& s)
{
    json = Json::object();
    json["textColor"] = JsonWrite::value(s.textColor);
    json["backgroundColor"] = JsonWrite::value(s.backgroundColor);
    json["fontSize"] = JsonWrite::number(s.fontSize);
    json["cornerRadius"] = JsonWrite::number(s.cornerRadius);
    json["layoutDirection"] = JsonWrite::value(s.layoutDirection);
    json["verticalAlignment"] = JsonWrite::value(s.verticalAlignment);
    json["horizontalAlignment"] = JsonWrite::value(s.horizontalAlignment);
}

void from_json(const Json& json, KeystrokeOverlayStyling& s)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "textColor", s.textColor);
    JsonRead::required(object, "backgroundColor", s.backgroundColor);
    JsonRead::required(object, "fontSize", s.fontSize);
    JsonRead::required(object, "cornerRadius", s.cornerRadius);
    JsonRead::required(object, "layoutDirection", s.layoutDirection);
    JsonRead::required(object, "verticalAlignment", s.verticalAlignment);
    JsonRead::required(object, "horizontalAlignment", s.horizontalAlignment);
}

void to_json(Json& json, const ScreenBackground& background)
{
    json = Json::object();
    // The visitor is compiled once per alternative of the variant, and the "type" string it writes
    // tells from_json which alternative to build.
    std::visit(
        [&json](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ScreenBackground::SolidColor>) {
                json["type"] = "solidColor";
                json["red"] = JsonWrite::number(value.red);
                json["green"] = JsonWrite::number(value.green);
                json["blue"] = JsonWrite::number(value.blue);
            } else if constexpr (std::is_same_v<T, ScreenBackground::Gradient>) {
                json["type"] = "gradient";
                json["startRed"] = JsonWrite::number(value.startRed);
                json["startGreen"] = JsonWrite::number(value.startGreen);
                json["startBlue"] = JsonWrite::number(value.startBlue);
                json["endRed"] = JsonWrite::number(value.endRed);
                json["endGreen"] = JsonWrite::number(value.endGreen);
                json["endBlue"] = JsonWrite::number(value.endBlue);
                json["angle"] = JsonWrite::number(value.angle);
            } else if constexpr (std::is_same_v<T, ScreenBackground::Image>) {
                json["type"] = "image";
                json["path"] = value.path;
            } else {
                // Reached by each alternative not named above. A new kind of background needs its
                // own branch, or it is stored as "none" and its values are lost.
                json["type"] = "none";
            }
        },
        background.value);
}

void from_json(const Json& json, ScreenBackground& background)
{
    const Json& object = JsonRead::object(json);
    // Read before anything else, because it decides which further keys are needed; keys belonging
    // to another type are ignored.
    const auto type = JsonRead::required<std::string>(object, "type");
    if (type == "solidColor") {
        ScreenBackground::SolidColor solid;
        JsonRead::required(object, "red", solid.red);
        JsonRead::required(object, "green", solid.green);
        JsonRead::required(object, "blue", solid.blue);
        // Assigned only after all three channels were read, so a failure in between leaves
        // `background` as it was. The gradient and image branches keep to the same order.
        background.value = solid;
    } else if (type == "gradient") {
        ScreenBackground::Gradient gradient;
        JsonRead::required(object, "startRed", gradient.startRed);
        JsonRead::required(object, "startGreen", gradient.startGreen);
        JsonRead::required(object, "startBlue", gradient.startBlue);
        JsonRead::required(object, "endRed", gradient.endRed);
        JsonRead::required(object, "endGreen", gradient.endGreen);
        JsonRead::required(object, "endBlue", gradient.endBlue);
        JsonRead::required(object, "angle", gradient.angle);
        background.value = gradient;
    } else if (type == "image") {
        background.value = ScreenBackground::Image { JsonRead::required<std::string>(object, "path") };
    } else {
        // Takes "none" and also every unknown type name, so an unfamiliar background reads as no
        // background instead of failing. Writing it again then stores "none".
        background.value = ScreenBackground::None {};
    }
}
