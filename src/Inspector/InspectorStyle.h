// The inspector's look: its fonts (sizes in points, one point one logical
// pixel, as the rest of the interface lays them out) and its colours, which
// follow the appearance of the widget's palette (Theme::apply sets it).
#pragma once

#include <string_view>

#include <QColor>
#include <QFont>
#include <QPen>

class QWidget;
class QPainter;
class QRectF;
class QString;

namespace InspectorStyle {
// The system font at `points`.
QFont font(double points, QFont::Weight weight = QFont::Normal);
// The monospaced system design at `points` (read-only values).
QFont monoFont(double points, QFont::Weight weight = QFont::Normal);
// Captions and row labels: 11 pt, secondary.
inline constexpr double kCaptionPoints = 11;
// Read-only values: 10 pt monospaced, tertiary.
inline constexpr double kValuePoints = 10;

bool isDark(const QWidget* widget);
// The hierarchical label colours: 1 primary, 2 secondary, 3 tertiary, 4 quaternary.
QColor label(const QWidget* widget, int level);
QColor accent(const QWidget* widget);
// Text that reports a failure.
QColor error(const QWidget* widget);
QColor textBackground(const QWidget* widget);
QColor separator(const QWidget* widget);
// The thick material behind the whole panel.
QColor panelMaterial(const QWidget* widget);

// The focus ring of a control: the accent at half opacity.
QPen focusPen(const QWidget* widget, double width = 1.5);
// A system's own text (titles, names) as a QString.
QString text(std::string_view utf8);

// Paints a symbol centred in `rect` at a symbol size of `points`.
void drawSymbol(QPainter& painter, const QRectF& rect, const QString& name, double points, const QColor& color);
} // namespace InspectorStyle
