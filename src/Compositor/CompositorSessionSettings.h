// The last step of building a composition: a session becomes the render
// settings of that composition's compositor. Event lists are converted to the
// composition's played time axis (timeline time, then the enabled speed
// ranges), the styled canvas is laid out (crop, padding, output size, where
// the screen sits) and the background is chosen, blurring an image background
// into the session folder when the styling asks for it. All of it lands in the
// config in one critical section, so the compositor sees one build or the
// other, never a mix. Never fails: every value has a fallback.
//
// Called on the build's thread (not the main thread): the blur may take a while.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Model/Geometry.h"
#include "Model/ScreenBackground.h"
#include "Model/ScreenStyling.h"
#include "Model/SessionInfo.h"
#include "Model/TimelineSpeedRange.h"

namespace CompositorSessionSettings {

// What the build found besides the session.
struct BuildInputs {
    bool applyZoom = true;
    bool applyClickIndicators = true;
    Size screenNaturalSize; // pixels of the screen stem's video; 0 x 0 without one
    Size cameraNaturalSize; // pixels of the camera track; 0 x 0 when none was added
    // The enabled speed ranges (timeline seconds); empty for none.
    std::vector<TimelineSpeedRange> speedRanges;
    // The session's recorded pointer events already mapped through its
    // regions (EditState::sharedTimelineCursorEvents), with their drawn lists;
    // none: apply maps them.
    std::optional<CursorEventLists> timelineCursorEvents;
};

// The styled canvas, in whole output pixels (the crop is normalised).
struct CanvasGeometry {
    Rect cropRect;
    Size contentSize;
    double padding = 0; // on all four sides, from the content width
    Size outputSize;
    Rect screenRect;
    friend bool operator==(const CanvasGeometry&, const CanvasGeometry&) = default;
};

// Origin within [0, 0.95], size at least 0.05 and inside the unit square.
Rect clampedCropRect(const Rect& crop);
CanvasGeometry canvasGeometry(const ScreenStyling& styling, Size screenNaturalSize);
// The canvas fill; a blurred image background is made (or reused) in
// `sessionFolder`, falling back to the unblurred image.
ScreenBackground canvasBackground(const ScreenStyling& styling, const std::filesystem::path& sessionFolder);

// The click-indicator style a stored code stands for: a code beyond 32 bits
// cannot be a style this program knows and reads as the default (0) rather
// than wrapping into some other style.
std::int32_t clickIndicatorStyleCode(const std::optional<std::int64_t>& stored);

// Writes the session into `config` and returns the output size, which the
// build uses as its render size when the styling is styled. Every look the
// session stores is written, the click-indicator style and the keystroke
// overlay's styling included, so that any build shows the session as stored.
// Fields that belong to the player, the editor or the exporter (camera mute,
// cursor settings, click-indicator size, zoom scale, selections, the frame
// counter and the write-back) keep their values.
Size apply(ZoomClickCompositorConfig& config, const SessionInfo& session, const BuildInputs& inputs);

} // namespace CompositorSessionSettings
