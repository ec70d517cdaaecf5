// CursorSource and CursorTheme for tests: the cursor shown and the theme's
// cursors are what the test sets. Single-threaded. Header-only, so that tests
// of the layers above capture (the compositor's cursor images) use the fake
// theme without linking the X11 capture library.
#pragma once

#include <map>
#include <string>

#include "Platform/Capture/CursorSource.h"

class FakeCursorSource final : public CursorSource {
public:
    std::optional<CursorShape> currentCursor() override { return m_shape; }
    std::optional<CursorImage> currentCursorImage() override { return m_image; }

    void setCursor(std::optional<CursorShape> shape, std::optional<CursorImage> image = std::nullopt)
    {
        m_shape = std::move(shape);
        m_image = std::move(image);
    }

private:
    std::optional<CursorShape> m_shape;
    std::optional<CursorImage> m_image;
};

class FakeCursorTheme final : public CursorTheme {
public:
    explicit FakeCursorTheme(int nominalPixelSize = 24, double scale = 1.0)
        : m_nominalPixelSize(nominalPixelSize)
        , m_scale(scale)
    {
    }

    // A cursor of the theme: an opaque image of `pixelSize` and its hot spot.
    void add(const std::string& name, QSize pixelSize, QPointF hotSpotPixels)
    {
        CursorImage cursor;
        cursor.image = QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
        cursor.image.fill(qRgba(10, 20, 30, 255));
        cursor.hotSpotPixels = hotSpotPixels;
        m_cursors[name] = std::move(cursor);
    }

    std::optional<CursorImage> load(std::span<const std::string_view> names, int pixelSize) const override
    {
        m_lastRequested = pixelSize;
        for (std::string_view name : names) {
            if (const auto found = m_cursors.find(name); found != m_cursors.end())
                return found->second;
        }
        return std::nullopt;
    }
    int nominalPixelSize() const override { return m_nominalPixelSize; }
    double scale() const override { return m_scale; }

    int lastRequestedPixelSize() const { return m_lastRequested; }

private:
    std::map<std::string, CursorImage, std::less<>> m_cursors;
    int m_nominalPixelSize;
    double m_scale;
    mutable int m_lastRequested = 0;
};
