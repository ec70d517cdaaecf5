// A 480 x 270 picture of a drawn, softened head and shoulders over a plain
// wall, the face centred `shift` pixels right of the middle: simple enough to
// draw, close enough to a face for the Haar cascade to find one (at about
// x 120 + shift … 240 + shift, y 55 … 175). Shared by the segmenter's tests
// and the mask benchmark.
#pragma once

#include <QImage>
#include <QPainter>

inline QImage drawnPortrait(int shift = 0)
{
    QImage picture(480, 270, QImage::Format_RGB32);
    picture.fill(QColor(180, 190, 200));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto ellipse = [&](double x, double y, double radiusX, double radiusY, QColor colour) {
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(240 + shift + x * 1.2, 110 + y * 1.2), radiusX * 1.2, radiusY * 1.2);
    };
    ellipse(0, 140, 90, 80, QColor(60, 70, 110)); // shoulders
    ellipse(0, 0, 45, 60, QColor(215, 175, 150)); // face
    ellipse(-18, -10, 10, 5, QColor(40, 40, 40)); // eyes
    ellipse(18, -10, 10, 5, QColor(40, 40, 40));
    ellipse(0, 15, 6, 4, QColor(160, 120, 100)); // nose
    ellipse(0, 35, 14, 4, QColor(130, 60, 60)); // mouth
    painter.end();
    // Soft edges, as a camera's optics give them.
    return picture.scaled(120, 67, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(480, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}
