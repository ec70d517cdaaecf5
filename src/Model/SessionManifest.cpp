#include "Model/SessionManifest.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::string SessionManifestError::debugDescription() const
{
    return std::string(kind == Kind::invalidJson ? "invalidJson(" : "notAnObject(") + detail + ")";
}

std::string SessionManifestError::message() const
{
    return kind == Kind::invalidJson ? "The session manifest is not valid JSON: " + detail
                                     : "The session manifest is not a JSON object.";
}

namespace SessionManifest {
namespace {
const Json* value(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// A number with no fractional part that fits a 64-bit signed integer.
std::optional<std::int64_t> wholeNumber(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Cursor positions: whole numbers as they are, other numbers truncated toward
// zero; anything outside a 64-bit integer counts as absent.
std::optional<std::int64_t> truncatedNumber(const Json& object, std::string_view key)
{
    if (const auto whole = wholeNumber(object, key))
        return whole;
    const auto d = number(object, key);
    if (!d)
        return std::nullopt;
    const double truncated = std::trunc(*d);
    if (truncated >= -9.2233720368547758e18 && truncated < 9.2233720368547758e18)
        return static_cast<std::int64_t>(truncated);
    return std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> string(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get_ref<const std::string&>();
}

const Json& emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

const Json& objectOrEmpty(const Json& object, std::string_view key)
{
    const Json* v = value(object, key);
    return v && v->is_object() ? *v : emptyObject();
}

// The array under `key` when every element is an object; otherwise none.
const Json* arrayOfObjects(const Json& manifest, std::string_view key)
{
    const Json* v = value(manifest, key);
    if (!v || !v->is_array())
        return nullptr;
    for (const Json& element : *v)
        if (!element.is_object())
            return nullptr;
    return v;
}

CodableColor colour(const Json& styling, std::string_view key, CodableColor fallback)
{
    const Json& object = objectOrEmpty(styling, key);
    return {number(object, "r").value_or(fallback.red), number(object, "g").value_or(fallback.green),
            number(object, "b").value_or(fallback.blue)};
}

FillType fillType(const Json& styling)
{
    auto raw = string(styling, "fill_type");
    if (!raw)
        raw = string(styling, "background_type");
    if (!raw)
        return FillType::none;
    return fromRawValue<FillType>(*raw).value_or(FillType::none);
}

constexpr double kDragGap = 0.3;
} // namespace

Expected<Json, SessionManifestError> parse(std::string_view bytes)
{
    Json json;
    try {
        json = Json::parse(bytes);
    } catch (const Json::exception& error) {
        return Unexpected(SessionManifestError {SessionManifestError::Kind::invalidJson, error.what()});
    }
    if (!json.is_object())
        return Unexpected(SessionManifestError {SessionManifestError::Kind::notAnObject, json.type_name()});
    return json;
}

Sources readSources(const Json& manifest)
{
    const Json& sources = objectOrEmpty(manifest, "sources");
    const Json& screen = objectOrEmpty(sources, "screen");
    const Json& camera = objectOrEmpty(sources, "camera");
    Sources result;
    result.hasScreen = boolean(screen, "enabled").value_or(false);
    result.hasSystemAudio = boolean(objectOrEmpty(sources, "system_audio"), "enabled").value_or(false);
    result.hasMic = boolean(objectOrEmpty(sources, "mic"), "enabled").value_or(false);
    result.hasCamera = boolean(camera, "enabled").value_or(false);
    result.screenSize = {static_cast<double>(wholeNumber(screen, "width").value_or(1920)),
                         static_cast<double>(wholeNumber(screen, "height").value_or(1080))};
    result.cameraSize = {static_cast<double>(wholeNumber(camera, "width").value_or(1920)),
                         static_cast<double>(wholeNumber(camera, "height").value_or(1080))};
    if (const auto corner = string(camera, "pip_corner"))
        result.cameraPiPCorner = fromRawValue<CameraPiPCorner>(*corner).value_or(CameraPiPCorner::bottomRight);
    return result;
}

double readDuration(const Json& manifest) { return number(manifest, "duration_seconds").value_or(0); }

std::vector<TimelineCursorEvent> parseCursorEvents(const Json& manifest)
{
    std::vector<TimelineCursorEvent> events;
    const Json* array = arrayOfObjects(manifest, "cursor_events");
    if (!array)
        return events;
    events.reserve(array->size());
    for (const Json& entry : *array) {
        TimelineCursorEvent event;
        event.id = Uuid::random();
        event.type = string(entry, "type").value_or("move");
        event.time = number(entry, "t").value_or(0);
        event.x = truncatedNumber(entry, "x").value_or(0);
        event.y = truncatedNumber(entry, "y").value_or(0);
        event.button = string(entry, "button");
        event.cursorType = string(entry, "cursorType");
        event.enabled = true;
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<TimelineKeystrokeEvent> parseKeystrokeEvents(const Json& manifest)
{
    std::vector<TimelineKeystrokeEvent> events;
    const Json* array = arrayOfObjects(manifest, "keystroke_events");
    if (!array)
        return events;
    events.reserve(array->size());
    for (const Json& entry : *array) {
        TimelineKeystrokeEvent event;
        const auto idText = string(entry, "id");
        const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
        event.id = id ? *id : Uuid::random();
        event.time = number(entry, "t").value_or(0);
        const auto keyCode = wholeNumber(entry, "keyCode");
        event.keyCode = keyCode && *keyCode >= 0 && *keyCode <= 65535 ? static_cast<std::uint16_t>(*keyCode) : 0;
        event.keyType = string(entry, "keyType").value_or("key");
        event.displayString = string(entry, "displayString").value_or("?");
        event.modifiers = string(entry, "modifiers");
        event.velocity = number(entry, "velocity").value_or(0.5);
        event.enabled = true;
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<TimelineCameraPiPEvent> parseCameraPiPEvents(const Json& manifest)
{
    std::vector<TimelineCameraPiPEvent> events;
    const Json* array = arrayOfObjects(manifest, "camera_pip_events");
    if (!array)
        return events;
    events.reserve(array->size());
    for (const Json& entry : *array)
        events.push_back(TimelineCameraPiPEvent {Uuid::random(), number(entry, "t").value_or(0),
                                                 number(entry, "x").value_or(0), number(entry, "y").value_or(0),
                                                 std::nullopt});
    return events;
}

std::vector<TimelineCursorEvent> removeCameraDragClicks(const std::vector<TimelineCursorEvent>& cursorEvents,
                                                        const std::vector<TimelineCameraPiPEvent>& cameraEvents)
{
    const std::size_t n = cameraEvents.size();
    if (n <= 1)
        return cursorEvents;

    // Runs of samples split at pauses (gaps above 0.3 s). The first sample
    // opens a run only when the second follows it closely; after it, every
    // sample belongs to a run, a lone sample between pauses being its own.
    struct Window {
        double from;
        double to;
    };
    std::vector<Window> windows;
    std::size_t runStart = cameraEvents[1].time - cameraEvents[0].time > kDragGap ? 1 : 0;
    for (std::size_t i = runStart; i < n; ++i) {
        const bool runEnds = i + 1 == n || cameraEvents[i + 1].time - cameraEvents[i].time > kDragGap;
        if (runEnds) {
            windows.push_back({cameraEvents[runStart].time - 0.2, cameraEvents[i].time + 0.1});
            runStart = i + 1;
        }
    }

    // Windows sorted by start with the running maximum of their ends, so each
    // click is tested in logarithmic time even with many drags.
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.from < b.from; });
    std::vector<double> maxEnd(windows.size());
    double running = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < windows.size(); ++i)
        maxEnd[i] = running = std::max(running, windows[i].to);
    const auto inAnyWindow = [&](double t) {
        const auto after = std::upper_bound(windows.begin(), windows.end(), t,
                                            [](double time, const Window& w) { return time < w.from; });
        if (after == windows.begin())
            return false;
        return maxEnd[static_cast<std::size_t>(after - windows.begin()) - 1] >= t;
    };

    std::vector<TimelineCursorEvent> kept;
    kept.reserve(cursorEvents.size());
    for (const TimelineCursorEvent& event : cursorEvents)
        if (event.type != "click" || !inAnyWindow(event.time))
            kept.push_back(event);
    return kept;
}

std::vector<TimelineCameraPiPEvent> simplifyCameraPiPEvents(const std::vector<TimelineCameraPiPEvent>& events)
{
    const std::size_t n = events.size();
    if (n <= 1)
        return events;
    std::vector<TimelineCameraPiPEvent> output;
    output.push_back(events[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (events[i + 1].time - events[i].time > kDragGap) {
            if (output.back().time != events[i].time)
                output.push_back(events[i]);
            // Rest at the previous position until the next drag starts.
            output.push_back(
                TimelineCameraPiPEvent {Uuid::random(), events[i + 1].time, events[i].x, events[i].y, std::nullopt});
        }
    }
    if (output.back().time != events[n - 1].time)
        output.push_back(events[n - 1]);
    return output;
}

ScreenStyling parseScreenStyling(const Json& manifest)
{
    ScreenStyling styling;
    const Json* object = value(manifest, "screen_styling");
    if (!object || !object->is_object())
        return styling;
    styling.paddingPercent = number(*object, "padding_percent").value_or(0);
    styling.cornerRadius = number(*object, "corner_radius").value_or(0);
    styling.fillType = fillType(*object);
    styling.solidColor = colour(*object, "solid_color", {0, 0, 0});
    styling.gradientStart = colour(*object, "gradient_start", {0.2, 0.4, 0.8});
    styling.gradientEnd = colour(*object, "gradient_end", {0.6, 0.2, 0.7});
    styling.gradientAngle = number(*object, "gradient_angle").value_or(45);
    return styling;
}

CameraStyling parseCameraStyling(const Json& manifest, std::string_view key)
{
    CameraStyling styling;
    const Json* object = value(manifest, key);
    if (!object || !object->is_object())
        return styling;
    styling.sizePercent = number(*object, "size_percent").value_or(20);
    styling.paddingPercent = number(*object, "padding_percent").value_or(0);
    styling.cornerRadius = number(*object, "corner_radius").value_or(8);
    styling.fillType = fillType(*object);
    styling.solidColor = colour(*object, "solid_color", {0.1, 0.1, 0.1});
    styling.gradientStart = colour(*object, "gradient_start", {0.2, 0.4, 0.8});
    styling.gradientEnd = colour(*object, "gradient_end", {0.6, 0.2, 0.7});
    styling.gradientAngle = number(*object, "gradient_angle").value_or(45);
    return styling;
}

SessionInfo sessionInfo(const Json& manifest, const std::filesystem::path& folder, EditState editState,
                        bool cameraMaskFileExists)
{
    const Sources sources = readSources(manifest);
    const auto cursorEvents = parseCursorEvents(manifest);
    const auto cameraEvents = parseCameraPiPEvents(manifest);

    SessionInfo info;
    info.folderURL = folder;
    info.duration = readDuration(manifest);
    info.hasScreen = sources.hasScreen;
    info.hasSystemAudio = sources.hasSystemAudio;
    info.hasMic = sources.hasMic;
    info.hasCamera = sources.hasCamera;
    info.hasCameraMask = sources.hasCamera && cameraMaskFileExists;
    info.screenSize = sources.screenSize;
    info.cameraSize = sources.cameraSize;
    info.cameraPiPCorner = sources.cameraPiPCorner;
    info.cursorEvents = removeCameraDragClicks(cursorEvents, cameraEvents);
    info.keystrokeEvents = parseKeystrokeEvents(manifest);
    info.cameraPiPEvents = simplifyCameraPiPEvents(cameraEvents);
    info.styling = parseScreenStyling(manifest);
    info.cameraStyling = parseCameraStyling(manifest, "camera_styling");
    info.editState = std::move(editState);
    // Overrides replace the recorded keyframes; they carry no ids, so each
    // gets a fresh one.
    if (info.editState.cameraPiPOverrides)
        info.cameraPiPEvents = info.editState.resolvedCameraPiPEvents(info.cameraPiPEvents, {});
    if (info.editState.screenStyling)
        info.styling = *info.editState.screenStyling;
    if (info.editState.cameraStyling)
        info.cameraStyling = *info.editState.cameraStyling;
    return info;
}
} // namespace SessionManifest
