// The interface font at a size in points as the recorder's layout gives them:
// one point is one logical pixel, whatever the desktop's font DPI.
#pragma once

#include <cmath>

#include "Platform/Ui/Fonts.h"

inline QFont uiFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = Fonts::systemFont(points, weight);
    font.setPixelSize(int(std::lround(points)));
    return font;
}
