/*
 * Maps between bar pixels and timeline time. Viewport and playhead time come in through setters
 * that repaint only on a change, while presses and drags go out through scrollStart to the scroll
 * callback. The bar never moves its own thumb: the thumb follows once the owner passes a new
 * viewport back in.
 */
#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Editor/TimelineOverviewBar.h"
#include "Editor/TimelinePaint.h"

TimelineOverviewBar::TimelineOverviewBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(14);
}

void TimelineOverviewBar::setViewport(const TimelineViewport& viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    update();
}

void TimelineOverviewBar::setCurrentTime(double t)
{
    if (t == m_currentTime)
        return;
    m_currentTime = t;
    update();
}

// With a total of 100, a window of 20 and a width of 200, x = 150 gives 75 - 10 = 65, while x =
// 195 gives 87.5, which is capped at 80.
std::optional<double> TimelineOverviewBar::scrollStart(double x, double width, const TimelineViewport& viewport)
{
    const double total = viewport.totalDuration;
    // The negated comparisons turn away NaN as well as zero and negative values, so the division
    // below is sound.
    if (!(width > 0) || !(total > 0))
        return std::nullopt;
    double start = total * (x / width) - viewport.visibleDuration * 0.5;
    // The cap at zero comes last, so a window longer than the timeline starts at 0 and not at a
    // negative time.
    start = std::min(start, total - viewport.visibleDuration);
    return std::max(start, 0.0);
}

// An empty timeline skips the division and gets a thumb over the full width.
QRectF TimelineOverviewBar::thumbRect(const QSizeF& size, const TimelineViewport& viewport)
{
    const double total = viewport.totalDuration;
    const double startFraction = total > 0 ? viewport.visibleStart / total : 0;
    const double widthFraction = total > 0 ? viewport.visibleDuration / total : 1;
    return QRectF(size.width() * startFraction, 0, std::max(8.0, size.width() * widthFraction), size.height());
}

void TimelineOverviewBar::scrollTo(double x)
{
    m_isDragging = true;
    // Repaints for the drag tint even when the callback leaves the viewport unchanged, as
    // setViewport would then skip its update.
    update();
    if (const auto start = scrollStart(x, width(), m_viewport); start && m_onScroll)
        m_onScroll(*start);
}

void TimelineOverviewBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        scrollTo(event->position().x());
}

void TimelineOverviewBar::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        scrollTo(event->position().x());
}

void TimelineOverviewBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_isDragging = false;
    update();
}

void TimelineOverviewBar::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(track, TimelinePaint::color(this, "systemGray", 0.15));
    QPainterPath thumb;
    const QRectF thumbArea = thumbRect(size(), m_viewport);
    thumb.addRoundedRect(thumbArea, 2, 2);
    painter.fillPath(thumb, TimelinePaint::color(this, "accentColor", m_isDragging ? 0.4 : 0.25));
    QPainterPath outline;
    outline.addRoundedRect(thumbArea.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.strokePath(outline, QPen(TimelinePaint::color(this, "accentColor", 0.5), 1));
    const double total = m_viewport.totalDuration;
    const double x = total > 0 ? width() * m_currentTime / total : 0;
    painter.fillRect(QRectF(x, 0, 1, height()), TimelinePaint::color(this, "systemRed"));
}
