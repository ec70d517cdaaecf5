#include <algorithm>
#include <cmath>

#include <QPainter>

#include "Editor/TimelinePaint.h"
#include "Editor/TimelineRuler.h"

TimelineRuler::TimelineRuler(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelineRuler::setViewport(const TimelineViewport& viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    update();
}

std::vector<double> TimelineRuler::tickTimes(double width, const TimelineViewport& viewport)
{
    std::vector<double> ticks;
    if (!(viewport.visibleDuration > 0) || !(width > 0) || !std::isfinite(viewport.visibleStart))
        return ticks;
    const double pixelsPerSecond = width / viewport.visibleDuration;
    double interval = 300;
    for (double candidate : { 0.5, 1.0, 5.0, 15.0, 30.0, 60.0, 120.0, 300.0 }) {
        if (candidate * pixelsPerSecond >= 60) {
            interval = candidate;
            break;
        }
    }
    const double end = viewport.visibleStart + viewport.visibleDuration;
    // Counting multiples keeps 0.5-s ticks exact over long windows.
    const double first = std::floor(viewport.visibleStart / interval);
    for (double k = first; k * interval <= end; k += 1)
        ticks.push_back(k * interval);
    return ticks;
}

QString TimelineRuler::tickLabel(double t, const TimelineViewport& viewport)
{
    const auto s = static_cast<long long>(std::trunc(t));
    const long long m = s / 60;
    const long long r = s - 60 * m;
    if (viewport.visibleDuration < 5) {
        const auto tenths = static_cast<long long>(std::trunc((t - double(s)) * 10));
        return QString::asprintf("%lld:%02lld.%lld", m, r, tenths);
    }
    return QString::asprintf("%lld:%02lld", m, r);
}

std::vector<TimelineRuler::Label> TimelineRuler::labels(
    double width, const TimelineViewport& viewport, const std::function<double(const QString&)>& textWidth)
{
    std::vector<Label> result;
    QString previous;
    for (double t : tickTimes(width, viewport)) {
        QString text = tickLabel(t, viewport);
        // Half-second ticks of a window of 5 s or more read whole seconds: the
        // second tick of each second would only repeat the first one's label
        // and name a time half a second off.
        const bool repeats = text == previous;
        previous = text;
        const double x = viewport.xForTime(t, width);
        // A tick off the ruler shows no mark, so its label would name a
        // place nobody sees.
        if (repeats || x < 0 || x > width)
            continue;
        const double w = textWidth(text);
        // Centred under its mark, moved in to stay whole at the ruler's ends.
        const double left = std::clamp(x - w / 2, 0.0, std::max(0.0, width - w));
        result.push_back({ t, std::move(text), left, w });
    }
    return result;
}

void TimelineRuler::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.fillRect(rect(), TimelinePaint::color(this, "controlBackgroundColor"));
    const double w = width();
    const double h = height();
    const QFont font = TimelinePaint::monoFont(9);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QColor tick = TimelinePaint::withOpacity(TimelinePaint::color(this, "systemGray"), 0.5);
    const QColor label = TimelinePaint::color(this, "secondaryLabelColor");
    // The group (8-pt mark, 2 pt, label) is centred on the ruler's mid-line.
    const double groupHeight = 8 + 2 + metrics.height();
    const double top = h / 2 - groupHeight / 2;
    for (double t : tickTimes(w, m_viewport))
        painter.fillRect(QRectF(m_viewport.xForTime(t, w) - 0.5, top, 1, 8), tick);
    painter.setPen(label);
    for (const Label& l :
        labels(w, m_viewport, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }))
        painter.drawText(QRectF(l.left, top + 10, l.width, metrics.height()), Qt::AlignCenter, l.text);
}
