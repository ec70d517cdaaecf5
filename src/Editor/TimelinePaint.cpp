/*
 * Passes the point size on unchanged as a pixel size, for both the system and monospaced fonts.
 */
#include "Editor/TimelinePaint.h"
#include "Platform/Ui/Fonts.h"

namespace TimelinePaint {

QFont systemFont(double points, QFont::Weight weight)
{
    return Fonts::systemFontInPixels(points, weight);
}

QFont monoFont(double points, QFont::Weight weight)
{
    return Fonts::monoFontInPixels(points, weight);
}

} // namespace TimelinePaint
