// Colours and fonts of the timeline's painted views: the widget's appearance
// from its palette, named system colours at an opacity, and the system fonts
// at sizes in points (one point is one logical pixel).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "Platform/Ui/Theme.h"

namespace TimelinePaint {
inline Appearance appearanceOf(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}
inline bool isDark(const QWidget* widget)
{
    return appearanceOf(widget) == Appearance::dark;
}
// The named colour ("systemBlue", "secondaryLabelColor"…) at `opacity`
// times its own alpha.
inline QColor color(const QWidget* widget, const char* name, double opacity = 1.0)
{
    QColor c = Theme::color(QString::fromLatin1(name), appearanceOf(widget));
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}
inline QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont monoFont(double points, QFont::Weight weight = QFont::Normal);
} // namespace TimelinePaint
