// The time axis above the lanes: tick marks at an interval that keeps them
// at least 60 pt apart, labelled in minutes and seconds (with tenths while
// less than 5 s are shown); a tick whose label would repeat the one before
// (a half second in whole seconds) is left unlabelled. Draws from its
// viewport alone; calls nothing.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "Editor/TimelineViewport.h"

class TimelineRuler : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRuler(QWidget* parent = nullptr);

    void setViewport(const TimelineViewport& viewport);
    const TimelineViewport& viewport() const { return m_viewport; }

    // Tick times, ascending, for a ruler `width` wide: multiples of the first
    // of 0.5, 1, 5, 15, 30, 60, 120, 300 s at least 60 pt apart (300 s when
    // none is), from the last multiple at or before the window's start to the
    // window's end inclusive.
    static std::vector<double> tickTimes(double width, const TimelineViewport& viewport);
    // "m:ss", or "m:ss.t" while the window is shorter than 5 s.
    static QString tickLabel(double t, const TimelineViewport& viewport);

    // The labels drawn under the ticks of a ruler `width` wide, left to
    // right: one per tick on the ruler whose text differs from the label
    // before it (so each names its own tick's time), centred under the tick
    // and moved in to lie whole inside the ruler. `textWidth` measures a text
    // in the ruler's font.
    struct Label {
        double time;
        QString text;
        double left;
        double width;
    };
    static std::vector<Label> labels(
        double width, const TimelineViewport& viewport, const std::function<double(const QString&)>& textWidth);

    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineViewport m_viewport;
    int m_paintCount = 0;
};
