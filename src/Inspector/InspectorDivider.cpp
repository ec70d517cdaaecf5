/*
 * Paints a hairline whose height is fixed at 1 while its width follows the layout, fetching the
 * colour at each paint.
 */
#include <QPainter>

#include "Inspector/InspectorDivider.h"
#include "Inspector/InspectorStyle.h"

InspectorDivider::InspectorDivider(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void InspectorDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), InspectorStyle::separator(this));
}
