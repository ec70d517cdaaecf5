// "edits.json" both ways. Written by hand, every object's keys in ascending
// byte order, straight into the bytes (the golden files in the tests hold
// them); read through the items' JSON readers.
#include "Model/EditStateEncoding.h"
#include "Model/PrettyJsonWriter.h"

namespace {
using W = PrettyJsonWriter;

// Writes `key` and the value; optional() writes them only when the value is set.
template <class T> void field(W& w, std::string_view key, const T& value);
template <class T> void optional(W& w, std::string_view key, const std::optional<T>& value);
// These are declared ahead because a template body finds only the write() overloads declared above
// it; lookup by argument type does not search this unnamed namespace. The list template further
// down needs Subtitle and KeystrokeEvent, for example, whose writers are defined after it. A new
// item type defined below that template needs a line here too.
template <class T> void write(W& w, const std::vector<T>& list);
void write(W& w, const SubtitleWord& word);
void write(W& w, const Subtitle& s);
void write(W& w, const KeystrokeEvent& e);
void write(W& w, const KeystrokeOverlayStyling& s);
void write(W& w, const ScreenStyling& s);
void write(W& w, const CameraStyling& s);

void write(W& w, double v)
{
    w.value(v);
}
// Without this overload a float would be promoted to double and go through the one above, so the
// writer would never be handed the float itself.
void write(W& w, float v)
{
    w.value(v);
}
void write(W& w, bool v)
{
    w.value(v);
}
void write(W& w, std::int64_t v)
{
    w.value(v);
}
void write(W& w, const std::string& v)
{
    w.value(v);
}
void write(W& w, std::uint16_t v)
{
    // The cast picks the unsigned 64-bit overload by name rather than leaving a 16-bit value to
    // overload resolution among the number types.
    w.value(static_cast<std::uint64_t>(v));
}
void write(W& w, const Uuid& v)
{
    w.value(v);
}
// Covers every enum that has a rawValue(), so an enum needs no writer of its own. The constraint
// keeps the template from taking arguments of other types, such as a plain int.
template <class E>
requires std::is_enum_v<E>
void write(W& w, E v)
{
    w.value(rawValue(v));
}

// A bare pair without keys, so the order carries the meaning: x = 0.5, y = 0.25 becomes [0.5,
// 0.25]. CodablePoint below is an object with named keys instead; the two forms are not
// interchangeable for a reader.
void write(W& w, const Point& p)
{
    w.beginArray();
    w.value(p.x);
    w.value(p.y);
    w.endArray();
}

void write(W& w, const Size& s)
{
    w.beginArray();
    w.value(s.width);
    w.value(s.height);
    w.endArray();
}

// Nests the two pairs, giving [[x, y], [width, height]] and not a flat list of four numbers.
void write(W& w, const Rect& r)
{
    w.beginArray();
    write(w, r.origin);
    write(w, r.size);
    w.endArray();
}

void write(W& w, const CodableColor& c)
{
    w.beginObject();
    field(w, "blue", c.blue);
    field(w, "green", c.green);
    field(w, "red", c.red);
    w.endObject();
}

void write(W& w, const AnnotationColor& c)
{
    w.beginObject();
    field(w, "alpha", c.alpha);
    field(w, "blue", c.blue);
    field(w, "green", c.green);
    field(w, "red", c.red);
    w.endObject();
}

void write(W& w, const CodablePoint& p)
{
    w.beginObject();
    field(w, "x", p.x);
    field(w, "y", p.y);
    w.endObject();
}

// Byte order puts both x keys before both y keys, unlike the order of the struct's members. A
// default curve is written as x1 0, x2 1, y1 0, y2 1.
void write(W& w, const EasingCurve& c)
{
    w.beginObject();
    field(w, "x1", c.x1);
    field(w, "x2", c.x2);
    field(w, "y1", c.y1);
    field(w, "y2", c.y2);
    w.endObject();
}

void write(W& w, const TimeRegion& r)
{
    w.beginObject();
    field(w, "id", r.id);
    field(w, "sourceEnd", r.sourceEnd);
    field(w, "sourceStart", r.sourceStart);
    w.endObject();
}

// The calls run in key order, with optional keys slotted in between the required ones, so the
// output stays ordered whichever of them are set. A new field has to be added at its sorted place,
// not at the end.
void write(W& w, const ZoomRange& r)
{
    w.beginObject();
    field(w, "enabled", r.enabled);
    optional(w, "fadeInCurve", r.fadeInCurve);
    optional(w, "fadeInDuration", r.fadeInDuration);
    optional(w, "fadeOutCurve", r.fadeOutCurve);
    optional(w, "fadeOutDuration", r.fadeOutDuration);
    field(w, "id", r.id);
    optional(w, "panDuration", r.panDuration);
    field(w, "scale", r.scale);
    field(w, "sourceEnd", r.sourceEnd);
    field(w, "sourceStart", r.sourceStart);
    optional(w, "targetOffset", r.targetOffset);
    w.endObject();
}

void write(W& w, const SpeedRange& r)
{
    w.beginObject();
    field(w, "enabled", r.enabled);
    field(w, "id", r.id);
    field(w, "sourceEnd", r.sourceEnd);
    field(w, "sourceStart", r.sourceStart);
    field(w, "speed", r.speed);
    w.endObject();
}

void write(W& w, const VolumeKeyframe& k)
{
    w.beginObject();
    field(w, "id", k.id);
    optional(w, "outCurve", k.outCurve);
    field(w, "t", k.t);
    field(w, "volume", k.volume);
    w.endObject();
}

void write(W& w, const CameraPiPEvent& e)
{
    w.beginObject();
    optional(w, "outCurve", e.outCurve);
    field(w, "t", e.t);
    field(w, "x", e.x);
    field(w, "y", e.y);
    w.endObject();
}

void write(W& w, const TrackToggles& t)
{
    w.beginObject();
    field(w, "mutedTrackIds", t.mutedTrackIds);
    w.endObject();
}

void write(W& w, const ExpandedLanes& l)
{
    w.beginObject();
    field(w, "camera", l.camera);
    field(w, "mic", l.mic);
    field(w, "screen", l.screen);
    field(w, "systemAudio", l.systemAudio);
    w.endObject();
}

// The shape becomes an object with a single key that names the case, and the case's own fields sit
// in an inner object: {"arrow": {"from": ..., "to": ...}}.
void write(W& w, const AnnotationShape& shape)
{
    w.beginObject();
    if (const auto* arrow = std::get_if<AnnotationShape::Arrow>(&shape.value)) {
        w.key("arrow");
        w.beginObject();
        field(w, "from", arrow->from);
        field(w, "to", arrow->to);
        w.endObject();
    } else {
        // Whatever is neither an arrow nor a rectangle is taken to be a text box, and `box` is
        // dereferenced on that ground. Another alternative in the variant would need its own
        // branch ahead of this one.
        const auto* rectangle = std::get_if<AnnotationShape::Rectangle>(&shape.value);
        const auto* box = std::get_if<AnnotationShape::Text>(&shape.value);
        // Rectangle and text box have the same two fields, so they share one path and differ only
        // in the key written around them.
        const Point origin = rectangle ? rectangle->origin : box->origin;
        const Size extent = rectangle ? rectangle->size : box->size;
        w.key(rectangle ? "rectangle" : "text");
        w.beginObject();
        field(w, "origin", origin);
        field(w, "size", extent);
        w.endObject();
    }
    w.endObject();
}

// A key that is a prefix of another sorts first, hence "text" before "textAlignment" and
// "textCornerRadius". Only the id, the shape and the two times are written unconditionally.
void write(W& w, const Annotation& a)
{
    w.beginObject();
    optional(w, "backgroundColor", a.backgroundColor);
    optional(w, "blurFill", a.blurFill);
    optional(w, "color", a.color);
    optional(w, "fontFamily", a.fontFamily);
    optional(w, "fontSize", a.fontSize);
    field(w, "id", a.id);
    field(w, "shape", a.shape);
    field(w, "sourceEnd", a.sourceEnd);
    field(w, "sourceStart", a.sourceStart);
    optional(w, "strokeWidth", a.strokeWidth);
    optional(w, "text", a.text);
    optional(w, "textAlignment", a.textAlignment);
    optional(w, "textCornerRadius", a.textCornerRadius);
    optional(w, "verticalAlignment", a.verticalAlignment);
    w.endObject();
}

void write(W& w, const SubtitleWord& word)
{
    w.beginObject();
    field(w, "sourceEnd", word.sourceEnd);
    field(w, "sourceStart", word.sourceStart);
    field(w, "text", word.text);
    w.endObject();
}

// An empty list still writes an empty array. Together with optional() this keeps "set but empty"
// apart from "unset", which matters for cameraPiPOverrides, where the two mean different things.
template <class T> void write(W& w, const std::vector<T>& list)
{
    w.beginArray();
    for (const T& item : list)
        write(w, item);
    w.endArray();
}

void write(W& w, const Subtitle& s)
{
    w.beginObject();
    optional(w, "backgroundColor", s.backgroundColor);
    optional(w, "fontFamily", s.fontFamily);
    optional(w, "fontSize", s.fontSize);
    optional(w, "highlightColor", s.highlightColor);
    optional(w, "highlightEnabled", s.highlightEnabled);
    field(w, "id", s.id);
    optional(w, "position", s.position);
    field(w, "sourceEnd", s.sourceEnd);
    field(w, "sourceStart", s.sourceStart);
    field(w, "text", s.text);
    optional(w, "textColor", s.textColor);
    optional(w, "verticalPosition", s.verticalPosition);
    // Goes through optional() and then the list template, so a subtitle with an empty word list
    // keeps its key while one without a list has none.
    optional(w, "words", s.words);
    w.endObject();
}

// Only the modifiers may be absent; the other keys are written for each event, even when they hold
// zero or false.
void write(W& w, const KeystrokeEvent& e)
{
    w.beginObject();
    field(w, "displayString", e.displayString);
    field(w, "enabled", e.enabled);
    field(w, "id", e.id);
    field(w, "keyCode", e.keyCode);
    field(w, "keyType", e.keyType);
    optional(w, "modifiers", e.modifiers);
    field(w, "sourceTime", e.sourceTime);
    field(w, "velocity", e.velocity);
    w.endObject();
}

void write(W& w, const KeystrokeOverlayStyling& s)
{
    w.beginObject();
    field(w, "backgroundColor", s.backgroundColor);
    field(w, "cornerRadius", s.cornerRadius);
    field(w, "fontSize", s.fontSize);
    field(w, "horizontalAlignment", s.horizontalAlignment);
    field(w, "layoutDirection", s.layoutDirection);
    field(w, "textColor", s.textColor);
    field(w, "verticalAlignment", s.verticalAlignment);
    w.endObject();
}

// The image path is the only optional key here. The solid colour and the gradient values are
// written whatever the fill type is, so switching the type back and forth loses none of them.
void write(W& w, const ScreenStyling& s)
{
    w.beginObject();
    field(w, "cornerRadius", s.cornerRadius);
    field(w, "cropRect", s.cropRect);
    optional(w, "fillImagePath", s.fillImagePath);
    field(w, "fillType", s.fillType);
    field(w, "gradientAngle", s.gradientAngle);
    field(w, "gradientEnd", s.gradientEnd);
    field(w, "gradientStart", s.gradientStart);
    field(w, "imageBlurRadius", s.imageBlurRadius);
    field(w, "paddingPercent", s.paddingPercent);
    field(w, "shadowOpacity", s.shadowOpacity);
    field(w, "shadowRadius", s.shadowRadius);
    field(w, "solidColor", s.solidColor);
    w.endObject();
}

// As with the screen, the settings of fill types not in use are written as well; only
// autoFrameFace can be left out.
void write(W& w, const CameraStyling& s)
{
    w.beginObject();
    optional(w, "autoFrameFace", s.autoFrameFace);
    field(w, "backgroundBlurAmount", s.backgroundBlurAmount);
    field(w, "backgroundMode", s.backgroundMode);
    field(w, "cornerRadius", s.cornerRadius);
    field(w, "fillType", s.fillType);
    field(w, "gradientAngle", s.gradientAngle);
    field(w, "gradientEnd", s.gradientEnd);
    field(w, "gradientStart", s.gradientStart);
    field(w, "maskShape", s.maskShape);
    field(w, "paddingPercent", s.paddingPercent);
    field(w, "shadowOpacity", s.shadowOpacity);
    field(w, "shadowRadius", s.shadowRadius);
    field(w, "sizePercent", s.sizePercent);
    field(w, "solidColor", s.solidColor);
    w.endObject();
}

// Defined below the item writers so that the write() call in its body can find all of their
// overloads; the same holds for optional().
template <class T> void field(W& w, std::string_view key, const T& value)
{
    w.key(key);
    write(w, value);
}

template <class T> void optional(W& w, std::string_view key, const std::optional<T>& value)
{
    // Tests whether a value is present, not what it is: preservePitch set to false is written as
    // false, while an unset one leaves no key and no null.
    if (value) {
        w.key(key);
        write(w, *value);
    }
}

// The root object, and the place where a new EditState field must be added for it to be saved;
// readEditState() needs the matching line, or the value is lost on the next load. Only the regions
// are written unconditionally.
void write(W& w, const EditState& s)
{
    w.beginObject();
    optional(w, "annotations", s.annotations);
    optional(w, "cameraPiPOverrides", s.cameraPiPOverrides);
    optional(w, "cameraStyling", s.cameraStyling);
    optional(w, "clickIndicatorStyle", s.clickIndicatorStyle);
    optional(w, "clickSoundPackId", s.clickSoundPackId);
    optional(w, "expandedLanes", s.expandedLanes);
    optional(w, "keystrokeEvents", s.keystrokeEvents);
    optional(w, "keystrokeOverlayEnabled", s.keystrokeOverlayEnabled);
    optional(w, "keystrokeOverlayPosition", s.keystrokeOverlayPosition);
    optional(w, "keystrokeOverlayScale", s.keystrokeOverlayScale);
    optional(w, "keystrokeOverlayStyling", s.keystrokeOverlayStyling);
    optional(w, "keystrokeSoundsEnabled", s.keystrokeSoundsEnabled);
    optional(w, "keystrokeVelocitySensitivity", s.keystrokeVelocitySensitivity);
    optional(w, "keystrokeVolume", s.keystrokeVolume);
    optional(w, "playbackSpeed", s.playbackSpeed);
    optional(w, "preservePitch", s.preservePitch);
    field(w, "regions", s.regions);
    optional(w, "screenStyling", s.screenStyling);
    optional(w, "soundPackId", s.soundPackId);
    optional(w, "speedRanges", s.speedRanges);
    optional(w, "subtitles", s.subtitles);
    optional(w, "title", s.title);
    optional(w, "trackToggles", s.trackToggles);
    // Written out by hand because the map is stored as one flat array and not as an object keyed
    // by track. An empty map gives an empty array, which reads back as a set, empty map.
    if (s.volumeKeyframes) {
        // [track, [keyframes], track, [keyframes], ...]
        w.key("volumeKeyframes");
        w.beginArray();
        // The map iterates in key order, so equal documents list their tracks in the same order
        // however the entries were inserted.
        for (const auto& [track, keyframes] : *s.volumeKeyframes) {
            w.value(rawValue(track));
            write(w, keyframes);
        }
        w.endArray();
    }
    optional(w, "zoomPanDuration", s.zoomPanDuration);
    optional(w, "zoomParallaxAmount", s.zoomParallaxAmount);
    optional(w, "zoomRanges", s.zoomRanges);
    w.endObject();
}
} // namespace

// Turns a JsonEncodeError thrown anywhere in the nested writers into an error result. The text
// built so far is dropped with the local buffer, so a caller gets the whole document or none of
// it. Other exceptions pass through.
Expected<std::string, EditStateEncodeError> encodeEditState(const EditState& state)
{
    try {
        // A rough size keeps the buffer from being regrown many times over.
        std::size_t estimate = 1024 + 200 * state.regions.size();
        // Ten regions and 100 keystrokes give 1024 + 2000 + 33000 = 36024 bytes, and a subtitle of
        // eight words adds 300 + 1040. The sum only feeds reserve(): a poor guess costs memory or
        // a regrowth, never correctness.
        if (state.keystrokeEvents)
            estimate += 330 * state.keystrokeEvents->size();
        if (state.subtitles)
            for (const Subtitle& subtitle : *state.subtitles)
                estimate += 300 + 130 * (subtitle.words ? subtitle.words->size() : 0);
        std::string out;
        out.reserve(estimate);
        PrettyJsonWriter writer(out);
        write(writer, state);
        return out;
    } catch (const JsonEncodeError& error) {
        return Unexpected(EditStateEncodeError { error.what() });
    }
}

// ---- Reading --------------------------------------------------------------------

namespace {
using VolumeMap = std::map<TrackID, std::vector<VolumeKeyframe>>;

// The flat [track, [keyframes], track, [keyframes], ...] form; a later pair of
// the same track replaces an earlier one.
VolumeMap readVolumeKeyframes(const Json& json)
{
    // Checked before the size, because size() also answers for other kinds of value: a null has
    // size 0 and would otherwise pass as an empty map.
    if (!json.is_array())
        throw JsonDecodeError({}, "expected an array alternating tracks and keyframe lists");
    // An even count is what lets the loop read element i + 1 without a bounds check. With five
    // elements the last round would have i = 4 and reach for element 5.
    if (json.size() % 2 != 0)
        throw JsonDecodeError({}, "odd number of elements in a track/keyframes array");
    VolumeMap map;
    for (std::size_t i = 0; i < json.size(); i += 2) {
        TrackID track {};
        std::vector<VolumeKeyframe> keyframes;
        // Track and list are read in separate try blocks so that the error carries the index of
        // the element at fault: in the second pair a bad track is reported at [2] and a bad
        // keyframe list at [3].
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

// Fills the state by looking up known keys; a key not named here is ignored and so disappears when
// the document is next saved. The first failing read ends the whole load, so with several bad
// fields the order of these lines decides which one is reported.
void readEditState(const Json& json, EditState& s)
{
    const Json& object = JsonRead::object(json);
    JsonRead::optional(object, "title", s.title);
    JsonRead::required(object, "regions", s.regions);
    JsonRead::optional(object, "trackToggles", s.trackToggles);
    JsonRead::optional(object, "cameraPiPOverrides", s.cameraPiPOverrides);
    JsonRead::optional(object, "zoomRanges", s.zoomRanges);
    JsonRead::optional(object, "speedRanges", s.speedRanges);
    JsonRead::optional(object, "expandedLanes", s.expandedLanes);
    // Cleared by hand since this field bypasses JsonRead::optional(); a document without the key
    // must leave it unset.
    s.volumeKeyframes.reset();
    if (const Json* volume = JsonRead::member(object, "volumeKeyframes")) {
        try {
            s.volumeKeyframes = readVolumeKeyframes(*volume);
        } catch (const JsonDecodeError& error) {
            // Adds the field name to the error, which already carries the element index from
            // readVolumeKeyframes().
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
    // The legacy value is kept as read. Nothing here moves it into the zoom ranges; that takes a
    // separate call to migrateZoomPanDuration().
    JsonRead::optional(object, "zoomPanDuration", s.zoomPanDuration);
}
} // namespace

std::string EditStateDecodeError::debugDescription() const
{
    // Names the kind and puts the detail in brackets, so detail "x" gives invalidJson(x) or
    // invalidDocument(x).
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

// Works in two stages with an error kind for each. Text such as {"regions": [ fails to parse and
// gives invalidJson; {} parses but lacks the required regions and gives invalidDocument.
Expected<EditState, EditStateDecodeError> decodeEditState(std::string_view bytes)
{
    Json json;
    try {
        // Empty input ends in the handler below as well, since the parser throws on it rather than
        // returning a null value.
        json = Json::parse(bytes);
    } catch (const Json::exception& error) {
        return Unexpected(EditStateDecodeError { EditStateDecodeError::Kind::invalidJson, error.what() });
    }
    try {
        // Local to the block, so a document that fails halfway never reaches the caller as a
        // partly filled state. Only JsonDecodeError is translated here; any other exception leaves
        // the function.
        EditState state;
        readEditState(json, state);
        return state;
    } catch (const JsonDecodeError& error) {
        return Unexpected(EditStateDecodeError { EditStateDecodeError::Kind::invalidDocument, error.what() });
    }
}
