/*
 * Searches down diagonals for a corner no open window holds. Nothing is remembered between calls:
 * the answer follows from the frames, the size and the area alone.
 */
#include <algorithm>

#include "App/WindowCascade.h"

QPoint WindowCascade::position(const QList<QRect>& openWindows, const QSize& size, const QRect& available)
{
    if (openWindows.isEmpty()) {
        // A 960 by 600 window in a 1920 by 1080 area at the origin gets (959, 539) - (479, 299) =
        // (480, 240). For a window larger than the area, the maximum below keeps its top-left
        // corner inside.
        const QPoint centred = available.center() - QRect(QPoint(), size).center();
        return { std::max(centred.x(), available.left()), std::max(centred.y(), available.top()) };
    }
    const auto fits = [&](const QPoint& corner) {
        // Adds the width itself because QRect::right() is one pixel less than x + width.
        return corner.x() + size.width() <= available.x() + available.width()
            && corner.y() + size.height() <= available.y() + available.height();
    };
    const auto taken = [&](const QPoint& corner) {
        return std::any_of(
            openWindows.begin(), openWindows.end(), [&](const QRect& frame) { return frame.topLeft() == corner; });
    };
    const QPoint step(kStep, kStep);
    const QPoint newest = openWindows.last().topLeft() + step;
    QPoint corner = newest;
    // Each pass down the diagonal starts one step further right, so that a
    // second round does not land on the corners of the first.
    int pass = 0;
    // The limit guarantees an end even when very many corners are taken.
    for (int tries = 0; tries < 4096; ++tries) {
        if (!fits(corner)) {
            // The first restart begins at the area's left edge, the second 32 pixels further
            // right. If even that start does not fit, the search stops and `newest` is returned.
            corner = available.topLeft() + QPoint(kStep * pass++, 0);
            if (!fits(corner))
                break;
        }
        if (!taken(corner))
            return corner;
        corner += step;
    }
    return newest;
}
