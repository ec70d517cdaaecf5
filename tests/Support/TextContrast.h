// Contrast of text as a person sees it, read from the pixels of a rendered
// window: the ground is the commonest colour where the text is drawn, the ink
// the pixel that stands out most from it (the middle of a stroke, which
// anti-aliasing leaves at the text's own colour). The ratio is the WCAG one,
// from relative luminance; readable text keeps at least 4.5:1.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace TextContrast {

inline constexpr double kReadable = 4.5;

inline double relativeLuminance(QColor color)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double ratio(QColor a, QColor b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far apart two colours lie (the straight distance between them in
// RGB, 0 to 441): a person tells two fills apart at a glance from about 30.
inline double distance(QColor a, QColor b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}
inline constexpr double kApartAtAGlance = 30;

struct Reading {
    QString text;
    QColor ink;
    QColor ground;
    double contrast = 0; // 0: nothing drawn there
};

// The text drawn in `area` (pixels of `image`).
inline Reading read(const QImage& image, const QRect& area)
{
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRect box = area.intersected(pixels.rect());
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[pixels.pixel(x, y)];
    Reading reading;
    if (counts.isEmpty())
        return reading;
    QRgb ground = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    reading.ground = QColor(ground);
    reading.ink = reading.ground;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const double each = ratio(QColor(it.key()), reading.ground);
        if (each > reading.contrast) {
            reading.contrast = each;
            reading.ink = QColor(it.key());
        }
    }
    return reading;
}

// The text drawn on `widget`, `inset` logical pixels inside its edges, read
// from `grabbed`, a grab of `window` (which holds the widget).
inline Reading readWidget(const QPixmap& grabbed, const QWidget* window, const QWidget* widget, int inset = 0)
{
    const double scale = grabbed.devicePixelRatio();
    const QRect rect
        = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(inset, inset, -inset, -inset);
    const QRect pixels(QPoint(int(rect.x() * scale), int(rect.y() * scale)),
        QSize(int(rect.width() * scale), int(rect.height() * scale)));
    return read(grabbed.toImage(), pixels);
}

// Every label and button with text that is shown in `window`, read from the
// window's own rendering.
inline std::vector<Reading> readAll(QWidget* window)
{
    const QPixmap grabbed = window->grab();
    std::vector<Reading> readings;
    const auto add = [&](QWidget* widget, const QString& text, int inset) {
        if (text.trimmed().isEmpty() || !widget->isVisibleTo(window))
            return;
        Reading reading = readWidget(grabbed, window, widget, inset);
        reading.text = text;
        readings.push_back(reading);
    };
    for (QLabel* label : window->findChildren<QLabel*>())
        add(label, label->text(), 0);
    // A button's text is read inside its rounded corners and border, which
    // would otherwise pass for its ink.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isEnabled()) // a control that cannot be used is meant to recede
            add(button, button->text(), 3);
    return readings;
}

// The texts of readAll() that read at less than 4.5:1.
inline std::vector<Reading> unreadable(QWidget* window)
{
    std::vector<Reading> faint;
    for (const Reading& reading : readAll(window))
        if (reading.contrast < kReadable)
            faint.push_back(reading);
    return faint;
}

// "“Delete” #ff3b30 on #ececec 3.00:1", one per line, for a failure message.
inline std::string describe(const std::vector<Reading>& readings)
{
    QString text;
    for (const Reading& r : readings)
        text += QStringLiteral("\u201C%1\u201D %2 on %3 %4:1\n")
                    .arg(r.text.left(60), r.ink.name(), r.ground.name())
                    .arg(r.contrast, 0, 'f', 2);
    return text.toStdString();
}

} // namespace TextContrast
