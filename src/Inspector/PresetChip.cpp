/*
 * Measures and paints a chip button in one of two looks, which is fixed at construction and
 * decides font, size policy, padding and colours. The size hints and paintEvent() use the same
 * font and paddings, so a change to one has to be made in the other. The selection is set from
 * outside through setSelected(); a click does not change it.
 */
#include <QPainter>
#include <QPainterPath>

#include "Inspector/InspectorStyle.h"
#include "Inspector/PresetChip.h"

namespace {
QFont chipFont(PresetChip::Look look)
{
    return look == PresetChip::Look::preset ? InspectorStyle::monoFont(11, QFont::Medium) : InspectorStyle::font(11);
}
} // namespace

PresetChip::PresetChip(Look look, const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    if (look == Look::preset)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PresetChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    QWidget::update();
}

QString PresetChip::zoomText(double value)
{
    // "%g" drops trailing zeros and keeps six significant digits, so 1.3333333 reads 1.33333x.
    return QString::asprintf("%gx", value);
}

QSize PresetChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont(m_look));
    const int textWidth = metrics.horizontalAdvance(text());
    if (m_look == Look::preset)
        return { textWidth + 8, metrics.height() + 8 };
    // Mirrors the painting of the tool look. With a symbol and a 40-pixel title the width is 18 +
    // 40 + 16 = 74; the title is then drawn from x = 26, which leaves exactly 40 before the right
    // padding of 8.
    const int symbolWidth = m_symbol.isEmpty() ? 0 : 14 + 4;
    return { symbolWidth + textWidth + 16, std::max(metrics.height(), 14) + 8 };
}

// A preset chip may shrink to 2 pixels beside its text when the row is tight; a tool chip keeps
// its full size.
QSize PresetChip::minimumSizeHint() const
{
    if (m_look == Look::preset)
        return { QFontMetrics(chipFont(m_look)).horizontalAdvance(text()) + 4, sizeHint().height() };
    return sizeHint();
}

void PresetChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = InspectorStyle::accent(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (m_look == Look::preset) {
        path.addRoundedRect(box, 4, 4);
        QColor fill = accent;
        fill.setAlphaF(0.25);
        if (m_selected)
            painter.fillPath(path, fill);
        QColor border = m_selected ? accent : InspectorStyle::label(this, 2);
        // Scales the alpha the label colour already has instead of replacing it, so a translucent
        // colour becomes fainter still.
        if (!m_selected)
            border.setAlphaF(0.4 * border.alphaF());
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
        painter.setPen(InspectorStyle::label(this, 1));
        painter.setFont(chipFont(m_look));
        painter.drawText(rect(), Qt::AlignCenter, text());
    } else {
        path.addRoundedRect(QRectF(rect()), 6, 6);
        QColor fill = m_selected ? accent : QColor(128, 128, 128);
        fill.setAlphaF(m_selected ? 0.2 : 0.15);
        painter.fillPath(path, fill);
        const QColor ink = InspectorStyle::label(this, 1);
        double x = 8;
        if (!m_symbol.isEmpty()) {
            InspectorStyle::drawSymbol(painter, QRectF(x, 0, 14, height()), m_symbol, 11, ink);
            x += 18;
        }
        painter.setPen(ink);
        painter.setFont(chipFont(m_look));
        painter.drawText(QRectF(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // Painted last over the text, but translucent, so the title stays readable while the chip is
    // held down.
    if (isDown()) {
        painter.fillPath(path, QColor(128, 128, 128, 40));
    }
    if (hasFocus()) {
        painter.setPen(InspectorStyle::focusPen(this));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}
