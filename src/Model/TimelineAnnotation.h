// The editing form of an annotation: timeline times and every style field
// filled. Made only by EditState::timelineAnnotations(from:); edits go to the
// stored Annotation with the same id.
#pragma once

#include "Model/Annotation.h"

struct TimelineAnnotation {
    Uuid id;
    AnnotationShape shape;
    double start = 0; // timeline seconds
    double end = 0;
    double strokeWidth = 10;
    AnnotationColor color { 1.0, 0.6, 0.0, 1.0 };
    std::optional<std::string> text;
    double fontSize = 48;
    std::string fontFamily;
    std::optional<AnnotationColor> backgroundColor;
    AnnotationTextAlignment textAlignment = AnnotationTextAlignment::center;
    AnnotationVerticalAlignment verticalAlignment = AnnotationVerticalAlignment::middle;
    double textCornerRadius = 0;
    bool blurFill = false;

    friend bool operator==(const TimelineAnnotation&, const TimelineAnnotation&) = default;
};
