// The compositor's copy of every render setting for one frame. It is taken
// under the settings' lock at the start of a frame and is then read without
// any lock for the rest of that frame; its lists are shared, immutable copies
// of the ones the settings held at that moment.
#pragma once

#include <cstdint>
#include <optional>

#include "Model/CameraPiPCorner.h"
#include "Model/CameraStyling.h"
#include "Model/Geometry.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenBackground.h"
#include "Model/SharedList.h"
#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineKeystrokeEvent.h"
#include "Model/TimelineSubtitle.h"
#include "Model/TimelineZoomRange.h"
#include "Model/Uuid.h"

struct CompositorSnapshot {
    SharedList<TimelineCursorEvent> cursorEvents;
    SharedList<TimelineCursorEvent> moveEvents; // time order, cursor-type flicker removed
    SharedList<TimelineCursorEvent> clickEvents; // enabled clicks, time order
    Size screenSize;
    // The space of the cursor coordinates; the screen size when none was set.
    Size cursorSpaceSize;
    bool applyZoom = true;
    bool applyClickIndicators = true;
    double clickIndicatorScale = 3.0;
    std::int32_t clickIndicatorStyle = 0;
    bool hasCamera = false;
    Size cameraSize;
    bool isCameraMuted = false;
    CameraPiPCorner cameraPiPCorner = CameraPiPCorner::bottomRight;
    CameraStyling cameraStyling;
    SharedList<TimelineCameraPiPEvent> sortedCameraPiPEvents;
    SharedList<TimelineZoomRange> zoomRanges;
    Rect screenRect; // frame pixels, origin bottom-left
    double screenCornerRadius = 0;
    double screenShadowRadius = 0;
    double screenShadowOpacity = 0.5;
    ScreenBackground background;
    Size outputSize;
    SharedList<TimelineAnnotation> sortedAnnotations;
    std::optional<Uuid> selectedAnnotationId;
    SharedList<TimelineSubtitle> sortedSubtitles;
    SharedList<TimelineKeystrokeEvent> sortedKeystrokeEvents;
    bool keystrokeOverlayEnabled = false;
    Point keystrokeOverlayPosition { 0.1, 0.9 };
    double keystrokeOverlayScale = 5.0;
    KeystrokeOverlayStyling keystrokeOverlayStyling;
    bool showCursor = true;
    double cursorScale = 2.0;
    double maxZoomScale = 1.5;
    // 1.0 in a snapshot of the settings; the factor applied by scaled().
    double renderScale = 1.0;
    Rect cropRect { { 0, 0 }, { 1, 1 } };
    bool snapZoomCenter = false;
    std::optional<Uuid> selectedZoomRangeId;
    std::optional<Point> zoomTargetLiveOverride;
    double parallaxAmount = 0;

    // The same frame for a render target of another size (an export at a
    // smaller resolution, a preview drawable): every pixel quantity is scaled by
    // renderWidth / outputSize.width (the height ratio is ignored), and the
    // editor-only selection and live drag target are dropped. Unchanged when
    // the size matches or no output size is known. Pure; any thread.
    CompositorSnapshot scaled(Size renderSize) const;
};
