// Arrows, rectangles and text boxes drawn over the screen for a stretch of
// source time: the stored form of "edits.json". Unset style fields stay unset;
// defaults are filled in by the editing form (TimelineAnnotation).
#pragma once

#include <optional>
#include <string>

#include "Model/AnnotationColor.h"
#include "Model/AnnotationShape.h"
#include "Model/RawValueEnum.h"
#include "Model/Uuid.h"

// The drawing tool of the inspector's draw page (never stored).
enum class AnnotationTool { arrow, rectangle, text };

enum class AnnotationTextAlignment { left, center, right, justified };
template <> struct RawValues<AnnotationTextAlignment> {
    static constexpr std::array<std::pair<AnnotationTextAlignment, std::string_view>, 4> table { {
        { AnnotationTextAlignment::left, "left" },
        { AnnotationTextAlignment::center, "center" },
        { AnnotationTextAlignment::right, "right" },
        { AnnotationTextAlignment::justified, "justified" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(AnnotationTextAlignment)

enum class AnnotationVerticalAlignment { top, middle, bottom };
template <> struct RawValues<AnnotationVerticalAlignment> {
    static constexpr std::array<std::pair<AnnotationVerticalAlignment, std::string_view>, 3> table { {
        { AnnotationVerticalAlignment::top, "top" },
        { AnnotationVerticalAlignment::middle, "middle" },
        { AnnotationVerticalAlignment::bottom, "bottom" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(AnnotationVerticalAlignment)

struct Annotation {
    Uuid id;
    AnnotationShape shape;
    double sourceStart = 0;
    double sourceEnd = 0;
    std::optional<double> strokeWidth;
    std::optional<AnnotationColor> color;
    std::optional<std::string> text;
    std::optional<double> fontSize;
    std::optional<std::string> fontFamily; // an AnnotationFont id or a font name
    std::optional<AnnotationColor> backgroundColor;
    std::optional<AnnotationTextAlignment> textAlignment;
    std::optional<AnnotationVerticalAlignment> verticalAlignment;
    std::optional<double> textCornerRadius;
    std::optional<bool> blurFill;

    friend bool operator==(const Annotation&, const Annotation&) = default;
};

void to_json(Json& json, const Annotation& annotation);
void from_json(const Json& json, Annotation& annotation);
