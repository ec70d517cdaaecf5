/*
 * Converts colours, points, sizes and rectangles to and from JSON. Colours and CodablePoint are
 * objects with named number fields, while the GeometryJson functions use bare arrays, in which
 * position alone gives a number its meaning. Points and sizes share one pair writer and one pair
 * reader, and rectangles are built from those two. Errors inside arrays are tagged with the index
 * of the failing element.
 */
#include "Model/AnnotationColor.h"
#include "Model/CodableColor.h"
#include "Model/CodablePoint.h"
#include "Model/GeometryJson.h"

void to_json(Json& json, const CodableColor& color)
{
    json = Json::object();
    json["red"] = JsonWrite::number(color.red);
    json["green"] = JsonWrite::number(color.green);
    json["blue"] = JsonWrite::number(color.blue);
}

void from_json(const Json& json, CodableColor& color)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "red", color.red);
    JsonRead::required(object, "green", color.green);
    JsonRead::required(object, "blue", color.blue);
}

void to_json(Json& json, const AnnotationColor& color)
{
    json = Json::object();
    json["red"] = JsonWrite::number(color.red);
    json["green"] = JsonWrite::number(color.green);
    json["blue"] = JsonWrite::number(color.blue);
    json["alpha"] = JsonWrite::number(color.alpha);
}

// Unlike CodableColor, alpha is required too, so an object with only red, green and blue is
// refused.
void from_json(const Json& json, AnnotationColor& color)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "red", color.red);
    JsonRead::required(object, "green", color.green);
    JsonRead::required(object, "blue", color.blue);
    JsonRead::required(object, "alpha", color.alpha);
}

// Writes an object, unlike GeometryJson::point, which writes [x, y]; the two forms are not
// interchangeable when read.
void to_json(Json& json, const CodablePoint& point)
{
    json = Json::object();
    json["x"] = JsonWrite::number(point.x);
    json["y"] = JsonWrite::number(point.y);
}

void from_json(const Json& json, CodablePoint& point)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "x", point.x);
    JsonRead::required(object, "y", point.y);
}

namespace GeometryJson {
namespace {
Json pair(double a, double b)
{
    return Json::array({ JsonWrite::number(a), JsonWrite::number(b) });
}

// Accepts an array of exactly two elements; longer ones are refused rather than cut short. The
// first element is read first, so its error wins when both are bad.
std::pair<double, double> readPair(const Json& json)
{
    if (!json.is_array() || json.size() != 2)
        throw JsonDecodeError({}, "expected an array of two numbers");
    std::pair<double, double> result;
    try {
        JsonRead::read(json[0], result.first);
    } catch (const JsonDecodeError& error) {
        throw error.within("[0]");
    }
    try {
        JsonRead::read(json[1], result.second);
    } catch (const JsonDecodeError& error) {
        throw error.within("[1]");
    }
    return result;
}
} // namespace

Json point(const Point& point)
{
    return pair(point.x, point.y);
}
Json size(const Size& size)
{
    return pair(size.width, size.height);
}
// Nests two pairs: origin (1, 2) with size (30, 40) becomes [[1, 2], [30, 40]].
Json rect(const Rect& rect)
{
    return Json::array({ point(rect.origin), size(rect.size) });
}

Point readPoint(const Json& json)
{
    const auto [x, y] = readPair(json);
    return { x, y };
}

Size readSize(const Json& json)
{
    const auto [width, height] = readPair(json);
    return { width, height };
}

// Checks the outer array here and leaves each inner one to readPair. Index tags build up from the
// inside: a bad height is tagged "[1]" by readPair and then "[1]" again here, a bad width "[0]"
// and then "[1]".
Rect readRect(const Json& json)
{
    if (!json.is_array() || json.size() != 2)
        throw JsonDecodeError({}, "expected [[x, y], [width, height]]");
    Rect rect;
    try {
        rect.origin = readPoint(json[0]);
    } catch (const JsonDecodeError& error) {
        throw error.within("[0]");
    }
    try {
        rect.size = readSize(json[1]);
    } catch (const JsonDecodeError& error) {
        throw error.within("[1]");
    }
    return rect;
}
} // namespace GeometryJson
