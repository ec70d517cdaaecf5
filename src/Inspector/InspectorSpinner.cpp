/*
 * Paints twelve spokes whose brightness pattern moves on one place per timer tick; the timer
 * starts on show and stops on hide, so a hidden spinner asks for no repaints.
 */
#include <QPainter>

#include "Inspector/InspectorSpinner.h"
#include "Inspector/InspectorStyle.h"

InspectorSpinner::InspectorSpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
}

void InspectorSpinner::showEvent(QShowEvent*)
{
    if (!m_timer)
        m_timer = startTimer(80);
}

void InspectorSpinner::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void InspectorSpinner::timerEvent(QTimerEvent*)
{
    m_step = (m_step + 1) % 12;
    update();
}

void InspectorSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor ink = InspectorStyle::label(this, 2);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = ink;
        // The spoke just before m_step is the brightest: at step 3, spoke 2 gets 11/11 and full
        // alpha, spoke 3 gets 0/11 and a quarter of it.
        spoke.setAlphaF(ink.alphaF() * (0.25 + 0.75 * ((i + 12 - m_step) % 12) / 11.0));
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.rotate(30);
    }
}
