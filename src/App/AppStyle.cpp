/*
 * Paints text-free menu separators itself and passes all other controls to the base style.
 */
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "App/AppStyle.h"

AppStyle::AppStyle(QStyle* base)
    : QProxyStyle(base)
{
}

void AppStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // The order matters: item is null when the option is not a menu item, so it is tested before
    // its fields. Separators with a text stay with the base style.
    if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator
        || !item->text.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The menu's background first, as the base style lays it under items.
    painter->fillRect(option->rect, option->palette.window());
    QColor line = option->palette.color(QPalette::WindowText);
    line.setAlphaF(0.2);
    const int margin = pixelMetric(PM_MenuHMargin, option, widget) + 5;
    const int y = option->rect.center().y();
    painter->fillRect(QRect(option->rect.left() + margin, y, option->rect.width() - 2 * margin, 1), line);
}
