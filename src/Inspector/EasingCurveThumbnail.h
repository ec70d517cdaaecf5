// A small drawing of one easing curve (22 x 22 points on the preset tiles),
// 2 points inset: 0 on the lower inset line, 1 on the upper, overshoots drawn
// beyond them.
#pragma once

#include <QWidget>

#include "Model/EasingCurve.h"

class EasingCurveThumbnail : public QWidget {
    Q_OBJECT
public:
    explicit EasingCurveThumbnail(const EasingCurve& curve, QWidget* parent = nullptr);
    EasingCurve curve() const { return m_curve; }
    QSize sizeHint() const override { return { 22, 22 }; }

    // The 21 points of the drawn curve for a w x h thumbnail.
    static QList<QPointF> curvePoints(const EasingCurve& curve, double w, double h);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EasingCurve m_curve;
};
