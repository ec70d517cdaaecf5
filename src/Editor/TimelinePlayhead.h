// The current time as a red line over the track area. It spans the header
// column too, so it maps time over the lane span from `leftOffset`, and it
// never takes a click. Only its own line is repainted when the time moves.
#pragma once

#include <QWidget>

#include "Editor/TimelineViewport.h"

class TimelinePlayhead : public QWidget {
    Q_OBJECT
public:
    explicit TimelinePlayhead(QWidget* parent = nullptr);

    void setLeftOffset(double leftOffset);
    void setViewport(const TimelineViewport& viewport);
    void setCurrentTime(double t);

    // x of the line's centre in a frame `width` wide: pinned to the lane
    // span's leading edge for times before the window, unbounded after it.
    static double lineX(double currentTime, const TimelineViewport& viewport, double width, double leftOffset);
    // The line's rectangle in this widget.
    QRect lineRect() const;

    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveLine();

    TimelineViewport m_viewport;
    double m_currentTime = 0;
    double m_leftOffset = TimelineGeometry::laneOffset;
    QRect m_line;
    int m_paintCount = 0;
};
