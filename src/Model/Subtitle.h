// Subtitles as stored in "edits.json": text over a stretch of source time,
// usually with per-word timing from speech recognition. Unset style fields stay
// unset; defaults are filled in by the editing form (TimelineSubtitle).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Model/AnnotationColor.h"
#include "Model/RawValueEnum.h"
#include "Model/Uuid.h"

enum class SubtitlePosition { bottomCenter, topCenter, center };
template <> struct RawValues<SubtitlePosition> {
    static constexpr std::array<std::pair<SubtitlePosition, std::string_view>, 3> table { {
        { SubtitlePosition::bottomCenter, "bottomCenter" },
        { SubtitlePosition::topCenter, "topCenter" },
        { SubtitlePosition::center, "center" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(SubtitlePosition)

struct SubtitleWord {
    std::string text;
    double sourceStart = 0;
    double sourceEnd = 0;
    friend bool operator==(const SubtitleWord&, const SubtitleWord&) = default;
};

struct Subtitle {
    Uuid id;
    double sourceStart = 0;
    double sourceEnd = 0;
    std::string text;
    std::optional<double> fontSize;
    std::optional<std::string> fontFamily; // an AnnotationFont id or a font name
    std::optional<AnnotationColor> textColor;
    std::optional<AnnotationColor> backgroundColor;
    std::optional<SubtitlePosition> position;
    std::optional<double> verticalPosition; // 0 top, 0.5 middle, 1 bottom
    std::optional<std::vector<SubtitleWord>> words; // unset: no word timing
    std::optional<bool> highlightEnabled;
    std::optional<AnnotationColor> highlightColor;

    friend bool operator==(const Subtitle&, const Subtitle&) = default;
};

void to_json(Json& json, const SubtitleWord& word);
void from_json(const Json& json, SubtitleWord& word);
void to_json(Json& json, const Subtitle& subtitle);
void from_json(const Json& json, Subtitle& subtitle);
