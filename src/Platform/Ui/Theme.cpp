#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QStyleHints>

#include "Platform/Ui/Theme.h"

namespace {
struct Pair {
    QColor light;
    QColor dark;
};

const QHash<QString, Pair>& colours()
{
    static const QHash<QString, Pair> table {
        { "systemRed", { QColor(255, 59, 48), QColor(255, 69, 58) } },
        { "systemOrange", { QColor(255, 149, 0), QColor(255, 159, 10) } },
        { "systemYellow", { QColor(255, 204, 0), QColor(255, 214, 10) } },
        { "systemGreen", { QColor(40, 205, 65), QColor(50, 215, 75) } },
        { "systemMint", { QColor(0, 199, 190), QColor(102, 212, 207) } },
        { "systemTeal", { QColor(89, 173, 196), QColor(106, 196, 220) } },
        { "systemCyan", { QColor(85, 190, 240), QColor(90, 200, 245) } },
        { "systemBlue", { QColor(0, 122, 255), QColor(10, 132, 255) } },
        { "systemIndigo", { QColor(88, 86, 214), QColor(94, 92, 230) } },
        { "systemPurple", { QColor(175, 82, 222), QColor(191, 90, 242) } },
        { "systemPink", { QColor(255, 45, 85), QColor(255, 55, 95) } },
        { "systemBrown", { QColor(162, 132, 94), QColor(172, 142, 104) } },
        { "systemGray", { QColor(142, 142, 147), QColor(152, 152, 157) } },
        // Red, orange and green for words a person reads (errors, "Delete",
        // "No speech found", warnings, "Granted"): the colours above are
        // fills and marks, too faint for text. Each of these keeps a contrast
        // of at least 4.5:1 over the window, control and grouped-box
        // backgrounds of its appearance.
        { "systemRedText", { QColor(192, 22, 26), QColor(255, 125, 115) } },
        { "systemOrangeText", { QColor(165, 72, 0), QColor(255, 159, 10) } },
        { "systemGreenText", { QColor(0, 115, 38), QColor(50, 215, 75) } },
        // Fills of buttons that carry white words ("Start Recording", "Get
        // Started"): white keeps at least 4.5:1 on them, also at the lighter
        // top of a gradient and at 90 % opacity while hovered.
        { "systemRedFill", { QColor(196, 30, 28), QColor(196, 30, 28) } },
        { "accentFill", { QColor(0, 99, 225), QColor(0, 88, 208) } },
        { "accentColor", { QColor(0, 122, 255), QColor(10, 132, 255) } },
        // Words in the accent ("Refresh", links): the accent itself reads at
        // about 3.4:1 as text; this keeps at least 4.5:1 over the window,
        // control and grouped-box backgrounds of its appearance.
        { "linkColor", { QColor(0, 88, 208), QColor(100, 170, 255) } },
        { "labelColor", { QColor(0, 0, 0, 217), QColor(255, 255, 255, 217) } },
        // Text in the secondary and tertiary colours is text a person reads
        // (captions, read-outs, details): over the window, control and
        // grouped-box backgrounds of either appearance each keeps a contrast
        // of at least 4.5:1, and the tertiary stays a step lighter.
        { "secondaryLabelColor", { QColor(0, 0, 0, 185), QColor(255, 255, 255, 185) } },
        { "tertiaryLabelColor", { QColor(0, 0, 0, 175), QColor(255, 255, 255, 175) } },
        { "quaternaryLabelColor", { QColor(0, 0, 0, 26), QColor(255, 255, 255, 25) } },
        // Text of a control that cannot be used: meant to recede.
        { "disabledControlTextColor", { QColor(0, 0, 0, 66), QColor(255, 255, 255, 64) } },
        { "separatorColor", { QColor(0, 0, 0, 26), QColor(255, 255, 255, 26) } },
        { "windowBackgroundColor", { QColor(236, 236, 236), QColor(50, 50, 50) } },
        { "controlBackgroundColor", { QColor(255, 255, 255), QColor(30, 30, 30) } },
        { "controlColor", { QColor(255, 255, 255), QColor(255, 255, 255, 64) } },
        { "textBackgroundColor", { QColor(255, 255, 255), QColor(30, 30, 30) } },
        { "underPageBackgroundColor", { QColor(150, 150, 150, 230), QColor(40, 40, 40) } },
        { "selectedContentBackgroundColor", { QColor(0, 99, 225), QColor(0, 88, 208) } },
    };
    return table;
}
} // namespace

namespace Theme {

Appearance systemAppearance()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        if (app->styleHints()->colorScheme() == Qt::ColorScheme::Dark)
            return Appearance::dark;
        if (app->styleHints()->colorScheme() == Qt::ColorScheme::Light)
            return Appearance::light;
#endif
        return app->palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
    }
    return Appearance::light;
}

Appearance resolve(const QString& preference)
{
    if (preference == QLatin1String("light"))
        return Appearance::light;
    if (preference == QLatin1String("dark"))
        return Appearance::dark;
    return systemAppearance();
}

QColor color(const QString& name, Appearance appearance)
{
    const auto it = colours().constFind(name);
    if (it == colours().constEnd())
        return {};
    return appearance == Appearance::dark ? it->dark : it->light;
}

void apply(Appearance appearance)
{
    auto c = [appearance](const char* name) { return color(QString::fromLatin1(name), appearance); };
    QPalette p;
    p.setColor(QPalette::Window, c("windowBackgroundColor"));
    p.setColor(QPalette::Base, c("controlBackgroundColor"));
    p.setColor(QPalette::AlternateBase, c("windowBackgroundColor"));
    p.setColor(QPalette::Button, c("windowBackgroundColor"));
    const QColor text = appearance == Appearance::dark ? QColor(235, 235, 235) : QColor(29, 29, 31);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::PlaceholderText, c("secondaryLabelColor"));
    p.setColor(QPalette::Highlight, c("selectedContentBackgroundColor"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c("linkColor"));
    // Disabled controls and menu items read as disabled.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, c("disabledControlTextColor"));
    QGuiApplication::setPalette(p);
}

} // namespace Theme
