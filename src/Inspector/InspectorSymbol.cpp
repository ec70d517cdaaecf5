/*
 * Shows one symbol in a fixed box of its own size, turning name and level into an image and a
 * colour at each paint, so a new name needs only a repaint.
 */
#include <cmath>

#include <QPainter>

#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorSymbol.h"

InspectorSymbol::InspectorSymbol(const QString& name, double points, int level, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_points(points)
    , m_level(level)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void InspectorSymbol::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

QSize InspectorSymbol::sizeHint() const
{
    // Must round as drawSymbol() does, or box and symbol would differ in size: 11 points give 13
    // in both.
    const int side = int(std::lround(m_points * 1.2));
    return { side, side };
}

void InspectorSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    InspectorStyle::drawSymbol(painter, QRectF(rect()), m_name, m_points, InspectorStyle::label(this, m_level));
}
