/*
 * Reads the cursor theme, size and scale from the X resources once, then loads cursor images by
 * name through libXcursor. The connection is used only inside fromDesktop(); load() works from the
 * stored theme name and the theme's files, so it needs no X server.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Capture/X11Connection.h"
#include "Platform/Capture/XcursorTheme.h"

// Xlib last: it defines macros (Status, CursorShape) that Qt's headers and our
// own CursorShape use as names.
// clang-format off
#include <X11/Xcursor/Xcursor.h>
// clang-format on

std::unique_ptr<XcursorTheme> XcursorTheme::fromDesktop()
{
    auto connection = X11Connection::open();
    if (!connection)
        return std::make_unique<XcursorTheme>("default", 24, 1.0);
    X11Connection& x = **connection;
    std::string theme = x.resource("Xcursor.theme");
    if (theme.empty())
        theme = "default";
    // The size rule of libXcursor, which applications follow.
    int size = std::atoi(x.resource("Xcursor.size").c_str());
    // A missing or non-numeric resource gives 0 from atoi() and moves on to the next rule: 96 dpi
    // gives 96 * 16 / 72 = 21, and without a dpi a 1920x1080 screen gives 1080 / 48 = 22.
    if (size <= 0) {
        const int dpi = std::atoi(x.resource("Xft.dpi").c_str());
        if (dpi > 0)
            size = dpi * 16 / 72;
    }
    if (size <= 0)
        size = std::min(x.screen()->width_in_pixels, x.screen()->height_in_pixels) / 48;
    return std::make_unique<XcursorTheme>(std::move(theme), std::max(size, 8), x.scale());
}

XcursorTheme::XcursorTheme(std::string themeName, int nominalPixelSize, double scale)
    : m_themeName(std::move(themeName))
    , m_nominalPixelSize(nominalPixelSize)
    , m_scale(scale)
{
}

std::optional<CursorImage> XcursorTheme::load(std::span<const std::string_view> names, int pixelSize) const
{
    for (std::string_view name : names) {
        const std::string file(name);
        // The library picks the nearest size the theme has, so the image may not measure
        // pixelSize. The first name found wins.
        XcursorImage* loaded = XcursorLibraryLoadImage(file.c_str(), m_themeName.c_str(), pixelSize);
        if (!loaded)
            continue;
        CursorImage result;
        result.image = QImage(
            static_cast<int>(loaded->width), static_cast<int>(loaded->height), QImage::Format_ARGB32_Premultiplied);
        // Xcursor pixels are premultiplied 0xAARRGGBB words, as the QImage format.
        for (int row = 0; row < static_cast<int>(loaded->height); ++row)
            std::memcpy(result.image.scanLine(row), loaded->pixels + static_cast<size_t>(row) * loaded->width,
                static_cast<size_t>(loaded->width) * 4);
        result.hotSpotPixels = QPointF(loaded->xhot, loaded->yhot);
        // The rows were copied above, so the library's image can be freed here.
        XcursorImageDestroy(loaded);
        return result;
    }
    return std::nullopt;
}
