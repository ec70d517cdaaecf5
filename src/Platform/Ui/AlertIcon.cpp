/*
 * Paints a yellow triangle with a white rim and a black exclamation mark over the window icon for
 * a warning; for other styles the plain icon is returned.
 */
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "Platform/Ui/AlertIcon.h"

QPixmap alertIcon(AlertRequest::Style style, qreal devicePixelRatio)
{
    constexpr int side = 64;
    QPixmap pixmap = QGuiApplication::windowIcon().pixmap(QSize(side, side), devicePixelRatio);
    if (style != AlertRequest::Style::warning || pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a side of 64 the badge starts at 33.28 and measures 29.44 by 26.88, so it ends at 62.72
    // and 60.16, inside the icon.
    const QRectF badge(side * 0.52, side * 0.52, side * 0.46, side * 0.42);
    QPainterPath triangle;
    triangle.moveTo(badge.center().x(), badge.top());
    triangle.lineTo(badge.right(), badge.bottom());
    triangle.lineTo(badge.left(), badge.bottom());
    triangle.closeSubpath();
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xFF, 0xCC, 0x00));
    painter.drawPath(triangle);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qRound(badge.height() * 0.62));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Lowering the top by about 5.9 centres the mark in the triangle's wider part.
    painter.drawText(badge.adjusted(0, badge.height() * 0.22, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
    return pixmap;
}
