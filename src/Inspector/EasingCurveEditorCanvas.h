// A square plot of a cubic Bézier easing curve whose two control points are
// dragged with the pointer. The curve, its arms and handles are drawn from the
// canvas's own control points (cp1, cp2), which start as the given curve's.
//
// A drag starts at once on a press in a handle's area and moves only that
// handle (nothing is reported while it moves); its release reports the curve
// of both control points once, through onSelect (also for a press released
// without movement). A new current curve moves both handles only while no
// drag is in progress; one arriving during a drag is ignored.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Inspector/EasingCurveGeometry.h"

class EasingCurveEditorCanvas : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        EasingCurve currentCurve;
        std::function<void(const EasingCurve&)> onSelect; // empty: absent
    };

    explicit EasingCurveEditorCanvas(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

    Point cp1() const { return m_cp1; }
    Point cp2() const { return m_cp2; }
    // 0 while idle, else the handle being dragged.
    int draggedHandle() const { return m_dragStart1 ? 1 : (m_dragStart2 ? 2 : 0); }
    EasingCurveGeometry geometry() const { return { double(width()), double(height()) }; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return { 200, 200 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Inputs m_inputs;
    Point m_cp1;
    Point m_cp2;
    std::optional<Point> m_dragStart1;
    std::optional<Point> m_dragStart2;
    QPointF m_pressPoint;
};
