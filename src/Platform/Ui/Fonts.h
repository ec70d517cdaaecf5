// The stored font ids (annotation and subtitle fonts, the system designs) mapped
// to bundled free fonts, and the application's UI fonts.
//
// Font ids: "" (system), "__system_rounded__", "__system_mono__",
// "__system_serif__", or a font name ("Georgia", "Menlo-Regular"...). A name
// that is neither in the table nor installed falls back to the system font.
#pragma once

#include <QFont>
#include <QString>

namespace Fonts {
// Loads the bundled fonts into the application font database. Idempotent;
// call once a QGuiApplication exists (main thread).
void registerBundledFonts();

// Family names of the system designs.
QString systemFamily(); // Inter
QString roundedFamily(); // Comfortaa
QString monoFamily(); // JetBrains Mono
QString serifFamily(); // DejaVu Serif

// The family that stands in for a stored font id.
QString familyForId(const QString& fontId);

// The font of a stored id at `pointSize` and `weight`. For system designs the
// weight applies; for named fonts it does not (the name fixes the face).
QFont fontForId(const QString& fontId, double pointSize, QFont::Weight weight = QFont::Normal);

// The system font of the application's UI at `pointSize`.
QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal);

// The system and monospaced designs sized in pixels, one per point: the
// editor's panels are laid out in points drawn one pixel each, whatever the
// screen's resolution says.
QFont systemFontInPixels(double points, QFont::Weight weight = QFont::Normal);
QFont monoFontInPixels(double points, QFont::Weight weight = QFont::Normal);
} // namespace Fonts
