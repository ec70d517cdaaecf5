/*
 * Fits one frame's settings to another render size by copying the snapshot and overwriting what is
 * measured in pixels; everything else carries over.
 */
#include <cmath>

#include "Compositor/CompositorSnapshot.h"

CompositorSnapshot CompositorSnapshot::scaled(Size renderSize) const
{
    CompositorSnapshot copy = *this;
    // Written as a negation so that a NaN width also returns here, before the division.
    if (!(outputSize.width > 0) || renderSize == outputSize)
        return copy;

    // An output 1920 wide drawn at 960 gives 0.5, so a corner radius of 20 becomes 10.
    const double s = renderSize.width / outputSize.width;
    copy.screenSize = { screenSize.width * s, screenSize.height * s };
    copy.cameraSize = { cameraSize.width * s, cameraSize.height * s };
    copy.cameraStyling.cornerRadius = cameraStyling.cornerRadius * s;
    copy.screenRect = { { screenRect.origin.x * s, screenRect.origin.y * s },
        { std::abs(screenRect.size.width) * s, std::abs(screenRect.size.height) * s } };
    copy.screenCornerRadius = screenCornerRadius * s;
    copy.screenShadowRadius = screenShadowRadius * s;
    copy.outputSize = renderSize;
    copy.renderScale = s;
    copy.selectedAnnotationId.reset();
    copy.selectedZoomRangeId.reset();
    copy.zoomTargetLiveOverride.reset();
    return copy;
}
