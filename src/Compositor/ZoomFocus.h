// Where a frame zooms to and how far. Turns the zoom state of the frame time
// (ClickEffects) into the frame's zoom factor and its focus point: the target
// is the range's fixed point or the cursor, kept from looking past the
// recorded screen's edges (with the snapshot's parallax as slack), and the
// focus follows a moving target on a critically damped spring.
//
// One instance per compositor; it carries the spring from frame to frame.
// Used only from the compositor's render thread, one frame at a time.
#pragma once

#include <optional>

#include "Compositor/ClickEffects.h"
#include "Compositor/CompositorSnapshot.h"
#include "Model/Geometry.h"

class ZoomFocus {
public:
    struct Frame {
        bool isActive = false;
        double fullScale = 1.0; // S: the zoom's scale once fully faded in
        double zoomScale = 1.0; // k: this frame's scale
        std::optional<Point> springCenter; // normalised, top-left origin
        std::optional<Point> focus; // frame coordinates
    };

    // Range-driven when the snapshot has zoom ranges, click-driven otherwise.
    static ClickEffects::ZoomState zoomState(double t, const CompositorSnapshot& snapshot);
    // The parallax amount when above 0: how far past the edge a zoom may look.
    static std::optional<double> edgeSlack(const CompositorSnapshot& snapshot);
    // The cursor at t in cursor space, or none when there are no move events.
    static std::optional<Point> cursorPosition(double t, const CompositorSnapshot& snapshot);

    // One frame at composition time t. `cursor` is the cursor position at t in
    // cursor space (none without one). Advances the spring.
    Frame update(double t, const CompositorSnapshot& snapshot, std::optional<Point> cursor);

    std::optional<Point> springZoomCenter() const { return m_springZoomCenter; }
    Point springZoomVelocity() const { return m_springZoomVelocity; }
    std::optional<double> lastZoomTime() const { return m_lastZoomTime; }

private:
    void reset();

    std::optional<Point> m_springZoomCenter;
    Point m_springZoomVelocity;
    std::optional<double> m_lastZoomTime;
};
