// What the account, "My Videos" and bug-report views share: the appearance
// of a widget's palette, named colours for it and font roles. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "Platform/Ui/Theme.h"

namespace CloudViewStyle {
enum class TextStyle { headline, subheadline, body, caption, caption2 };

Appearance appearanceOf(const QWidget& widget);
// A named system colour ("systemRed", "secondaryLabelColor", ...) for the widget's appearance.
QColor color(const QWidget& widget, const QString& name);
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Sets the text colour of a label-like widget.
void setTextColor(QWidget& widget, const QColor& color);
} // namespace CloudViewStyle

// A storage bar: a rounded track and a fill of `fraction` of its width. The
// fill is red above 0.9 and the accent colour otherwise; it is not limited to
// the track unless `clamped`.
class StorageBar : public QWidget {
public:
    explicit StorageBar(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    void setClamped(bool clamped) { m_clamped = clamped; }
    // The fill's colour name ("systemRed" or "accentColor").
    QString fillColorName() const;
    // The fill's width in pixels for the bar's current width.
    int fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    bool m_clamped = false;
};
