// The thin strip that stands for the whole timeline while it is zoomed in:
// a thumb over the visible window and a red playhead line. A press or drag
// centres the window on the time under the pointer (a plain click counts);
// the bar reports the new start and the owner clamps it.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Editor/TimelineViewport.h"

class TimelineOverviewBar : public QWidget {
    Q_OBJECT
public:
    explicit TimelineOverviewBar(QWidget* parent = nullptr);

    void setViewport(const TimelineViewport& viewport);
    void setCurrentTime(double t);
    void setOnScroll(std::function<void(double)> callback) { m_onScroll = std::move(callback); }

    // The start a press at `x` in a bar `width` wide asks for: the window
    // centred on the time there, kept inside the timeline; none on an empty
    // bar or timeline.
    static std::optional<double> scrollStart(double x, double width, const TimelineViewport& viewport);
    // The thumb's rectangle (at least 8 pt wide) in a bar of `size`.
    static QRectF thumbRect(const QSizeF& size, const TimelineViewport& viewport);

    bool isDragging() const { return m_isDragging; }
    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scrollTo(double x);

    TimelineViewport m_viewport;
    double m_currentTime = 0;
    bool m_isDragging = false;
    std::function<void(double)> m_onScroll;
    int m_paintCount = 0;
};
