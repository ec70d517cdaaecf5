// Peak levels of an audio stem, one per display bin, in time order.
#pragma once

#include <vector>

struct WaveformData {
    std::vector<float> samples;
    friend bool operator==(const WaveformData&, const WaveformData&) = default;
};
