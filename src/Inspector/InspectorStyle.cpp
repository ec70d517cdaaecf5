/*
 * Derives the inspector's colours from a widget's palette and wraps the shared font, theme and
 * icon helpers. Theme colours pass through named(), which asks isDark() for the appearance, while
 * the panel material picks between two fixed values. Nothing is cached here, so a caller that asks
 * again at each paint follows a change of palette.
 */
#include <cmath>

#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "Inspector/InspectorStyle.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"

namespace InspectorStyle {

QFont font(double points, QFont::Weight weight)
{
    return Fonts::systemFontInPixels(points, weight);
}

QFont monoFont(double points, QFont::Weight weight)
{
    return Fonts::monoFontInPixels(points, weight);
}

bool isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    // Lightness runs from 0 to 255, so 127 still counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

static QColor named(const QWidget* widget, const char* name)
{
    return Theme::color(QString::fromLatin1(name), isDark(widget) ? Appearance::dark : Appearance::light);
}

QColor label(const QWidget* widget, int level)
{
    switch (level) {
    case 1:
        return named(widget, "labelColor");
    case 2:
        return named(widget, "secondaryLabelColor");
    case 3:
        return named(widget, "tertiaryLabelColor");
    default:
        // A level outside 1 to 3 lands here, 0 included, so InspectorText has to pick out its
        // error level before calling.
        return named(widget, "quaternaryLabelColor");
    }
}

QColor error(const QWidget* widget)
{
    return named(widget, "systemRedText");
}

QColor accent(const QWidget* widget)
{
    return named(widget, "accentColor");
}

QColor textBackground(const QWidget* widget)
{
    return named(widget, "textBackgroundColor");
}

QColor separator(const QWidget* widget)
{
    return named(widget, "separatorColor");
}

QColor panelMaterial(const QWidget* widget)
{
    return isDark(widget) ? QColor(40, 40, 42, 242) : QColor(246, 246, 246, 242);
}

QPen focusPen(const QWidget* widget, double width)
{
    QColor ring = accent(widget);
    ring.setAlphaF(0.5);
    return QPen(ring, width);
}

QString text(std::string_view utf8)
{
    // A string_view need not end in a null byte, so its length is passed along.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

void drawSymbol(QPainter& painter, const QRectF& rect, const QString& name, double points, const QColor& color)
{
    const int side = int(std::lround(points * 1.2));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is made in device pixels but drawn into a rect of logical ones: 11 points give a
    // side of 13, which at a ratio of 2 means a 26-pixel image.
    QImage image = Icons::symbolImage(name, int(std::lround(side * dpr)), color);
    image.setDevicePixelRatio(dpr);
    // The bundled symbols are drawn in full colour; the colour's own alpha
    // becomes the painter's opacity.
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    const QPointF topLeft(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0);
    painter.drawImage(QRectF(topLeft, QSizeF(side, side)), image);
    painter.restore();
}

} // namespace InspectorStyle
