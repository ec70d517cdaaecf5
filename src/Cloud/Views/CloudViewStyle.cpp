/*
 * Picks colours and fonts for the cloud views and paints the storage bar. Colours are looked up at
 * the time of the call from the widget's current palette, so a view that stores one in a label or
 * pixmap must ask again after a palette change, while StorageBar asks on each paint.
 */
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "Cloud/Views/CloudViewStyle.h"

namespace CloudViewStyle {

Appearance appearanceOf(const QWidget& widget)
{
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
    return widget.palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QColor color(const QWidget& widget, const QString& name)
{
    return Theme::color(name, appearanceOf(widget));
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont textFont(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::headline:
        // A headline is bold whatever weight is passed.
        return systemFont(13, QFont::Bold);
    case TextStyle::subheadline:
        return systemFont(11, weight);
    case TextStyle::body:
        return systemFont(13, weight);
    case TextStyle::caption:
        return systemFont(10, weight);
    case TextStyle::caption2:
        return systemFont(9, weight);
    }
    return systemFont(13, weight);
}

void setTextColor(QWidget& widget, const QColor& color)
{
    // Labels draw with WindowText, buttons with ButtonText and text fields with Text, so setting
    // the three roles covers each kind.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

} // namespace CloudViewStyle

StorageBar::StorageBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageBar::setFraction(double fraction)
{
    if (m_fraction == fraction)
        return;
    m_fraction = fraction;
    update();
}

QString StorageBar::fillColorName() const
{
    // Exactly 0.9 still gets the accent colour.
    return m_fraction > 0.9 ? QStringLiteral("systemRed") : QStringLiteral("accentColor");
}

int StorageBar::fillWidth() const
{
    // For a 200 px bar, a fraction of 1.2 gives 240 unclamped and 200 clamped; a negative fraction
    // gives 0 either way.
    const double fraction = m_clamped ? std::clamp(m_fraction, 0.0, 1.0) : m_fraction;
    return std::max(0, static_cast<int>(std::lround(width() * fraction)));
}

void StorageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = CloudViewStyle::color(*this, QStringLiteral("secondaryLabelColor"));
    // Scales the colour's own alpha, so an already translucent colour becomes fainter still.
    track.setAlphaF(track.alphaF() * 0.2);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 3, 3);
    const int fill = fillWidth();
    if (fill <= 0)
        return;
    painter.setBrush(CloudViewStyle::color(*this, fillColorName()));
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), 3, 3);
}
