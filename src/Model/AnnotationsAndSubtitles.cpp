/*
 * Converts annotations, their shapes, subtitles and subtitle words between structs and JSON
 * objects, and finds the display name of a font id. Writing starts from an empty object and adds
 * the fields in a fixed order; reading first takes the value as an object, then fills the struct
 * field by field. An annotation's shape is a nested object whose single key picks the variant
 * case, and the shape converters here handle it. Decoding failures travel as JsonDecodeError,
 * which gains the enclosing key at each level it leaves.
 */
#include "Model/Annotation.h"
#include "Model/AnnotationFont.h"
#include "Model/GeometryJson.h"
#include "Model/Subtitle.h"

namespace {
// Returns what `read` returns; a JsonDecodeError is replaced on its way out by the one
// `within(key)` makes. Nested calls therefore add keys from the inside outward: a bad start point
// of an arrow passes through "from" first, then "arrow". Other exception types pass through
// unchanged.
template <class F> auto withinKey(std::string_view key, F&& read)
{
    try {
        return read();
    } catch (const JsonDecodeError& error) {
        throw error.within(key);
    }
}

// Shared by Rectangle and Text, which both declare origin first and size second; the brace
// initialisation below depends on that order. Both keys are looked up before either is decoded, so
// a missing "size" is reported even when "origin" is malformed.
template <class Box> Box readBox(const Json& payload)
{
    const Json& object = JsonRead::object(payload);
    const Json* origin = JsonRead::member(object, "origin");
    if (!origin)
        throw JsonDecodeError("origin", "missing key");
    const Json* size = JsonRead::member(object, "size");
    if (!size)
        throw JsonDecodeError("size", "missing key");
    // Braced initialisers run left to right, so a bad origin is reported ahead of a bad size.
    return Box { withinKey("origin", [&] { return GeometryJson::readPoint(*origin); }),
        withinKey("size", [&] { return GeometryJson::readSize(*size); }) };
}
} // namespace

// The active variant case becomes the object's only key, which is what from_json needs to choose
// the case again. A rectangle at (0.1, 0.2) sized 0.5 by 0.3 becomes {"rectangle": {"origin":
// [0.1, 0.2], "size": [0.5, 0.3]}}.
void to_json(Json& json, const AnnotationShape& shape)
{
    json = Json::object();
    std::visit(
        [&json](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The test must be `if constexpr`: Arrow has no origin or size, so the other branch
            // would not compile for it.
            if constexpr (std::is_same_v<T, AnnotationShape::Arrow>) {
                json["arrow"]
                    = Json { { "from", GeometryJson::point(value.from) }, { "to", GeometryJson::point(value.to) } };
            } else {
                // Rectangles and text boxes have the same payload; the key alone tells them apart
                // when read back.
                const char* key = std::is_same_v<T, AnnotationShape::Rectangle> ? "rectangle" : "text";
                json[key] = Json { { "origin", GeometryJson::point(value.origin) },
                    { "size", GeometryJson::size(value.size) } };
            }
        },
        shape.value);
}

// Chooses the variant case from the key that is present, then decodes that key's payload. The
// shape is assigned only once the payload has been read in full, so a failure leaves its former
// value in place.
void from_json(const Json& json, AnnotationShape& shape)
{
    const Json& object = JsonRead::object(json);
    // Only the case names count; a null value still counts as a present key.
    const auto arrow = object.find("arrow");
    const auto rectangle = object.find("rectangle");
    const auto text = object.find("text");
    // Each comparison adds 0 or 1. An empty object gives 0 and one with both "arrow" and "text"
    // gives 2; both are refused.
    const int present = (arrow != object.end()) + (rectangle != object.end()) + (text != object.end());
    if (present != 1)
        throw JsonDecodeError({}, "Invalid number of keys found, expected one.");
    if (arrow != object.end()) {
        shape.value = withinKey("arrow", [&] {
            const Json& payload = JsonRead::object(*arrow);
            // Both ends are required, and both are looked up before either point is decoded.
            const Json* from = JsonRead::member(payload, "from");
            if (!from)
                throw JsonDecodeError("from", "missing key");
            const Json* to = JsonRead::member(payload, "to");
            if (!to)
                throw JsonDecodeError("to", "missing key");
            return AnnotationShape::Arrow { withinKey("from", [&] { return GeometryJson::readPoint(*from); }),
                withinKey("to", [&] { return GeometryJson::readPoint(*to); }) };
        });
    } else if (rectangle != object.end()) {
        shape.value = withinKey("rectangle", [&] { return readBox<AnnotationShape::Rectangle>(*rectangle); });
    } else {
        // The count was exactly one and the other two keys are absent, so `text` is a valid
        // iterator here.
        shape.value = withinKey("text", [&] { return readBox<AnnotationShape::Text>(*text); });
    }
}

// The id, shape and times are written for each annotation; the style fields go through
// JsonWrite::optional, which keeps unset ones distinct from set ones. The key names must match
// those in from_json below.
void to_json(Json& json, const Annotation& a)
{
    json = Json::object();
    json["id"] = a.id.toString();
    json["shape"] = JsonWrite::value(a.shape);
    json["sourceStart"] = JsonWrite::number(a.sourceStart);
    json["sourceEnd"] = JsonWrite::number(a.sourceEnd);
    JsonWrite::optional(json, "strokeWidth", a.strokeWidth);
    JsonWrite::optional(json, "color", a.color);
    JsonWrite::optional(json, "text", a.text);
    JsonWrite::optional(json, "fontSize", a.fontSize);
    JsonWrite::optional(json, "fontFamily", a.fontFamily);
    JsonWrite::optional(json, "backgroundColor", a.backgroundColor);
    JsonWrite::optional(json, "textAlignment", a.textAlignment);
    JsonWrite::optional(json, "verticalAlignment", a.verticalAlignment);
    JsonWrite::optional(json, "textCornerRadius", a.textCornerRadius);
    JsonWrite::optional(json, "blurFill", a.blurFill);
}

// Fills `a` in place in the order shown, so an exception leaves the fields read before it already
// changed; discard the target after a failure. The first four keys must be present, the style keys
// may be missing.
void from_json(const Json& json, Annotation& a)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", a.id);
    JsonRead::required(object, "shape", a.shape);
    JsonRead::required(object, "sourceStart", a.sourceStart);
    JsonRead::required(object, "sourceEnd", a.sourceEnd);
    JsonRead::optional(object, "strokeWidth", a.strokeWidth);
    JsonRead::optional(object, "color", a.color);
    JsonRead::optional(object, "text", a.text);
    JsonRead::optional(object, "fontSize", a.fontSize);
    JsonRead::optional(object, "fontFamily", a.fontFamily);
    JsonRead::optional(object, "backgroundColor", a.backgroundColor);
    JsonRead::optional(object, "textAlignment", a.textAlignment);
    JsonRead::optional(object, "verticalAlignment", a.verticalAlignment);
    JsonRead::optional(object, "textCornerRadius", a.textCornerRadius);
    JsonRead::optional(object, "blurFill", a.blurFill);
}

// Compares ids exactly, letter case included: "Menlo-Regular" gives "Menlo", while an id not in
// the list runs through the loop to the fallback. The returned view refers to constant text, so it
// stays valid after `id` is gone.
std::string_view AnnotationFont::displayName(const std::optional<std::string>& id)
{
    // The view borrows the characters of `id` without copying them and is used only during this
    // call.
    const std::string_view wanted = id ? std::string_view(*id) : std::string_view();
    for (const Option& option : options)
        if (option.id == wanted)
            return option.displayName;
    return "System";
}

void to_json(Json& json, const SubtitleWord& word)
{
    json = Json::object();
    json["text"] = word.text;
    json["sourceStart"] = JsonWrite::number(word.sourceStart);
    json["sourceEnd"] = JsonWrite::number(word.sourceEnd);
}

// All three keys are required; a word has no optional fields.
void from_json(const Json& json, SubtitleWord& word)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "text", word.text);
    JsonRead::required(object, "sourceStart", word.sourceStart);
    JsonRead::required(object, "sourceEnd", word.sourceEnd);
}

// Writes the id, times and text for each subtitle and leaves the styling, position and word fields
// to JsonWrite::optional. A new field needs a line here and one with the same key in from_json.
void to_json(Json& json, const Subtitle& s)
{
    json = Json::object();
    json["id"] = s.id.toString();
    json["sourceStart"] = JsonWrite::number(s.sourceStart);
    json["sourceEnd"] = JsonWrite::number(s.sourceEnd);
    json["text"] = s.text;
    JsonWrite::optional(json, "fontSize", s.fontSize);
    JsonWrite::optional(json, "fontFamily", s.fontFamily);
    JsonWrite::optional(json, "textColor", s.textColor);
    JsonWrite::optional(json, "backgroundColor", s.backgroundColor);
    JsonWrite::optional(json, "position", s.position);
    JsonWrite::optional(json, "verticalPosition", s.verticalPosition);
    JsonWrite::optional(json, "words", s.words);
    JsonWrite::optional(json, "highlightEnabled", s.highlightEnabled);
    JsonWrite::optional(json, "highlightColor", s.highlightColor);
}

// Works in place like the annotation reader: the four required fields come first, so a missing one
// is reported before any optional field is looked at.
void from_json(const Json& json, Subtitle& s)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "id", s.id);
    JsonRead::required(object, "sourceStart", s.sourceStart);
    JsonRead::required(object, "sourceEnd", s.sourceEnd);
    JsonRead::required(object, "text", s.text);
    JsonRead::optional(object, "fontSize", s.fontSize);
    JsonRead::optional(object, "fontFamily", s.fontFamily);
    JsonRead::optional(object, "textColor", s.textColor);
    JsonRead::optional(object, "backgroundColor", s.backgroundColor);
    JsonRead::optional(object, "position", s.position);
    JsonRead::optional(object, "verticalPosition", s.verticalPosition);
    JsonRead::optional(object, "words", s.words);
    JsonRead::optional(object, "highlightEnabled", s.highlightEnabled);
    JsonRead::optional(object, "highlightColor", s.highlightColor);
}
