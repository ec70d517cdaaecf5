// The corner of the canvas that holds the camera bubble. Stored in snake case
// ("top_left") wherever it is stored, "edits.json" and "session.json" alike.
#pragma once

#include "Model/RawValueEnum.h"

enum class CameraPiPCorner { topLeft, topRight, bottomLeft, bottomRight };
template <> struct RawValues<CameraPiPCorner> {
    static constexpr std::array<std::pair<CameraPiPCorner, std::string_view>, 4> table { {
        { CameraPiPCorner::topLeft, "top_left" },
        { CameraPiPCorner::topRight, "top_right" },
        { CameraPiPCorner::bottomLeft, "bottom_left" },
        { CameraPiPCorner::bottomRight, "bottom_right" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(CameraPiPCorner)
