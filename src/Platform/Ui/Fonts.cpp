/*
 * Turns a stored font id into a family and then into a QFont. An id is tried as a system design,
 * then in a fixed table, then among the installed families, and otherwise ends at the system
 * family. The UI fonts take the same path, and the pixel variants then set their size again.
 */
#include <cmath>
#include <mutex>

#include <QDir>
#include <QFontDatabase>
#include <QHash>

#include "Platform/Ui/Fonts.h"

namespace {
// Font names of the other platform mapped to the bundled faces that stand in.
const QHash<QString, QString>& namedFonts()
{
    static const QHash<QString, QString> table {
        { "Georgia", "Liberation Serif" },
        { "HelveticaNeue-Medium", "Liberation Sans" },
        { "Helvetica", "Liberation Sans" },
        { "Arial", "Liberation Sans" },
        { "AvenirNext-Medium", "Inter" },
        { "Menlo-Regular", "DejaVu Sans Mono" },
        { "Menlo", "DejaVu Sans Mono" },
        { "CourierNewPSMT", "Liberation Mono" },
        { "Courier New", "Liberation Mono" },
        { "SFMono-Regular", "JetBrains Mono" },
    };
    return table;
}
} // namespace

namespace Fonts {

void registerBundledFonts()
{
    // Repeated calls cost almost nothing, and a second thread arriving during the first load waits
    // for it to finish.
    static std::once_flag once;
    std::call_once(once, [] {
        const QDir dir(QStringLiteral(":/fonts"));
        for (const QString& file : dir.entryList({ "*.ttf", "*.otf" }, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    });
}

QString systemFamily()
{
    return QStringLiteral("Inter");
}
QString roundedFamily()
{
    return QStringLiteral("Comfortaa");
}
QString monoFamily()
{
    return QStringLiteral("JetBrains Mono");
}
QString serifFamily()
{
    return QStringLiteral("DejaVu Serif");
}

QString familyForId(const QString& fontId)
{
    if (fontId.isEmpty())
        return systemFamily();
    if (fontId == QLatin1String("__system_rounded__"))
        return roundedFamily();
    if (fontId == QLatin1String("__system_mono__"))
        return monoFamily();
    if (fontId == QLatin1String("__system_serif__"))
        return serifFamily();
    const auto it = namedFonts().constFind(fontId);
    if (it != namedFonts().constEnd())
        return *it;
    // The bundled families must be in the database before it is asked, or a bundled name would
    // look unknown.
    registerBundledFonts();
    if (QFontDatabase::families().contains(fontId))
        return fontId;
    return systemFamily();
}

QFont fontForId(const QString& fontId, double pointSize, QFont::Weight weight)
{
    registerBundledFonts();
    QFont font(familyForId(fontId));
    font.setPointSizeF(pointSize);
    const bool systemDesign = fontId.isEmpty() || (fontId.startsWith("__") && fontId.endsWith("__"));
    // A name that ended at the system family without being in the table takes the requested
    // weight, as a system design does. "AvenirNext-Medium" also gives Inter, but it is in the
    // table, so its weight comes from the suffix instead.
    const bool unknown = !systemDesign && familyForId(fontId) == systemFamily() && !namedFonts().contains(fontId);
    if (systemDesign || unknown)
        font.setWeight(weight);
    else if (fontId.endsWith(QLatin1String("-Medium")))
        font.setWeight(QFont::Medium);
    return font;
}

QFont systemFont(double pointSize, QFont::Weight weight)
{
    return fontForId(QString(), pointSize, weight);
}

QFont systemFontInPixels(double points, QFont::Weight weight)
{
    QFont font = systemFont(points, weight);
    // The pixel size replaces the point size set before, so screen resolution no longer scales the
    // font; 12.5 becomes 13.
    font.setPixelSize(int(std::lround(points)));
    return font;
}

QFont monoFontInPixels(double points, QFont::Weight weight)
{
    QFont font = fontForId(QStringLiteral("__system_mono__"), points, weight);
    font.setPixelSize(int(std::lround(points)));
    return font;
}

} // namespace Fonts
