// The application's own icon (a record button on a violet tile), bundled into
// the program: every window, dialog and panel shows it, and the menu-bar
// extra falls back to it. The installed desktop entry names the same drawing
// in the hicolor theme. Main thread.
#pragma once

#include <QIcon>

namespace AppIcon {
// The resource path of the icon's SVG.
QString file();
// The icon, rendered at the sizes window managers and trays ask for (16 to
// 256 px) so that no image plug-in is needed to show it. Built once.
QIcon icon();
} // namespace AppIcon
