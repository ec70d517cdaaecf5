// The pointer's current cursor, and the desktop's cursor theme (the standard
// cursors recordings name).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QImage>
#include <QPointF>
#include <QSizeF>

struct CursorShape {
    uint64_t serial = 0; // changes whenever the cursor changes
    std::string name; // the theme name it was loaded by ("left_ptr", "text"); empty when unnamed
    QPointF hotSpot; // points from the image's top-left corner
    QSizeF imageSize; // points
};

struct CursorImage {
    QImage image; // Format_ARGB32_Premultiplied (B, G, R, A in memory)
    QPointF hotSpotPixels; // from the top-left corner
};

class CursorSource {
public:
    virtual ~CursorSource() = default;
    // The cursor shown now. Cheap: refreshed from change notifications, not
    // fetched per call. None when the display server is gone. Main thread.
    virtual std::optional<CursorShape> currentCursor() = 0;
    // The current cursor's image; fetched once per cursor change. Main thread.
    virtual std::optional<CursorImage> currentCursorImage() = 0;
};

class CursorTheme {
public:
    virtual ~CursorTheme() = default;
    // The first of `names` the theme has, at the theme size nearest to
    // `pixelSize`. Any thread.
    virtual std::optional<CursorImage> load(std::span<const std::string_view> names, int pixelSize) const = 0;
    // The size, in pixels, at which applications show cursors.
    virtual int nominalPixelSize() const = 0;
    // Pixels per point of the desktop.
    virtual double scale() const = 0;
};
