#include <cmath>

#include "Editor/TimelinePaint.h"
#include "Platform/Ui/Fonts.h"

namespace TimelinePaint {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont f = Fonts::systemFont(points, weight);
    f.setPixelSize(int(std::lround(points)));
    return f;
}

QFont monoFont(double points, QFont::Weight weight)
{
    QFont f = Fonts::fontForId(QStringLiteral("__system_mono__"), points, weight);
    f.setPixelSize(int(std::lround(points)));
    return f;
}

} // namespace TimelinePaint
