// The application's widget style: the platform's own, except that a menu's
// separator is a line in the palette's text colour at low opacity, so it
// shows on the dark menu background as on the light one (the base style
// shades it from the window colour, which on a dark window is dark on dark).
// Installed once at start-up; every colour is read from the palette at paint
// time, so an appearance change at run time needs nothing more.
//
// Main thread only.
#pragma once

#include <QProxyStyle>

class AppStyle final : public QProxyStyle {
public:
    // Over `base` (owned), or over the default style when null.
    explicit AppStyle(QStyle* base = nullptr);

    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
};
