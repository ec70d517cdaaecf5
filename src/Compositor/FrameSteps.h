// The steps of a composed frame that only work something out: from the
// frame's snapshot and time, and from what earlier steps gave, to a value the
// compositor packs into the shader's record. Which cursor the frame has and
// where it is drawn, how far the zoom has come, the click indicator, the
// camera bubble and the face it follows, the annotation records and the
// zoom-target marker.
//
// Each step's inputs are its arguments, so a step cannot run before the steps
// it needs. None keeps state: where something carries on from frame to frame
// (the zoom spring, the followed face) the compositor keeps that state and
// hands it in. Coordinates as in FrameGeometry. Any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Compositor/CompositorSnapshot.h"
#include "Compositor/CursorImageCache.h"
#include "Compositor/FrameGeometry.h"
#include "Compositor/ZoomFocus.h"
#include "Model/Geometry.h"
#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCursorEvent.h"
#include "Shaders/ShaderTypes.h"

// The render size of a frame.
struct FrameSize {
    double width = 0;
    double height = 0;
    // Sizes given in pixels of the composition's own frame are multiplied by
    // this to keep their share of the frame at any render size.
    double renderScale = 1.0;
};

// The recorded cursor at t: its position in cursor space and its type.
struct FrameCursor {
    Point position;
    std::string type;
};

// The cursor at t when the frame draws a cursor or zooms (a zoom may follow
// it); none without move events.
std::optional<FrameCursor> frameCursor(double t, const CompositorSnapshot& snapshot);

// The zoom of a frame and how recorded points reach the frame through it.
struct FrameZoom {
    ZoomFocus::Frame focus; // active, S, the spring centre and the focus
    double scale = 1.0; // k; 1 without an active zoom
    double progress = 0; // how far k has come from 1 to S, 0...1
    FrameMapping mapping; // for the cursor and the click indicator
};

// The zoom of the frame whose zoom focus gave `focus`. The spring lives in
// the compositor's ZoomFocus: `focus` is its update() for this frame's time
// and cursor, called once per frame in time order.
FrameZoom frameZoom(const ZoomFocus::Frame& focus, const CompositorSnapshot& snapshot);

// Base size of the click indicator, in pixels of a 1920-pixel-wide frame.
inline constexpr double clickIndicatorSize = 20.0;

// The most recent enabled click in the 0.3 s up to t.
std::optional<TimelineCursorEvent> recentClick(double t, const CompositorSnapshot& snapshot);

// The click indicator at t, drawn for 0.3 s after a click; none when click
// indicators are off, there is no recent click or no cursor space. Its base
// size follows the frame's width alone: 20 pixels at 1920 wide, at every
// render size (the render scale is already in the width, so it is not
// applied again).
std::optional<ClickIndicatorGeometry> clickIndicator(
    double t, const CompositorSnapshot& snapshot, double frameWidth, const FrameMapping& mapping);

// Whether the frame draws `cursor`: the cursor is shown, was recorded and
// has a cursor space to be placed in.
bool drawsCursor(const CompositorSnapshot& snapshot, const std::optional<FrameCursor>& cursor);

// Where and how large the cursor image is drawn.
struct CursorPlacement {
    Point position; // the hot spot, frame coordinates
    Size size; // pixels
    Point hotSpot; // pixels from the image's top-left corner
};

// The cursor of the frame, drawn with `image` (the cursor cache's image of
// its type, looked up where drawsCursor() holds); none when the frame draws
// no cursor or there is no image. It is squeezed by a click and grows by
// half the zoom.
std::optional<CursorPlacement> cursorPlacement(double t, const CompositorSnapshot& snapshot,
    const std::optional<FrameCursor>& cursor, const FrameZoom& zoom,
    const std::optional<CursorImageCache::CachedCursor>& image);

// The camera bubble's keyframed centre at t (normalised, top-left origin),
// eased between keyframes; none without keyframes.
std::optional<Point> cameraPosition(double t, const CompositorSnapshot& snapshot);

// Whether the camera is part of the frame (there is one and it is not
// muted): only then are its frames fetched and its bubble laid out.
bool cameraShown(const CompositorSnapshot& snapshot);
// Whether the camera's background treatment (blur or transparency) applies.
bool cameraBackgroundActive(const CompositorSnapshot& snapshot);

// The camera bubble at t, kept 20 pixels of the composition's frame off the
// edges; none when the camera is not shown.
std::optional<CameraPiPLayout> cameraBubble(double t, const CompositorSnapshot& snapshot, const FrameSize& size);

// The person's centre the camera's background treatment follows, moved 15 %
// of the way from `previous` (the last frame's result, which the compositor
// keeps) to the centre of `mask`; the middle when there is no mask, the
// background treatment is off or faces are not followed.
Point followedFace(Point previous, const CompositorSnapshot& snapshot, const std::optional<PixelBufferView>& mask);

// The annotations visible at t: arrows, rectangles and text boxes as the
// shader's records (at most Shaders::kMaxAnnotations, in the snapshot's
// order), and every visible text box, whatever that limit, for the text
// overlay. Both in the crop's coordinates, with their fade.
struct FrameAnnotations {
    std::vector<Shaders::AnnotationData> records;
    std::vector<std::pair<TimelineAnnotation, float>> textBoxes; // with their opacity
};
FrameAnnotations frameAnnotations(double t, const CompositorSnapshot& snapshot, double renderScale);

// The selected zoom range's target (normalised), or its live drag position,
// while t lies in the range; the editor's preview only (`editOverlays`).
std::optional<Point> zoomTargetMarker(double t, const CompositorSnapshot& snapshot, bool editOverlays);
