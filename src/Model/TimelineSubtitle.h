// The editing form of a subtitle: timeline times and every style field filled.
// Made only by EditState::timelineSubtitles(from:); edits go to the stored
// Subtitle with the same id.
#pragma once

#include "Model/Subtitle.h"

struct TimelineSubtitleWord {
    std::string text;
    double start = 0; // timeline seconds
    double end = 0;
    friend bool operator==(const TimelineSubtitleWord&, const TimelineSubtitleWord&) = default;
};

struct TimelineSubtitle {
    Uuid id;
    double start = 0; // timeline seconds
    double end = 0;
    std::string text;
    double fontSize = 72;
    std::string fontFamily;
    AnnotationColor textColor { 1, 1, 1, 1 };
    AnnotationColor backgroundColor { 0, 0, 0, 0.6 };
    SubtitlePosition position = SubtitlePosition::bottomCenter;
    double verticalPosition = 1.0;
    std::optional<std::vector<TimelineSubtitleWord>> words;
    bool highlightEnabled = false;
    AnnotationColor highlightColor { 1, 1, 1, 1 };

    friend bool operator==(const TimelineSubtitle&, const TimelineSubtitle&) = default;
};
