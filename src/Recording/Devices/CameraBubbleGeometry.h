// Where the camera bubble sits, in the window system's global screen space
// (origin at the bottom-left corner of the first screen, y up), and how its
// place maps to the normalised bubble position (0...1 from the screen's left
// and top edges, naming the bubble's centre). Plain functions so the worked
// examples can be checked without a display; the panel flips to Qt's y-down
// space only where it touches the widget.
#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>

namespace CameraBubbleGeometry {

constexpr double kWidth = 200;
constexpr double kSetupHeight = 112; // camera only
constexpr double kRecordingHeight = 136; // camera plus the 24 pt strip
constexpr double kStripHeight = 24;
constexpr double kMinimumNormalized = 0.02;
constexpr double kMaximumNormalized = 0.98;

// The origin (bottom-left corner) of a set-up bubble centred on `position`.
QPointF setupBubbleOrigin(QPointF position, const QRectF& screenFrame);
// The origin of a new recording bubble centred on `position`.
QPointF recordingBubbleOrigin(QPointF position, const QRectF& screenFrame);
// The controls-only panel: bottom-right corner with a 20 pt margin.
QPointF controlsOnlyOrigin(const QRectF& screenFrame);
// The frame a set-up bubble takes when it becomes the recording bubble: the
// top edge stays, the panel grows downwards by the strip.
QRectF convertedSetupFrame(const QRectF& setupFrame);
// Height of the controls-only panel (with or without the level bar).
double controlsOnlyHeight(bool showMicLevel);

// The normalised centre of `panelFrame` in `screenFrame`, each axis clamped
// to 0.02...0.98; none for a screen without width or height.
std::optional<QPointF> normalizedPosition(const QRectF& panelFrame, const QRectF& screenFrame);

// Between the window system's y-up global space and Qt's y-down one, for a
// first screen `firstScreenHeight` tall: x stays, y' = H − y − height. The
// same formula converts both ways.
QRectF flipped(const QRectF& rect, double firstScreenHeight);
// A child frame given from its parent's bottom-left corner, as Qt's
// top-left-based geometry inside a parent `parentHeight` tall.
QRectF childFrameInQt(const QRectF& bottomLeftFrame, double parentHeight);

} // namespace CameraBubbleGeometry
