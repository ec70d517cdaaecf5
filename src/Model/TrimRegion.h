// The stretch of timeline time that trim mode proposes to cut.
#pragma once

struct TrimRegion {
    double start = 0; // timeline seconds
    double end = 0;
    friend bool operator==(const TrimRegion&, const TrimRegion&) = default;
};
