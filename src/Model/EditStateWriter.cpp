// The fast writer of "edits.json": every object's keys written in ascending
// byte order by hand, producing exactly what dumping the to_json() tree with
// an indent of two produces (a test holds the two together).
#include "Model/EditStateCoding.h"
#include "Model/PrettyJsonWriter.h"

namespace {
using W = PrettyJsonWriter;

// These declarations let the template bodies below reach overloads defined after them. The
// functions sit in an unnamed namespace, which argument-dependent lookup on the global model types
// does not search, so a template sees only what was declared above its body. Writing a vector of
// Subtitle, for instance, needs the Subtitle declaration here because that definition follows the
// vector template.
template <class T>
void optional(W& w, std::string_view key, const std::optional<T>& value);
template <class T>
void write(W& w, const std::vector<T>& list);
void write(W& w, const SubtitleWord& word);
void write(W& w, const Subtitle& s);
void write(W& w, const KeystrokeEvent& e);
void write(W& w, const KeystrokeOverlayStyling& s);
void write(W& w, const ScreenStyling& s);
void write(W& w, const CameraStyling& s);

void write(W& w, double v) { w.value(v); }
// Kept apart from the double overload because a float would otherwise widen to double silently,
// and 0.1f would come out as 0.10000000149011612 instead of 0.1.
void write(W& w, float v) { w.value(v); }
void write(W& w, bool v) { w.value(v); }
void write(W& w, std::int64_t v) { w.value(v); }
void write(W& w, const std::string& v) { w.value(v); }
// The constraint keeps this template to enumerations, which are stored as whatever rawValue gives,
// so class types and plain numbers must match an overload of their own.
template <class E>
    requires std::is_enum_v<E>
void write(W& w, E v)
{
    w.value(rawValue(v));
}

// Writes the two-element array [x, y], the form GeometryJson uses. It is not a write() overload,
// so optional() and the vector template cannot reach it and callers name it explicitly.
void point(W& w, const Point& p)
{
    w.beginArray();
    w.value(p.x);
    w.value(p.y);
    w.endArray();
}

// The order is width, then height. Position alone tells the two apart in an array, so swapping
// these lines would change the meaning of stored documents.
void size(W& w, const Size& s)
{
    w.beginArray();
    w.value(s.width);
    w.value(s.height);
    w.endArray();
}

// Keys go out in byte order, not in the usual red, green, blue order. The calls here fix that
// order by themselves, since they are emitted as made.
void write(W& w, const CodableColor& c)
{
    w.beginObject();
    w.key("blue");
    w.value(c.blue);
    w.key("green");
    w.value(c.green);
    w.key("red");
    w.value(c.red);
    w.endObject();
}

void write(W& w, const AnnotationColor& c)
{
    w.beginObject();
    w.key("alpha");
    w.value(c.alpha);
    w.key("blue");
    w.value(c.blue);
    w.key("green");
    w.value(c.green);
    w.key("red");
    w.value(c.red);
    w.endObject();
}

// Unlike Point, which becomes an array, this type is stored as an object with "x" and "y" keys.
// The two forms are not interchangeable in the document.
void write(W& w, const CodablePoint& p)
{
    w.beginObject();
    w.key("x");
    w.value(p.x);
    w.key("y");
    w.value(p.y);
    w.endObject();
}

// Byte order puts both x keys before both y keys, so the coordinates do not appear as point pairs.
void write(W& w, const EasingCurve& c)
{
    w.beginObject();
    w.key("x1");
    w.value(c.x1);
    w.key("x2");
    w.value(c.x2);
    w.key("y1");
    w.value(c.y1);
    w.key("y2");
    w.value(c.y2);
    w.endObject();
}

// "sourceEnd" precedes "sourceStart" here and in the other ranges because 'E' sorts before 'S',
// although the start comes first in time.
void write(W& w, const TimeRegion& r)
{
    w.beginObject();
    w.key("id");
    w.value(r.id);
    w.key("sourceEnd");
    w.value(r.sourceEnd);
    w.key("sourceStart");
    w.value(r.sourceStart);
    w.endObject();
}

// Unset fades, pan duration and offset leave no key behind, so the optional() calls must stay
// interleaved with the required keys at their sorted places. Grouping them together would change
// the bytes.
void write(W& w, const ZoomRange& r)
{
    w.beginObject();
    w.key("enabled");
    w.value(r.enabled);
    optional(w, "fadeInCurve", r.fadeInCurve);
    optional(w, "fadeInDuration", r.fadeInDuration);
    optional(w, "fadeOutCurve", r.fadeOutCurve);
    optional(w, "fadeOutDuration", r.fadeOutDuration);
    w.key("id");
    w.value(r.id);
    optional(w, "panDuration", r.panDuration);
    w.key("scale");
    w.value(r.scale);
    w.key("sourceEnd");
    w.value(r.sourceEnd);
    w.key("sourceStart");
    w.value(r.sourceStart);
    // Done by hand instead of through optional(), which calls write() and would not find point().
    if (r.targetOffset) {
        w.key("targetOffset");
        point(w, *r.targetOffset);
    }
    w.endObject();
}

void write(W& w, const SpeedRange& r)
{
    w.beginObject();
    w.key("enabled");
    w.value(r.enabled);
    w.key("id");
    w.value(r.id);
    w.key("sourceEnd");
    w.value(r.sourceEnd);
    w.key("sourceStart");
    w.value(r.sourceStart);
    // "speed" comes after both source keys because 'o' sorts before 'p' in the second letter.
    w.key("speed");
    w.value(r.speed);
    w.endObject();
}

void write(W& w, const VolumeKeyframe& k)
{
    w.beginObject();
    w.key("id");
    w.value(k.id);
    optional(w, "outCurve", k.outCurve);
    w.key("t");
    w.value(k.t);
    w.key("volume");
    w.value(k.volume);
    w.endObject();
}

// The position is stored as separate "x" and "y" members beside the time, not as a point array.
void write(W& w, const CameraPiPEvent& e)
{
    w.beginObject();
    optional(w, "outCurve", e.outCurve);
    w.key("t");
    w.value(e.t);
    w.key("x");
    w.value(e.x);
    w.key("y");
    w.value(e.y);
    w.endObject();
}

void write(W& w, const TrackToggles& t)
{
    w.beginObject();
    // The key is written even when no track is muted; the value is then an empty array.
    w.key("mutedTrackIds");
    w.beginArray();
    for (TrackID id : t.mutedTrackIds)
        w.value(rawValue(id));
    w.endArray();
    w.endObject();
}

void write(W& w, const ExpandedLanes& l)
{
    w.beginObject();
    w.key("camera");
    w.value(l.camera);
    w.key("mic");
    w.value(l.mic);
    w.key("screen");
    w.value(l.screen);
    w.key("systemAudio");
    w.value(l.systemAudio);
    w.endObject();
}

// The shape becomes an object with a single key naming the kind, "arrow", "rectangle" or "text",
// whose value holds the geometry.
void write(W& w, const AnnotationShape& shape)
{
    w.beginObject();
    if (const auto* arrow = std::get_if<AnnotationShape::Arrow>(&shape.value)) {
        w.key("arrow");
        w.beginObject();
        w.key("from");
        point(w, arrow->from);
        w.key("to");
        point(w, arrow->to);
        w.endObject();
    } else {
        // With Arrow ruled out, the value must be a Rectangle or a Text: box is dereferenced
        // whenever rectangle is null. Any further alternative needs a branch of its own before
        // this one.
        const auto* rectangle = std::get_if<AnnotationShape::Rectangle>(&shape.value);
        const auto* box = std::get_if<AnnotationShape::Text>(&shape.value);
        const Point origin = rectangle ? rectangle->origin : box->origin;
        const Size extent = rectangle ? rectangle->size : box->size;
        w.key(rectangle ? "rectangle" : "text");
        w.beginObject();
        w.key("origin");
        point(w, origin);
        w.key("size");
        size(w, extent);
        w.endObject();
    }
    w.endObject();
}

// Where one key is a prefix of another the shorter sorts first, so "text" goes before
// "textAlignment" and "textCornerRadius".
void write(W& w, const Annotation& a)
{
    w.beginObject();
    optional(w, "backgroundColor", a.backgroundColor);
    optional(w, "blurFill", a.blurFill);
    optional(w, "color", a.color);
    optional(w, "fontFamily", a.fontFamily);
    optional(w, "fontSize", a.fontSize);
    w.key("id");
    w.value(a.id);
    w.key("shape");
    write(w, a.shape);
    w.key("sourceEnd");
    w.value(a.sourceEnd);
    w.key("sourceStart");
    w.value(a.sourceStart);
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
    w.key("sourceEnd");
    w.value(word.sourceEnd);
    w.key("sourceStart");
    w.value(word.sourceStart);
    w.key("text");
    w.value(word.text);
    w.endObject();
}

// Elements keep their order in the list, and each goes to the overload for its type. An empty list
// gives an empty array, which differs from an unset optional list, whose key is left out
// altogether.
template <class T>
void write(W& w, const std::vector<T>& list)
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
    w.key("id");
    w.value(s.id);
    optional(w, "position", s.position);
    w.key("sourceEnd");
    w.value(s.sourceEnd);
    w.key("sourceStart");
    w.value(s.sourceStart);
    w.key("text");
    w.value(s.text);
    optional(w, "textColor", s.textColor);
    optional(w, "verticalPosition", s.verticalPosition);
    // Three levels meet here: optional() tests for the list, the vector template opens the array,
    // and the SubtitleWord overload writes each entry.
    optional(w, "words", s.words);
    w.endObject();
}

void write(W& w, const KeystrokeEvent& e)
{
    w.beginObject();
    w.key("displayString");
    w.value(e.displayString);
    w.key("enabled");
    w.value(e.enabled);
    w.key("id");
    w.value(e.id);
    w.key("keyCode");
    // Widened to std::uint64_t, as JsonWrite::value does for a 16-bit field, so both writers hand
    // over the same kind of number.
    w.value(static_cast<std::uint64_t>(e.keyCode));
    w.key("keyType");
    w.value(e.keyType);
    optional(w, "modifiers", e.modifiers);
    w.key("sourceTime");
    w.value(e.sourceTime);
    w.key("velocity");
    w.value(e.velocity);
    w.endObject();
}

void write(W& w, const KeystrokeOverlayStyling& s)
{
    w.beginObject();
    w.key("backgroundColor");
    write(w, s.backgroundColor);
    w.key("cornerRadius");
    w.value(s.cornerRadius);
    w.key("fontSize");
    w.value(s.fontSize);
    w.key("horizontalAlignment");
    write(w, s.horizontalAlignment);
    w.key("layoutDirection");
    write(w, s.layoutDirection);
    w.key("textColor");
    write(w, s.textColor);
    w.key("verticalAlignment");
    write(w, s.verticalAlignment);
    w.endObject();
}

void write(W& w, const ScreenStyling& s)
{
    w.beginObject();
    w.key("cornerRadius");
    w.value(s.cornerRadius);
    w.key("cropRect");
    // A rectangle is an array of two arrays: origin (0.1, 0.2) with size (0.5, 0.6) gives [[0.1,
    // 0.2], [0.5, 0.6]], the form described for GeometryJson.
    w.beginArray();
    point(w, s.cropRect.origin);
    size(w, s.cropRect.size);
    w.endArray();
    optional(w, "fillImagePath", s.fillImagePath);
    w.key("fillType");
    write(w, s.fillType);
    w.key("gradientAngle");
    w.value(s.gradientAngle);
    w.key("gradientEnd");
    write(w, s.gradientEnd);
    w.key("gradientStart");
    write(w, s.gradientStart);
    w.key("imageBlurRadius");
    w.value(s.imageBlurRadius);
    w.key("paddingPercent");
    w.value(s.paddingPercent);
    w.key("shadowOpacity");
    w.value(s.shadowOpacity);
    w.key("shadowRadius");
    w.value(s.shadowRadius);
    w.key("solidColor");
    write(w, s.solidColor);
    w.endObject();
}

void write(W& w, const CameraStyling& s)
{
    w.beginObject();
    optional(w, "autoFrameFace", s.autoFrameFace);
    w.key("backgroundBlurAmount");
    w.value(s.backgroundBlurAmount);
    w.key("backgroundMode");
    write(w, s.backgroundMode);
    w.key("cornerRadius");
    w.value(s.cornerRadius);
    w.key("fillType");
    write(w, s.fillType);
    w.key("gradientAngle");
    w.value(s.gradientAngle);
    w.key("gradientEnd");
    write(w, s.gradientEnd);
    w.key("gradientStart");
    write(w, s.gradientStart);
    w.key("maskShape");
    write(w, s.maskShape);
    w.key("paddingPercent");
    w.value(s.paddingPercent);
    w.key("shadowOpacity");
    w.value(s.shadowOpacity);
    w.key("shadowRadius");
    w.value(s.shadowRadius);
    w.key("sizePercent");
    w.value(s.sizePercent);
    w.key("solidColor");
    write(w, s.solidColor);
    w.endObject();
}

// Key and value are written together or not at all. The test is on presence, not on the value: a
// set false, zero or empty string is still written, so preservePitch set to false stays distinct
// from preservePitch unset.
template <class T>
void optional(W& w, std::string_view key, const std::optional<T>& value)
{
    if (value) {
        w.key(key);
        write(w, *value);
    }
}

// "regions" is the one key written unconditionally; an otherwise unset state still yields an
// object with that array. A new field must go in at its sorted place: "zoomPanDuration" precedes
// "zoomParallaxAmount" because 'n' sorts before 'r'. The to_json() tree needs the same field, or
// the two outputs part.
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
    w.key("regions");
    write(w, s.regions);
    optional(w, "screenStyling", s.screenStyling);
    optional(w, "soundPackId", s.soundPackId);
    optional(w, "speedRanges", s.speedRanges);
    optional(w, "subtitles", s.subtitles);
    optional(w, "title", s.title);
    optional(w, "trackToggles", s.trackToggles);
    if (s.volumeKeyframes) {
        // [track, [keyframes], track, [keyframes], ...]
        w.key("volumeKeyframes");
        w.beginArray();
        // Each track adds two elements, its raw value and then its keyframe list, so two tracks
        // make an array of four. A track without keyframes still contributes an empty list, which
        // keeps the pairs aligned.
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

// A JsonEncodeError thrown at any depth unwinds to the handler here, and the partly filled buffer
// is dropped with it. The caller gets either the whole document or an error, while other
// exceptions pass through.
Expected<std::string, EditStateEncodeError> encodeEditState(const EditState& state)
{
    try {
        // A rough size keeps the buffer from being regrown many times over.
        std::size_t estimate = 1024 + 200 * state.regions.size();
        if (state.keystrokeEvents)
            estimate += 330 * state.keystrokeEvents->size();
        if (state.subtitles)
            for (const Subtitle& subtitle : *state.subtitles)
                estimate += 300 + 130 * (subtitle.words ? subtitle.words->size() : 0);
        std::string out;
        // The estimate affects only allocation, never the output. Two regions, ten keystroke
        // events and one subtitle of ten words give 1024 + 400 + 3300 + 1600 = 6324 bytes; a
        // longer document simply makes the string grow.
        out.reserve(estimate);
        PrettyJsonWriter writer(out);
        write(writer, state);
        return out;
    } catch (const JsonEncodeError& error) {
        return Unexpected(EditStateEncodeError {error.what()});
    }
}
