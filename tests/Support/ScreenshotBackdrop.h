// The backdrop the hand-run screenshot tools paint behind windows, so that
// translucent views read as they would on a desktop.
#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSize>

inline QImage screenshotBackdrop(QSize size, bool dark)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, dark ? QColor(38, 44, 70) : QColor(140, 180, 230));
    g.setColorAt(1, dark ? QColor(70, 40, 60) : QColor(230, 170, 190));
    p.fillRect(image.rect(), g);
    return image;
}
