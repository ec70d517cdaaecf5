// Light and dark appearance and the named system colours the views use.
#pragma once

#include <QColor>
#include <QString>

enum class Appearance { light, dark };

namespace Theme {
// The appearance in effect: the user's choice, or the desktop's when "system".
// `preference` is the stored "appearancePreference": "system", "light" or "dark".
Appearance resolve(const QString& preference);
// The desktop's own scheme (Qt's colour-scheme hint, else the palette's lightness).
Appearance systemAppearance();

// A named system colour ("systemRed", "labelColor", "windowBackgroundColor"...)
// for the appearance; an invalid QColor for an unknown name.
QColor color(const QString& name, Appearance appearance);

// Applies the appearance to the application palette. Main thread.
void apply(Appearance appearance);
} // namespace Theme
