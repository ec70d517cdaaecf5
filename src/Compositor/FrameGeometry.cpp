/*
 * Places points and rectangles by plain arithmetic on the arguments. framePoint is the central
 * path: it takes a recorded point through the crop, the screen rectangle and the zoom, with
 * edgeClamp holding the zoomed view to the screen, and clickIndicatorGeometry uses it for its
 * centre. normalizedPoint goes the other way through the fit that aspectFitRect computes, so both
 * rely on the same origin and scale. Where y-down and y-up spaces meet, the code flips with 1 - y.
 */
#include <algorithm>
#include <cmath>

#include "Compositor/FrameGeometry.h"

Rect aspectFitRect(Size content, Rect bounds)
{
    // The negated comparisons also turn away NaN, which a plain <= 0 test would let through.
    if (!(content.width > 0) || !(content.height > 0) || !(bounds.size.width > 0) || !(bounds.size.height > 0))
        return {};
    // The smaller ratio lets the tighter side fill the bounds: 1600 × 900 in 800 × 600 gives
    // min(0.5, 0.667) = 0.5, so an 800 × 450 rectangle at (0, 75).
    const double s = std::min(bounds.size.width / content.width, bounds.size.height / content.height);
    const double w = content.width * s;
    const double h = content.height * s;
    return { { (bounds.size.width - w) * 0.5, (bounds.size.height - h) * 0.5 }, { w, h } };
}

std::optional<Point> normalizedPoint(Point point, Size contentSize, Rect bounds)
{
    const Rect fit = aspectFitRect(contentSize, bounds);
    if (!(fit.size.width > 0) || !(fit.size.height > 0))
        return std::nullopt;
    // The fit leaves out the bounds' origin, so the point has to be relative to it too. In a fit
    // of 800 × 450 at (0, 75), the point (400, 75) gives x 0.5 and y 1, the content's bottom edge.
    const double x = (point.x - fit.origin.x) / fit.size.width;
    const double y = 1 - (point.y - fit.origin.y) / fit.size.height;
    if (x >= 0 && x <= 1 && y >= 0 && y <= 1)
        return Point { x, y };
    return std::nullopt;
}

double edgeClamp(double v, double limit, std::optional<double> slack)
{
    if (!(limit > 0))
        return 0;
    if (-limit <= v && v <= limit)
        return v;
    // With limit 100 and slack 0.2, s is 20: an offset of 110 stays 110, while 150 stops at 120.
    if (slack && *slack > 0) {
        const double s = *slack < 1 ? limit * *slack : limit;
        // A tiny limit times a tiny slack can round to 0, which must not become the divisor below.
        if (s > 0) {
            const double r = limit + s * std::min((std::abs(v) - limit) / s, 1.0);
            return v > 0 ? r : -r;
        }
    }
    const double clamped = std::min(v, limit);
    return clamped >= -limit ? clamped : -limit;
}

Point framePoint(Point point, const FrameMapping& m)
{
    double u = point.x / m.cursorSpaceSize.width;
    double v = point.y / m.cursorSpaceSize.height;
    const Rect& c = m.cropRect;
    // An empty crop counts as no crop, which also avoids dividing by zero.
    if (c.size.width > 0 && c.size.height > 0) {
        u = (u - c.origin.x) / c.size.width;
        v = (v - c.origin.y) / c.size.height;
    }
    const Rect& r = m.screenRect;
    double px = r.origin.x + u * r.size.width;
    double py = r.origin.y + (1 - v) * r.size.height;

    const double k = m.zoomScale;
    if (m.zoomEnabled && m.zoomCenter && k > 1.001) {
        const double fx = r.origin.x + r.size.width * m.zoomCenter->x;
        const double fy = r.origin.y + (1 - m.zoomCenter->y) * r.size.height;
        const double mx = r.origin.x + r.size.width * 0.5;
        const double my = r.origin.y + r.size.height * 0.5;
        // At zoom k the view covers 1/k of the screen, so its centre can move only half of the
        // remainder before an edge shows. For k = 2 and a width of 1000 at x = 0 that is 250: a
        // focus at 900 is pulled back to 750, and the screen's right edge maps to 500 + 2 × (1000
        // - 750) = 1000, exactly where it was.
        const double lx = (1 - 1 / k) * r.size.width * 0.5;
        const double ly = (1 - 1 / k) * r.size.height * 0.5;
        const double ox = edgeClamp(fx - mx, lx, m.slack);
        const double oy = edgeClamp(fy - my, ly, m.slack);
        px = mx + k * (px - (mx + ox));
        py = my + k * (py - (my + oy));
    }
    return { px, py };
}

ClickIndicatorGeometry clickIndicatorGeometry(
    Point point, double progress, double baseSize, const FrameMapping& mapping)
{
    // At progress 0.5 a base size of 20 gives 25, with radii 7.5 and 12.5.
    const double size = ((1 - progress) * 0.5 + 1) * baseSize;
    return { framePoint(point, mapping), 0.3 * size, 0.5 * size, progress, size };
}

CameraPiPLayout cameraPiPLayout(std::optional<Point> position, CameraPiPCorner corner, CameraMaskShape maskShape,
    Size frameSize, double cameraAspect, double sizePercent, double margin, double paddingPercent, double cornerRadius)
{
    const double bw = frameSize.width * sizePercent / 100;
    double factor = 1.0;
    switch (maskShape) {
    case CameraMaskShape::roundedRect:
        factor = cameraAspect;
        break;
    case CameraMaskShape::circle:
    case CameraMaskShape::square:
        factor = 1.0;
        break;
    case CameraMaskShape::portrait:
        factor = 1.5;
        break;
    }
    const double bh = bw * factor;
    // The largest origin that still leaves the margin; as y points up, maxY belongs to the top
    // corners.
    const double maxX = frameSize.width - margin - bw;
    const double maxY = frameSize.height - margin - bh;

    Point origin;
    if (position) {
        // The margin wins over the far edge when the bubble does not fit.
        origin.x = std::max(margin, std::min(frameSize.width * position->x - bw * 0.5, maxX));
        origin.y = std::max(margin, std::min((1 - position->y) * frameSize.height - bh * 0.5, maxY));
    } else {
        switch (corner) {
        case CameraPiPCorner::topLeft:
            origin = { margin, maxY };
            break;
        case CameraPiPCorner::topRight:
            origin = { maxX, maxY };
            break;
        case CameraPiPCorner::bottomLeft:
            origin = { margin, margin };
            break;
        case CameraPiPCorner::bottomRight:
            origin = { maxX, margin };
            break;
        }
    }

    CameraPiPLayout layout;
    layout.bubbleRect = { origin, { bw, bh } };
    const double inset = bw * paddingPercent / 100;
    const Rect bubble = standardized(layout.bubbleRect);
    const double innerWidth = bubble.size.width - 2 * inset;
    const double innerHeight = bubble.size.height - 2 * inset;
    if (innerWidth < 0 || innerHeight < 0) {
        // A padding that swallows the bubble leaves an empty inner rectangle at
        // its centre rather than an infinite "null" one that the shader would
        // turn into garbage.
        layout.innerRect
            = { { bubble.origin.x + bubble.size.width * 0.5, bubble.origin.y + bubble.size.height * 0.5 }, { 0, 0 } };
    } else {
        layout.innerRect = { { bubble.origin.x + inset, bubble.origin.y + inset }, { innerWidth, innerHeight } };
    }
    // Taking the inset off the radius keeps the inner and outer corners concentric; a padding
    // wider than the radius gives square corners.
    layout.innerCornerRadius = inset > 0 ? std::max(cornerRadius - inset, 0.0) : cornerRadius;
    return layout;
}

Point maskCentroid(const PixelBufferView& buffer, int step)
{
    if (!buffer.baseAddress || buffer.height < 1 || buffer.width < 1)
        return { 0.5, 0.5 };
    // A step of 0 or less would keep the loops from ever ending.
    step = std::max(step, 1);
    double sumX = 0;
    double sumY = 0;
    double sum = 0;
    for (int y = 0; y < buffer.height; y += step) {
        const std::uint8_t* row = buffer.baseAddress + static_cast<std::size_t>(y) * buffer.bytesPerRow;
        for (int x = 0; x < buffer.width; x += step) {
            // Byte 2 of a BGRA pixel is red, used here as the pixel's weight.
            const double a = row[4 * static_cast<std::size_t>(x) + 2];
            if (a != 0) {
                sumX += x * a;
                sumY += y * a;
                sum += a;
            }
        }
    }
    if (sum > 0)
        return { sumX / sum / buffer.width, sumY / sum / buffer.height };
    return { 0.5, 0.5 };
}
