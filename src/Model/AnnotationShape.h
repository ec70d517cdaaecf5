// What an annotation draws and where. Points and sizes are fractions of the
// picture area the annotation is drawn on. JSON: an object with exactly one of
// the keys "arrow", "rectangle", "text", e.g. {"arrow": {"from": [x, y], "to": [x, y]}}.
#pragma once

#include <variant>

#include "Model/Geometry.h"
#include "Model/JsonSupport.h"

struct AnnotationShape {
    struct Arrow {
        Point from;
        Point to;
        friend bool operator==(const Arrow&, const Arrow&) = default;
    };
    struct Rectangle {
        Point origin;
        Size size;
        friend bool operator==(const Rectangle&, const Rectangle&) = default;
    };
    // A text box.
    struct Text {
        Point origin;
        Size size;
        friend bool operator==(const Text&, const Text&) = default;
    };

    std::variant<Arrow, Rectangle, Text> value;

    static AnnotationShape arrow(Point from, Point to) { return { Arrow { from, to } }; }
    static AnnotationShape rectangle(Point origin, Size size) { return { Rectangle { origin, size } }; }
    static AnnotationShape text(Point origin, Size size) { return { Text { origin, size } }; }

    friend bool operator==(const AnnotationShape&, const AnnotationShape&) = default;
};

void to_json(Json& json, const AnnotationShape& shape);
// Fails with "Invalid number of keys found, expected one." unless exactly one
// case key is present; other keys are ignored.
void from_json(const Json& json, AnnotationShape& shape);
