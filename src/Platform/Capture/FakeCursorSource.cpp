/*
 * Keeps a test's cursors by name and answers a lookup with the first requested name it holds,
 * returning the image as stored whatever pixel size was asked for.
 */
#include "Platform/Capture/FakeCursorSource.h"

void FakeCursorTheme::add(const std::string& name, QSize pixelSize, QPointF hotSpotPixels)
{
    CursorImage cursor;
    cursor.image = QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
    cursor.image.fill(qRgba(10, 20, 30, 255));
    cursor.hotSpotPixels = hotSpotPixels;
    m_cursors[name] = std::move(cursor);
}

std::optional<CursorImage> FakeCursorTheme::load(std::span<const std::string_view> names, int pixelSize) const
{
    // Recorded before the search, so a lookup that finds nothing counts too.
    m_lastRequested = pixelSize;
    for (std::string_view name : names) {
        if (const auto found = m_cursors.find(name); found != m_cursors.end())
            return found->second;
    }
    return std::nullopt;
}
