// Whether the numbers handed to an operation of the player are finite. Every
// numeric operation refuses a NaN or an infinity before it changes anything:
// "edits.json" cannot hold one, so a document that took one could not be
// saved again until it was undone.
#pragma once

#include <cmath>
#include <optional>
#include <variant>

#include "Model/AnnotationShape.h"
#include "Model/EasingCurve.h"
#include "Model/Geometry.h"

namespace FiniteArguments {

inline bool finite(double value)
{
    return std::isfinite(value);
}
inline bool finite(const Point& point)
{
    return finite(point.x) && finite(point.y);
}
inline bool finite(const Size& size)
{
    return finite(size.width) && finite(size.height);
}
inline bool finite(const EasingCurve& curve)
{
    return finite(curve.x1) && finite(curve.y1) && finite(curve.x2) && finite(curve.y2);
}
inline bool finite(const AnnotationShape& shape)
{
    return std::visit(
        [](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, AnnotationShape::Arrow>)
                return finite(value.from) && finite(value.to);
            else
                return finite(value.origin) && finite(value.size);
        },
        shape.value);
}
// An absent value is not a number: it passes.
template <class T> bool finite(const std::optional<T>& value)
{
    return !value || finite(*value);
}

template <class... Values> bool allFinite(const Values&... values)
{
    return (finite(values) && ...);
}

} // namespace FiniteArguments
