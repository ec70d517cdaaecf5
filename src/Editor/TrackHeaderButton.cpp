/*
 * Draws a small header button whose look comes entirely from its style, its label and its on
 * state. The setters store those values and ask for a repaint only on a change; paintEvent then
 * reads them together with the enabled and pressed states. A badge gets a rounded fill beneath its
 * label, a plain symbol gets none.
 */
#include <QPainter>
#include <QPainterPath>

#include "Editor/TimelinePaint.h"
#include "Editor/TrackHeaderButton.h"
#include "Platform/Ui/Icons.h"

TrackHeaderButton::TrackHeaderButton(Style style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setFixedSize(20, 20);
    setFocusPolicy(Qt::NoFocus);
    if (style == Style::plainSymbol)
        m_points = 8;
}

void TrackHeaderButton::setLabel(const QString& symbol, const QString& text)
{
    if (symbol == m_symbol && text == m_text)
        return;
    m_symbol = symbol;
    m_text = text;
    update();
}

void TrackHeaderButton::setOn(bool on, const char* onColor)
{
    // The colour names are compared as pointers and the pointer itself is kept, so the string must
    // outlive the button, as a literal does. Equal text at another address costs one extra
    // repaint.
    if (on == m_on && onColor == m_onColor)
        return;
    m_on = on;
    m_onColor = onColor;
    update();
}

void TrackHeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    QColor label;
    if (m_style == Style::badge) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        const QColor background = m_on
            ? TimelinePaint::color(this, m_onColor)
            : TimelinePaint::color(this, "systemGray", TimelinePaint::isDark(this) ? 0.3 : 0.5);
        painter.fillPath(shape, isDown() ? background.darker(120) : background);
        label = m_on ? QColor(Qt::white) : TimelinePaint::color(this, "labelColor");
    } else {
        label = TimelinePaint::color(this, "secondaryLabelColor");
    }
    if (m_symbol.isEmpty()) {
        painter.setFont(TimelinePaint::systemFont(m_points, QFont::Bold));
        painter.setPen(label);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
        return;
    }
    const int side = m_points + 2;
    QColor opaque = label;
    opaque.setAlpha(255);
    // The image is drawn from the opaque colour and the label's own alpha goes into the painter's
    // opacity. A label of alpha 0.5 on a disabled button ends at 0.45 × 0.5 = 0.225.
    painter.setOpacity(painter.opacity() * label.alphaF());
    painter.drawImage(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
        Icons::symbolImage(m_symbol, side * 2, opaque));
}
