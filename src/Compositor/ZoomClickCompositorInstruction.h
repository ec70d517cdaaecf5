// The one instruction of a session's video composition: which composition
// tracks hold the screen, the camera and the person mask, and whether edit
// overlays (the zoom-target marker) are drawn. The compositor reads it back
// from each request; the composition builder and the exporter make it.
#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Media/VideoCompositionInstruction.h"

class ZoomClickCompositorInstruction final : public VideoCompositionInstruction {
public:
    // Requires the screen track, then the camera and the mask when present.
    ZoomClickCompositorInstruction(MediaTimeRange range, int32_t screenTrack, std::optional<int32_t> cameraTrack,
        std::optional<int32_t> maskTrack, bool renderOverlays)
        : VideoCompositionInstruction(range)
        , screenTrackID(screenTrack)
        , cameraTrackID(cameraTrack)
        , maskTrackID(maskTrack)
        , renderEditOverlays(renderOverlays)
    {
        requiredSourceTrackIDs.push_back(screenTrackID);
        if (cameraTrackID)
            requiredSourceTrackIDs.push_back(*cameraTrackID);
        if (maskTrackID)
            requiredSourceTrackIDs.push_back(*maskTrackID);
    }

    const int32_t screenTrackID;
    const std::optional<int32_t> cameraTrackID;
    const std::optional<int32_t> maskTrackID;
    const bool renderEditOverlays;
};
