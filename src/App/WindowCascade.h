// Where a new editor window opens, so that it never lies exactly over an open
// one: the first is centred in the screen's work area; each further one steps
// down and to the right from the newest open one, and starts again from the
// work area's top-left corner when a step would carry it past the area's
// right or bottom edge. A corner that an open window already holds is
// skipped. Plain geometry, in the screen's pixels.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace WindowCascade {

inline constexpr int kStep = 32;

// The top-left corner for a window of `size` in `available`, with
// `openWindows` the frames of the editor windows already shown, oldest
// first. A window too large to step inside the area still steps, past its
// edge, rather than covering the newest one.
QPoint position(const QList<QRect>& openWindows, const QSize& size, const QRect& available);

} // namespace WindowCascade
