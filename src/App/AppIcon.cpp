/*
 * Draws the bundled SVG once into a set of fixed-size pixmaps and hands out copies of the
 * resulting icon.
 */
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "App/AppIcon.h"

namespace AppIcon {

QString file()
{
    return QStringLiteral(":/app-icon/norvella.svg");
}

QIcon icon()
{
    // The static is initialised on the first call. If the SVG cannot be read, the empty icon is
    // kept for the rest of the run.
    static const QIcon cached = [] {
        QIcon result;
        QSvgRenderer renderer(file());
        if (!renderer.isValid())
            return result;
        for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
            painter.end();
            result.addPixmap(QPixmap::fromImage(image));
        }
        return result;
    }();
    return cached;
}

} // namespace AppIcon
