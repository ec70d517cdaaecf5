// What several model tests build their documents from.
#pragma once

#include <initializer_list>
#include <utility>

#include "Model/EditState.h"

// An edit state that keeps the given (source start, source end) regions.
inline EditState withRegions(std::initializer_list<std::pair<double, double>> regions)
{
    EditState state;
    for (const auto& [start, end] : regions)
        state.regions.push_back(TimeRegion { Uuid::random(), start, end });
    return state;
}
