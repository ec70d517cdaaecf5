// Small pure functions that place things on the composed frame: fitting a
// video into a view, hit-testing the preview, the edge clamp of zooms, cursor
// and click positions through crop and zoom, the camera bubble's layout and
// the centre of a person mask.
//
// Coordinate spaces:
// - cursor space: recorded cursor points, origin top-left, y down; its size is
//   the snapshot's cursorSpaceSize;
// - normalised: 0...1 across the recorded screen, origin top-left, y down
//   (crops, zoom centres and targets, camera keyframes);
// - frame: pixels of the composed frame, origin bottom-left, y up (the
//   snapshot's screenRect).
// None of these keeps state, allocates or fails; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Model/CameraPiPCorner.h"
#include "Model/EasingCurve.h"
#include "Model/Geometry.h"
#include "Model/StylingEnums.h"

// `contentSize` scaled to fit `bounds`, centred, relative to the bounds' own
// origin (which is not added). Zero rectangle for an empty content or bounds.
Rect aspectFitRect(Size contentSize, Rect bounds);

// A view point (y up) as a normalised content point (y down), or none when it
// falls outside the fitted content (its edges count as inside).
std::optional<Point> normalizedPoint(Point point, Size contentSize, Rect bounds);

// Limits an offset to ±limit. With a slack above 0 the offset may pass the
// limit by up to limit × min(slack, 1), approached linearly. A limit not above
// 0 gives 0.
double edgeClamp(double offset, double limit, std::optional<double> slack = std::nullopt);

// How a point of the recorded screen reaches the frame: through the crop into
// the screen rectangle, then scaled by the zoom about the clamped focus.
struct FrameMapping {
    Size cursorSpaceSize; // width and height above 0
    Rect screenRect; // frame pixels
    Rect cropRect { { 0, 0 }, { 1, 1 } };
    double zoomScale = 1.0;
    std::optional<Point> zoomCenter; // normalised
    bool zoomEnabled = false;
    std::optional<double> slack; // the snapshot's parallax amount when above 0
};

// A cursor-space point in frame coordinates. The zoom applies only when it is
// enabled, has a centre and a scale above 1.001.
Point framePoint(Point point, const FrameMapping& mapping);

struct ClickIndicatorGeometry {
    Point center; // frame coordinates
    double innerRadius = 0;
    double outerRadius = 0;
    double progress = 0;
    double size = 0;
};

// The click indicator of a click at `point` with progress p (1 at the click,
// falling to 0): it grows from baseSize to 1.5 × baseSize as p falls.
ClickIndicatorGeometry clickIndicatorGeometry(
    Point point, double progress, double baseSize, const FrameMapping& mapping);

struct CameraPiPLayout {
    Rect bubbleRect; // frame coordinates
    Rect innerRect; // the bubble inset by its padding
    double innerCornerRadius = 0;
};

// The camera bubble on a frame of `frameSize`: at the keyframed centre
// `position` (normalised, y down) kept `margin` pixels off every edge, or in
// `corner` when there is no keyframe. cameraAspect is camera height / width.
CameraPiPLayout cameraPiPLayout(std::optional<Point> position, CameraPiPCorner corner, CameraMaskShape maskShape,
    Size frameSize, double cameraAspect, double sizePercent, double margin, double paddingPercent, double cornerRadius);

// A mapped 4-bytes-per-pixel image (BGRA order), first row at the top. The
// caller keeps the memory mapped for the duration of the call.
struct PixelBufferView {
    const std::uint8_t* baseAddress = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
};

// The red-weighted centre of a person mask in normalised coordinates, reading
// one pixel in every step × step block; (0.5, 0.5) for an empty mask.
Point maskCentroid(const PixelBufferView& buffer, int step);
