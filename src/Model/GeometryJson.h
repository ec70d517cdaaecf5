// The array forms of geometry in stored documents: a point is [x, y], a size
// [width, height], a rectangle [[x, y], [width, height]].
#pragma once

#include "Model/Geometry.h"
#include "Model/JsonSupport.h"

namespace GeometryJson {
Json point(const Point& point);
Json size(const Size& size);
Json rect(const Rect& rect);
// Each throws JsonDecodeError unless the value is exactly the array form.
Point readPoint(const Json& json);
Size readSize(const Json& json);
Rect readRect(const Json& json);
} // namespace GeometryJson
