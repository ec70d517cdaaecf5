// The median of a list of measurements, as the clock follower and the
// clock-reach watch fit a source's rate through them: robust to the few reads
// that came late or early.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The middle value of `values` (the mean of the two middle ones for an even
// count); reorders `values`. `values` must not be empty.
inline double median(std::vector<double>& values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}
