// The system symbol names the views use ("mic.slash", "record.circle.fill"...)
// mapped to bundled SVG icons. Main thread (QIcon/QPixmap); symbolImage() is
// safe on any thread.
#pragma once

#include <functional>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

class QObject;

namespace Icons {
// An icon of the symbol drawn in `color`; an empty icon for an unknown name.
QIcon symbol(const QString& name, const QColor& color = QColor(0x1d, 0x1d, 0x1f));
// Runs `apply` whenever `target` (a widget) gets a palette or style change,
// as on an appearance switch at run time; a later call for the same target
// replaces the earlier `apply`.
void onAppearanceChange(QObject* target, std::function<void()> apply);
// Gives `button` the symbol in the colour `ink` answers, now and after every
// appearance change; a later call changes the symbol and the ink.
template <class Button> void setTintedSymbol(Button* button, const QString& name, std::function<QColor()> ink)
{
    auto apply = [button, name, ink = std::move(ink)] { button->setIcon(symbol(name, ink())); };
    apply();
    onAppearanceChange(button, std::move(apply));
}
// The symbol rendered into a square image of `pixelSize`; transparent for an unknown name.
QImage symbolImage(const QString& name, int pixelSize, const QColor& color);
bool hasSymbol(const QString& name);
QStringList symbolNames();
// The resource path of the symbol's SVG, or empty.
QString symbolFile(const QString& name);
} // namespace Icons
