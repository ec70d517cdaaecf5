// Where the application's floating windows go and how they behave on the
// desktop: the global screen space with a bottom-left origin that the
// recorder's geometry is written in, flipped to Qt's top-left space in one
// place; keeping a window on every virtual desktop; and whether a compositing
// manager is there to blend translucent windows (fades need one).
//
// The bottom-left space ("screen space"): points, origin at the bottom-left
// corner of the first screen (the primary one, first in
// QGuiApplication::screens()), y growing upwards. Qt's global space has its
// origin at the top-left of the X root window, y growing downwards. A rectangle
// converts by keeping x and setting y' = H - y - height, H the first screen's
// height (0 without screens); the conversion is its own inverse.
//
// Main thread (reads the screen list).
#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>

class QScreen;
class QWindow;

namespace WindowPlacement {

// The height of the first screen; 0 without screens.
double firstScreenHeight();

// y' = H - y - height; the same formula goes both ways.
QRectF flipped(const QRectF& rect, double firstScreenHeight);
QPointF flipped(const QPointF& point, double firstScreenHeight);

// Qt global space <-> screen space with the current first screen.
QRectF toScreenSpace(const QRectF& qtRect);
QRectF toQtSpace(const QRectF& screenRect);
QPointF toScreenSpace(const QPointF& qtPoint);

// Each screen's frame in screen space, in the order of QGuiApplication::screens().
QList<QRectF> screenFrames();
QRectF screenFrame(const QScreen* screen);

// The screen that holds the pointer; the primary screen when no screen does
// (or the pointer cannot be read). Null without screens.
QScreen* screenWithPointer();

// The top-left corner (Qt's global space) that centres a window of `size` in
// the work area of the screen that holds the pointer. A new window is placed
// here where no window manager places it, and where one does this is the
// place asked for.
QPoint centredOnPointerScreen(const QSize& size);

// Puts a window on every virtual desktop and marks it sticky (EWMH
// _NET_WM_DESKTOP = 0xFFFFFFFF and _NET_WM_STATE_STICKY), now if it is shown
// and whenever the window manager maps it next. Creates the native window when
// it has none yet. Does nothing off X11.
void setOnAllDesktops(QWindow* window);

// Whether the window is marked to be on every desktop (reads the X property);
// false off X11.
bool isOnAllDesktops(QWindow* window);

// A compositing manager owns the _NET_WM_CM_S<n> selection of the screen, so
// window opacity and translucency are blended. False off X11 and on a bare X
// server such as Xvfb.
bool hasCompositingManager();

} // namespace WindowPlacement
