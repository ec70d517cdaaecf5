// The camera bubble's centre between its keyframes: the one reading of them
// that the compositor draws with and the editor's preview hit-tests with.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "Model/EasedProgress.h"
#include "Model/Geometry.h"
#include "Model/TimelineCameraPiPEvent.h"

// The bubble's centre (normalised, top-left origin) at `t` from keyframes
// sorted by time on the list's axis: eased between the two around t with the
// earlier one's curve, held before the first and after the last; none
// without keyframes.
inline std::optional<Point> cameraPiPCenter(const std::vector<TimelineCameraPiPEvent>& keyframes, double t)
{
    if (keyframes.empty())
        return std::nullopt;
    const auto next = std::upper_bound(keyframes.begin(), keyframes.end(), t,
        [](double time, const TimelineCameraPiPEvent& k) { return time < k.time; });
    if (next == keyframes.begin())
        return Point { keyframes.front().x, keyframes.front().y };
    if (next == keyframes.end())
        return Point { keyframes.back().x, keyframes.back().y };
    const TimelineCameraPiPEvent& a = *(next - 1);
    const TimelineCameraPiPEvent& b = *next;
    const double e = easedProgress((t - a.time) / (b.time - a.time), a.outCurve);
    return Point { a.x + e * (b.x - a.x), a.y + e * (b.y - a.y) };
}
