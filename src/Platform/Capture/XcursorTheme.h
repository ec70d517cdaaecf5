// CursorTheme over the desktop's Xcursor theme (Xcursor.theme and
// Xcursor.size of the X resources; the "default" theme otherwise).
#pragma once

#include <memory>
#include <string>

#include "Platform/Capture/CursorSource.h"

class XcursorTheme final : public CursorTheme {
public:
    // The theme and sizes the desktop announces; without an X server, the
    // "default" theme at 24 pixels and scale 1.
    static std::unique_ptr<XcursorTheme> fromDesktop();
    XcursorTheme(std::string themeName, int nominalPixelSize, double scale);

    std::optional<CursorImage> load(std::span<const std::string_view> names, int pixelSize) const override;
    int nominalPixelSize() const override { return m_nominalPixelSize; }
    double scale() const override { return m_scale; }

private:
    std::string m_themeName;
    int m_nominalPixelSize;
    double m_scale;
};
