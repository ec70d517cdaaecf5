// Which tracks are muted, in the order the editor muted them.
#pragma once

#include <vector>

#include "Model/TrackID.h"

struct TrackToggles {
    std::vector<TrackID> mutedTrackIds;
    friend bool operator==(const TrackToggles&, const TrackToggles&) = default;
};

void to_json(Json& json, const TrackToggles& toggles);
void from_json(const Json& json, TrackToggles& toggles);
