/*
 * Works out how much a frame is magnified and about which point. update() takes the zoom in force
 * from zoomState(), picks a target from it or from the cursor, clamps that, advances the spring
 * one step and maps the result into frame pixels. The spring's centre, velocity and last time
 * persist between calls, so each result depends on the frames before it, until a frame without an
 * active zoom clears them.
 */
#include <algorithm>
#include <cmath>

#include "Compositor/FrameGeometry.h"
#include "Compositor/ZoomFocus.h"

ClickEffects::ZoomState ZoomFocus::zoomState(double t, const CompositorSnapshot& s)
{
    const double width = s.cursorSpaceSize.width;
    const double height = s.cursorSpaceSize.height;
    if (!s.zoomRanges.empty())
        return ClickEffects::rangeZoomState(t, s.zoomRanges, s.clickEvents, width, height);
    return ClickEffects::clickZoomState(t, s.clickEvents, width, height);
}

std::optional<double> ZoomFocus::edgeSlack(const CompositorSnapshot& s)
{
    if (s.parallaxAmount > 0)
        return s.parallaxAmount;
    return std::nullopt;
}

std::optional<Point> ZoomFocus::cursorPosition(double t, const CompositorSnapshot& s)
{
    const ClickEffects::CursorSample sample = ClickEffects::interpolatedCursor(t, s.moveEvents);
    if (!sample.cursorType)
        return std::nullopt;
    return sample.position;
}

void ZoomFocus::reset()
{
    m_springZoomCenter.reset();
    m_springZoomVelocity = {};
    m_lastZoomTime.reset();
}

ZoomFocus::Frame ZoomFocus::update(double t, const CompositorSnapshot& s, std::optional<Point> cursor)
{
    // Clearing the spring makes the next zoom open directly on its own target instead of gliding
    // over from where the last one ended.
    if (!s.applyZoom) {
        reset();
        return {};
    }
    const ClickEffects::ZoomState state = zoomState(t, s);
    if (!state.isActive) {
        reset();
        return {};
    }

    // The target, normalised over the cropped screen.
    Point target { 0.5, 0.5 };
    bool crop = true;
    const double width = s.cursorSpaceSize.width;
    const double height = s.cursorSpaceSize.height;
    if (state.center)
        target = *state.center;
    else if (cursor && width > 0 && height > 0)
        target = { cursor->x / width, cursor->y / height };
    else
        crop = false;
    // Re-expresses the target relative to the crop: x 0.6 with a crop starting at 0.2 and 0.5 wide
    // becomes 0.8. The fallback middle already refers to the cropped screen, so it skips this.
    if (crop && s.cropRect.size.width > 0 && s.cropRect.size.height > 0)
        target = { (target.x - s.cropRect.origin.x) / s.cropRect.size.width,
            (target.y - s.cropRect.origin.y) / s.cropRect.size.height };

    const double fullScale = state.scale.value_or(s.maxZoomScale);
    const std::optional<double> slack = edgeSlack(s);
    // How far from the middle a zoom of fullScale can look without showing
    // beyond the screen's edge.
    const double limit = std::max(0.5 - 0.5 / fullScale, 0.0);
    const auto clampToScreen = [&](Point p) {
        return Point { 0.5 + edgeClamp(p.x - 0.5, limit, slack), 0.5 + edgeClamp(p.y - 0.5, limit, slack) };
    };
    const Point clampedTarget = clampToScreen(target);

    double dt = 1.0 / 60.0;
    if (m_lastZoomTime) {
        // Seeking backwards makes d negative, which the lower bound turns into a 1 ms step.
        const double d = t - *m_lastZoomTime;
        // A pause or a seek must not fling the spring.
        dt = d >= 0.1 ? 0.1 : std::max(d, 0.001);
    }
    m_lastZoomTime = t;

    if (s.snapZoomCenter || !m_springZoomCenter) {
        m_springZoomCenter = clampedTarget;
        m_springZoomVelocity = {};
    } else {
        double panSeconds = 0.25;
        if (state.panDuration)
            panSeconds = *state.panDuration >= 2.0 ? 2.0 : std::max(*state.panDuration, 0.05);
        const double mass = 2.25;
        // A pan of 0.25 s gives omega 16, stiffness 576 and damping 72, the critical damping for
        // this mass.
        const double omega = 4 / panSeconds;
        const double stiffness = mass * omega * omega;
        const double damping = 2 * std::sqrt(stiffness * mass);
        const auto step = [&](double p, double v, double q, double* newV) {
            *newV = v + dt * (-stiffness * (p - q) - damping * v) / mass;
            return p + dt * *newV;
        };
        Point velocity;
        Point position;
        position.x = step(m_springZoomCenter->x, m_springZoomVelocity.x, clampedTarget.x, &velocity.x);
        position.y = step(m_springZoomCenter->y, m_springZoomVelocity.y, clampedTarget.y, &velocity.y);
        m_springZoomCenter = clampToScreen(position);
        m_springZoomVelocity = velocity;
    }

    const double k = 1 + state.progress * (fullScale - 1);
    const Rect& r = s.screenRect;
    const Point center = *m_springZoomCenter;
    const double fx = r.origin.x + center.x * r.size.width;
    // Flips y: the centre counts down from the top, screenRect up from the bottom.
    const double fy = r.origin.y + (1 - center.y) * r.size.height;
    const double mx = r.origin.x + r.size.width * 0.5;
    const double my = r.origin.y + r.size.height * 0.5;
    // The spring was limited for fullScale, but a zoom still fading in leaves less room to pan. On
    // a screen 1000 pixels wide lx is 250 at k = 2, about 167 at k = 1.5 and 0 at k = 1.
    const double lx = (1 - 1 / k) * r.size.width * 0.5;
    const double ly = (1 - 1 / k) * r.size.height * 0.5;
    const Point focus { mx + edgeClamp(fx - mx, lx, slack), my + edgeClamp(fy - my, ly, slack) };
    return { true, fullScale, k, center, focus };
}
