#include "Model/EditState.h"
#include "Model/EditStateCoding.h"

namespace {
using VolumeMap = std::map<TrackID, std::vector<VolumeKeyframe>>;

// The flat [track, [keyframes], track, [keyframes], ...] form; a later pair of
// the same track replaces an earlier one.
Json volumeKeyframesJson(const VolumeMap& map)
{
    Json array = Json::array();
    for (const auto& [track, keyframes] : map) {
        array.push_back(std::string(rawValue(track)));
        array.push_back(JsonWrite::value(keyframes));
    }
    return array;
}

VolumeMap readVolumeKeyframes(const Json& json)
{
    if (!json.is_array())
        throw JsonDecodeError({}, "expected an array alternating tracks and keyframe lists");
    if (json.size() % 2 != 0)
        throw JsonDecodeError({}, "odd number of elements in a track/keyframes array");
    VolumeMap map;
    for (std::size_t i = 0; i < json.size(); i += 2) {
        TrackID track {};
        std::vector<VolumeKeyframe> keyframes;
        try {
            JsonRead::read(json[i], track);
        } catch (const JsonDecodeError& error) {
            throw error.within("[" + std::to_string(i) + "]");
        }
        try {
            JsonRead::read(json[i + 1], keyframes);
        } catch (const JsonDecodeError& error) {
            throw error.within("[" + std::to_string(i + 1) + "]");
        }
        map[track] = std::move(keyframes);
    }
    return map;
}
} // namespace

EditState EditState::defaultState(double sourceDuration)
{
    EditState state;
    state.regions.push_back(TimeRegion { Uuid::random(), 0, sourceDuration });
    return state;
}

bool EditState::migrateZoomPanDuration()
{
    if (!zoomPanDuration)
        return false;
    std::vector<ZoomRange> ranges = zoomRanges.value_or(std::vector<ZoomRange> {});
    for (ZoomRange& range : ranges)
        if (!range.panDuration)
            range.panDuration = *zoomPanDuration;
    zoomRanges = std::move(ranges);
    zoomPanDuration.reset();
    return true;
}

void to_json(Json& json, const EditState& s)
{
    json = Json::object();
    JsonWrite::optional(json, "title", s.title);
    json["regions"] = JsonWrite::value(s.regions);
    JsonWrite::optional(json, "trackToggles", s.trackToggles);
    JsonWrite::optional(json, "cameraPiPOverrides", s.cameraPiPOverrides);
    JsonWrite::optional(json, "zoomRanges", s.zoomRanges);
    JsonWrite::optional(json, "speedRanges", s.speedRanges);
    JsonWrite::optional(json, "expandedLanes", s.expandedLanes);
    if (s.volumeKeyframes)
        json["volumeKeyframes"] = volumeKeyframesJson(*s.volumeKeyframes);
    JsonWrite::optional(json, "annotations", s.annotations);
    JsonWrite::optional(json, "subtitles", s.subtitles);
    JsonWrite::optional(json, "keystrokeEvents", s.keystrokeEvents);
    JsonWrite::optional(json, "keystrokeSoundsEnabled", s.keystrokeSoundsEnabled);
    JsonWrite::optional(json, "keystrokeOverlayEnabled", s.keystrokeOverlayEnabled);
    JsonWrite::optional(json, "keystrokeVolume", s.keystrokeVolume);
    JsonWrite::optional(json, "keystrokeVelocitySensitivity", s.keystrokeVelocitySensitivity);
    JsonWrite::optional(json, "keystrokeOverlayPosition", s.keystrokeOverlayPosition);
    JsonWrite::optional(json, "keystrokeOverlayScale", s.keystrokeOverlayScale);
    JsonWrite::optional(json, "soundPackId", s.soundPackId);
    JsonWrite::optional(json, "clickSoundPackId", s.clickSoundPackId);
    JsonWrite::optional(json, "clickIndicatorStyle", s.clickIndicatorStyle);
    JsonWrite::optional(json, "keystrokeOverlayStyling", s.keystrokeOverlayStyling);
    JsonWrite::optional(json, "screenStyling", s.screenStyling);
    JsonWrite::optional(json, "cameraStyling", s.cameraStyling);
    JsonWrite::optional(json, "playbackSpeed", s.playbackSpeed);
    JsonWrite::optional(json, "preservePitch", s.preservePitch);
    JsonWrite::optional(json, "zoomParallaxAmount", s.zoomParallaxAmount);
    JsonWrite::optional(json, "zoomPanDuration", s.zoomPanDuration);
}

void from_json(const Json& json, EditState& s)
{
    const Json& object = JsonRead::object(json);
    JsonRead::optional(object, "title", s.title);
    JsonRead::required(object, "regions", s.regions);
    JsonRead::optional(object, "trackToggles", s.trackToggles);
    JsonRead::optional(object, "cameraPiPOverrides", s.cameraPiPOverrides);
    JsonRead::optional(object, "zoomRanges", s.zoomRanges);
    JsonRead::optional(object, "speedRanges", s.speedRanges);
    JsonRead::optional(object, "expandedLanes", s.expandedLanes);
    s.volumeKeyframes.reset();
    if (const Json* volume = JsonRead::member(object, "volumeKeyframes")) {
        try {
            s.volumeKeyframes = readVolumeKeyframes(*volume);
        } catch (const JsonDecodeError& error) {
            throw error.within("volumeKeyframes");
        }
    }
    JsonRead::optional(object, "annotations", s.annotations);
    JsonRead::optional(object, "subtitles", s.subtitles);
    JsonRead::optional(object, "keystrokeEvents", s.keystrokeEvents);
    JsonRead::optional(object, "keystrokeSoundsEnabled", s.keystrokeSoundsEnabled);
    JsonRead::optional(object, "keystrokeOverlayEnabled", s.keystrokeOverlayEnabled);
    JsonRead::optional(object, "keystrokeVolume", s.keystrokeVolume);
    JsonRead::optional(object, "keystrokeVelocitySensitivity", s.keystrokeVelocitySensitivity);
    JsonRead::optional(object, "keystrokeOverlayPosition", s.keystrokeOverlayPosition);
    JsonRead::optional(object, "keystrokeOverlayScale", s.keystrokeOverlayScale);
    JsonRead::optional(object, "soundPackId", s.soundPackId);
    JsonRead::optional(object, "clickSoundPackId", s.clickSoundPackId);
    JsonRead::optional(object, "clickIndicatorStyle", s.clickIndicatorStyle);
    JsonRead::optional(object, "keystrokeOverlayStyling", s.keystrokeOverlayStyling);
    JsonRead::optional(object, "screenStyling", s.screenStyling);
    JsonRead::optional(object, "cameraStyling", s.cameraStyling);
    JsonRead::optional(object, "playbackSpeed", s.playbackSpeed);
    JsonRead::optional(object, "preservePitch", s.preservePitch);
    JsonRead::optional(object, "zoomParallaxAmount", s.zoomParallaxAmount);
    JsonRead::optional(object, "zoomPanDuration", s.zoomPanDuration);
}

std::string EditStateDecodeError::debugDescription() const
{
    return std::string(kind == Kind::invalidJson ? "invalidJson(" : "invalidDocument(") + detail + ")";
}

std::string EditStateDecodeError::message() const
{
    return std::string(kind == Kind::invalidJson ? "The edit history is not valid JSON: "
                                                 : "The edit history is not a valid edit document: ")
        + detail;
}

std::string EditStateEncodeError::debugDescription() const
{
    return "invalidValue(" + detail + ")";
}

std::string EditStateEncodeError::message() const
{
    return "The edits could not be encoded: " + detail;
}

Expected<EditState, EditStateDecodeError> decodeEditState(std::string_view bytes)
{
    Json json;
    try {
        json = Json::parse(bytes);
    } catch (const Json::exception& error) {
        return Unexpected(EditStateDecodeError { EditStateDecodeError::Kind::invalidJson, error.what() });
    }
    try {
        EditState state;
        from_json(json, state);
        return state;
    } catch (const JsonDecodeError& error) {
        return Unexpected(EditStateDecodeError { EditStateDecodeError::Kind::invalidDocument, error.what() });
    }
}
