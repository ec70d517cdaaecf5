/*
 * Turns wheel and pinch events over the track area into changes of the player's visible window.
 * The free functions compute the next window without touching the player. The filter checks that
 * an event belongs to the area, reads the player's current level and start, and hands the result
 * to setTimelineViewport. The only state kept between events is the wheel rotation not yet spent
 * on a zoom step.
 */
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "Editor/TimelineScrollZoom.h"
#include "Editor/TimelineViewport.h"
#include "Timeline/TimelinePlayer.h"

namespace TimelineScrollZoom {

namespace {
double visibleFor(double duration, double zoomLevel)
{
    // Gives 0 for an empty timeline or a zero level, which avoids a division by zero.
    return duration > 0 && zoomLevel != 0 ? duration / zoomLevel : 0;
}
} // namespace

double laneFraction(double x, double areaWidth)
{
    const double lane = TimelineGeometry::laneWidth(areaWidth);
    if (!(lane > 0))
        return 0;
    return std::clamp((x - TimelineGeometry::laneOffset) / lane, 0.0, 1.0);
}

// With 100 s at level 1 from 0, f 0.5 and factor 2, the anchor is 50 s; the new window shows 50 s
// and so starts at 25.
Window zoomAbout(const Window& window, double duration, double f, double factor)
{
    const double anchor = window.visibleStart + f * visibleFor(duration, window.zoomLevel);
    Window next;
    next.zoomLevel = window.zoomLevel * factor;
    next.visibleStart = anchor - f * visibleFor(duration, next.zoomLevel);
    return next;
}

std::optional<Window> pan(const Window& window, double duration, double d, double laneWidth)
{
    if (!(window.zoomLevel > 1) || !(laneWidth > 0))
        return std::nullopt;
    // At level 2 of a 100 s timeline, 50 s are visible; dragging 100 pt over a 1000 pt lane moves
    // the start back 5 s.
    return Window { window.zoomLevel, window.visibleStart - d / laneWidth * visibleFor(duration, window.zoomLevel) };
}

std::optional<double> pinchFactor(double magnification)
{
    if (!std::isfinite(magnification) || magnification <= -1)
        return std::nullopt;
    return 1 + magnification;
}

} // namespace TimelineScrollZoom

using namespace TimelineScrollZoom;

TimelineScrollZoomFilter::TimelineScrollZoomFilter(QWidget& area, TimelinePlayer& player)
    : QObject(&area)
    , m_area(&area)
    , m_player(&player)
{
    qApp->installEventFilter(this);
}

TimelineScrollZoomFilter::~TimelineScrollZoomFilter()
{
    // qApp is null if the application object was destroyed first.
    if (qApp)
        qApp->removeEventFilter(this);
}

std::optional<QPointF> TimelineScrollZoomFilter::pointerOver(QObject* watched, const QPointF& globalPosition) const
{
    if (!m_area || !m_player || !m_area->isVisible())
        return std::nullopt;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An application filter sees events for every object, so those for non-widgets and for other
    // windows, such as a popup over the area, are passed on.
    if (!widget || widget->window() != m_area->window())
        return std::nullopt;
    const QPointF local = m_area->mapFromGlobal(globalPosition);
    if (!QRectF(m_area->rect()).contains(local))
        return std::nullopt;
    return local;
}

void TimelineScrollZoomFilter::zoomBy(double factor, double x)
{
    const double duration = m_player->duration();
    const Window now { m_player->timelineZoomLevel(), m_player->visibleStartTime() };
    const Window next = zoomAbout(now, duration, laneFraction(x, m_area->width()), factor);
    m_player->setTimelineViewport(next.zoomLevel, next.visibleStart);
}

bool TimelineScrollZoomFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const auto at = pointerOver(watched, wheel->globalPosition());
        if (!at)
            return false;
        if (wheel->modifiers() & Qt::ControlModifier) {
            // X11 sends many small steps: one zoom step per notch (120 units).
            int delta = wheel->angleDelta().y();
            if (delta == 0)
                delta = -std::abs(wheel->angleDelta().x());
            m_angleAccumulator += delta;
            // Small deltas add up and the remainder is kept: three of 50 make 150, which gives one
            // step and leaves 30.
            while (std::abs(m_angleAccumulator) >= angleUnitsPerStep) {
                const bool in = m_angleAccumulator > 0;
                m_angleAccumulator += in ? -angleUnitsPerStep : angleUnitsPerStep;
                zoomBy(in ? wheelStepFactor : 1 / wheelStepFactor, at->x());
            }
            return true;
        }
        // Plain scrolling drops the leftover, so it cannot add to a later Ctrl zoom.
        m_angleAccumulator = 0;
        const QPoint pixels = wheel->pixelDelta();
        // angleDelta is in eighths of a degree, so a notch of 120 becomes 15, used as points when
        // there is no pixel delta.
        const QPointF angle = QPointF(wheel->angleDelta()) / 8;
        double d = 0;
        if (!pixels.isNull())
            d = pixels.x() != 0 ? pixels.x() : pixels.y();
        else
            d = angle.x() != 0 ? angle.x() : angle.y();
        const Window now { m_player->timelineZoomLevel(), m_player->visibleStartTime() };
        if (const auto next = pan(now, m_player->duration(), d, TimelineGeometry::laneWidth(m_area->width())))
            m_player->setTimelineViewport(next->zoomLevel, next->visibleStart);
        // Consumed even when pan returned nothing, so a slider under the pointer does not react at
        // zoom level 1.
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return false;
        const auto at = pointerOver(watched, gesture->globalPosition());
        if (!at)
            return false;
        if (const auto factor = pinchFactor(gesture->value()))
            zoomBy(*factor, at->x());
        return true;
    }
    return false;
}
