// Pointer handling shared by the track strips, the lanes and the trim box:
// a drag that starts only past a minimum distance, the 8-pt keyframe hit,
// and cursor feedback held by guards that the owning widget drops on leave,
// hide and destruction (the override cursor is application-wide, so a missed
// pop would leak into every window).
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>

#include <QPointF>
#include <Qt>

#include "Editor/TimelineViewport.h"
#include "Platform/Ui/CursorStack.h"

namespace TimelinePointer {

inline constexpr double keyframeHitTolerance = 8;

// The first item in list order whose time maps within `tolerance` points of
// `x` (inclusive): with two close items the earlier one in the list wins,
// not the nearer one.
template <class List, class TimeOf>
std::optional<std::size_t> firstKeyframeHit(const List& items, TimeOf&& timeOf, const TimelineViewport& viewport,
    double width, double x, double tolerance = keyframeHitTolerance)
{
    std::size_t index = 0;
    for (const auto& item : items) {
        if (std::abs(x - viewport.xForTime(timeOf(item), width)) <= tolerance)
            return index;
        ++index;
    }
    return std::nullopt;
}

// A press that becomes a drag once the pointer has moved `threshold` points
// from where the button went down (horizontally only, or in any direction).
class DragRecognizer {
public:
    enum class Axis { horizontal, any };
    explicit DragRecognizer(double threshold, Axis axis = Axis::any)
        : m_threshold(threshold)
        , m_axis(axis)
    {
    }
    void press(QPointF at)
    {
        m_pressed = true;
        m_started = false;
        m_press = at;
    }
    // True once the drag has started (and from then on until release()).
    bool move(QPointF to)
    {
        if (!m_pressed)
            return false;
        if (!m_started) {
            const QPointF d = to - m_press;
            const double distance = m_axis == Axis::horizontal ? std::abs(d.x()) : std::hypot(d.x(), d.y());
            m_started = distance >= m_threshold;
        }
        return m_started;
    }
    void release() { m_pressed = m_started = false; }
    bool isPressed() const { return m_pressed; }
    bool isDragging() const { return m_started; }
    QPointF pressPoint() const { return m_press; }
    QPointF translation(QPointF to) const { return to - m_press; }

private:
    double m_threshold;
    Axis m_axis;
    bool m_pressed = false;
    bool m_started = false;
    QPointF m_press;
};

// One pushed cursor at a time: show() pushes (or changes) it, clear() pops.
class CursorSlot {
public:
    void show(Qt::CursorShape shape)
    {
        if (m_guard && m_shape == shape)
            return;
        if (m_guard)
            m_guard->change(shape);
        else
            m_guard.emplace(shape);
        m_shape = shape;
    }
    void clear() { m_guard.reset(); }
    bool isShown() const { return m_guard.has_value(); }
    Qt::CursorShape shape() const { return m_shape; }

private:
    std::optional<CursorGuard> m_guard;
    Qt::CursorShape m_shape = Qt::ArrowCursor;
};

} // namespace TimelinePointer
