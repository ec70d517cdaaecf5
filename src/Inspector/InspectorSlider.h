// The inspector's small horizontal slider: a QSlider mapped onto a range of
// doubles in kSteps steps, painted as a thin track with a round knob.
//
// It reports gestures, not values: a gesture is a press of the left button
// anywhere on the slider up to its release (a press beside the knob first
// moves the knob there), or one keyboard step, or one wheel step. A keyboard
// or wheel step is a whole gesture of its own: began, moved, ended. The wheel
// moves the knob only while the slider has keyboard focus; otherwise the event
// goes on to the enclosing scroll area. setKnobValue() never reports.
#pragma once

#include <QSlider>

class InspectorText;
class QHBoxLayout;

class InspectorSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;
    // Diameter of the knob; the track runs between the knob's centres at both ends.
    static constexpr int kKnobDiameter = 14;

    explicit InspectorSlider(QWidget* parent = nullptr);

    // Bounds of the double range; lower == upper pins the knob to the start.
    void setBounds(double lower, double upper);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }

    // Places the knob at `value` (clamped into the bounds) without reporting.
    void setKnobValue(double value);
    // The value under the knob (a multiple of the step within the bounds).
    double knobValue() const;
    bool inGesture() const { return m_inGesture; }

    // The knob's centre for a value, in widget coordinates (tests, painting).
    QPointF knobCentre(double value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void gestureBegan();
    // The user moved the knob during a gesture.
    void moved(double value);
    void gestureEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int stepsForValue(double value) const;
    int stepsForX(double x) const;
    void beginGesture();
    void endGesture();

    double m_lower = 0;
    double m_upper = 1;
    bool m_inGesture = false;
    bool m_mouseGesture = false;
    bool m_programmatic = false;
    double m_grabOffset = 0;
};

// The inspector's slider row: a header of caption (11 points, secondary), a
// flexible space and a value text (10-point monospaced, tertiary) over the
// slider, 3 points apart.
struct InspectorSliderRow {
    InspectorText* caption = nullptr;
    InspectorText* value = nullptr;
    QHBoxLayout* header = nullptr; // for a symbol beside the value text
    InspectorSlider* slider = nullptr;

    // Lays `owner` out as the row.
    static InspectorSliderRow build(QWidget* owner);
};
