// What a video composition does over one span of its time: which source
// tracks its compositor needs frames of. A custom compositor derives its own
// instruction from this to carry whatever else it needs per span, and reads it
// back from each request. Immutable once handed to a video composition.
#pragma once

#include <vector>

#include "Platform/Media/MediaTime.h"

class VideoCompositionInstruction {
public:
    VideoCompositionInstruction() = default;
    explicit VideoCompositionInstruction(MediaTimeRange range)
        : timeRange(range)
    {
    }
    virtual ~VideoCompositionInstruction() = default;

    // The span of composition time this instruction covers.
    MediaTimeRange timeRange;
    // The tracks whose frames each request carries, in this order; empty
    // means every video track of the composition.
    std::vector<int> requiredSourceTrackIDs;
    // A track whose frame is passed through without calling the compositor;
    // 0 (no track) always calls it.
    int passthroughTrackID = 0;
};
