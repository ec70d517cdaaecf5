// The system symbol names the views use ("mic.slash", "record.circle.fill"...)
// mapped to bundled SVG icons. Main thread (QIcon/QPixmap); symbolImage() is
// safe on any thread.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace Icons {
// An icon of the symbol drawn in `color`; an empty icon for an unknown name.
QIcon symbol(const QString& name, const QColor& color = QColor(0x1d, 0x1d, 0x1f));
// The symbol rendered into a square image of `pixelSize`; transparent for an unknown name.
QImage symbolImage(const QString& name, int pixelSize, const QColor& color);
bool hasSymbol(const QString& name);
QStringList symbolNames();
// The resource path of the symbol's SVG, or empty.
QString symbolFile(const QString& name);
} // namespace Icons
