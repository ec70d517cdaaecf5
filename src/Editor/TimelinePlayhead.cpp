/*
 * Each setter stores one input and calls moveLine, which works out the whole-pixel rectangle of
 * the line and marks the old and new ones for repainting. paintEvent takes the exact x from the
 * same lineX, so what is drawn stays inside what was marked.
 */
#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>

#include "Editor/TimelinePaint.h"
#include "Editor/TimelinePlayhead.h"

TimelinePlayhead::TimelinePlayhead(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TimelinePlayhead::setLeftOffset(double leftOffset)
{
    m_leftOffset = leftOffset;
    moveLine();
}

void TimelinePlayhead::setViewport(const TimelineViewport& viewport)
{
    m_viewport = viewport;
    moveLine();
}

void TimelinePlayhead::setCurrentTime(double t)
{
    m_currentTime = t;
    moveLine();
}

// Without the lower bound, a time before the window would put the line over the header column.
double TimelinePlayhead::lineX(double currentTime, const TimelineViewport& viewport, double width, double leftOffset)
{
    if (!(viewport.visibleDuration > 0))
        return leftOffset;
    return std::max(leftOffset, viewport.xForTime(currentTime, width, leftOffset));
}

QRect TimelinePlayhead::lineRect() const
{
    return m_line;
}

void TimelinePlayhead::moveLine()
{
    const double x = lineX(m_currentTime, m_viewport, width(), m_leftOffset);
    // Two points wide and centred on x; whole pixels cover the antialiased edge.
    const double clamped = std::clamp(x, -1e6, 1e6);
    // At x = 100 the line covers pixels 99 and 100, so 2 are enough; at x = 100.4 it runs from
    // 99.4 to 101.4 and needs 3. The clamp above keeps the conversion to int in range.
    const QRect line(int(std::floor(clamped - 1)), 0, 3 - (std::floor(clamped - 1) == clamped - 1 ? 1 : 0), height());
    if (line == m_line)
        return;
    // Only the old and the new line are repainted, never the rows around them.
    update(m_line);
    m_line = line;
    update(m_line);
}

void TimelinePlayhead::resizeEvent(QResizeEvent*)
{
    // Forgetting the old line makes moveLine ask for a repaint even if the rectangle comes out the
    // same.
    m_line = {};
    moveLine();
}

void TimelinePlayhead::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double x = lineX(m_currentTime, m_viewport, width(), m_leftOffset);
    painter.fillRect(QRectF(x - 1, 0, 2, height()), TimelinePaint::color(this, "systemRed"));
}
