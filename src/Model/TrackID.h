// The four media tracks of a session. Stored as "screen", "system_audio",
// "mic", "camera" (snake case, also in "edits.json").
#pragma once

#include <functional>

#include "Model/RawValueEnum.h"

enum class TrackID { screen, systemAudio, mic, camera };
template <> struct RawValues<TrackID> {
    static constexpr std::array<std::pair<TrackID, std::string_view>, 4> table { {
        { TrackID::screen, "screen" },
        { TrackID::systemAudio, "system_audio" },
        { TrackID::mic, "mic" },
        { TrackID::camera, "camera" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(TrackID)
