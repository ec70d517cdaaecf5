/*
 * A slider over a range of doubles, built on QSlider's integer steps from 0 to kSteps, together
 * with the row that holds its caption and value. Mouse, navigation key and wheel input are each
 * wrapped in a gesture: gestureBegan, then moved for each change of step, then gestureEnded.
 * Values set through setKnobValue() move the knob without emitting moved, so new inputs are not
 * reported as edits. m_inGesture marks an open gesture of whatever source, while m_mouseGesture
 * marks a drag, which stays open across events.
 */
#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

// The owner must not have a layout yet, as this installs one. The returned struct only carries
// pointers; the widgets belong to the owner.
InspectorSliderRow InspectorSliderRow::build(QWidget* owner)
{
    InspectorSliderRow row;
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    row.header = new QHBoxLayout;
    row.header->setSpacing(8);
    row.caption = new InspectorText(QString(), InspectorStyle::font(InspectorStyle::kCaptionPoints), 2, owner);
    row.value = new InspectorText(QString(), InspectorStyle::monoFont(InspectorStyle::kValuePoints), 3, owner);
    row.header->addWidget(row.caption);
    row.header->addStretch();
    row.header->addWidget(row.value);
    column->addLayout(row.header);
    row.slider = new InspectorSlider(owner);
    column->addWidget(row.slider);
    return row;
}

InspectorSlider::InspectorSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    QSlider::setRange(0, kSteps);
    // An arrow key moves the knob by about a hundredth of the range, a page key by about a tenth.
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    // StrongFocus accepts Tab and clicks but not the wheel, which wheelEvent() relies on.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractSlider::valueChanged, this, [this](int) {
        // Both conditions matter: changes outside a gesture stay silent, and so does a
        // setKnobValue() that arrives in the middle of a drag.
        if (m_inGesture && !m_programmatic)
            emit moved(knobValue());
    });
}

void InspectorSlider::setBounds(double lower, double upper)
{
    // Read before the bounds change, because the same step stands for another value afterwards.
    // With bounds 0 to 1 and the knob at 0.5, new bounds 0 to 2 move it from half to a quarter of
    // the track; a value outside the new bounds ends up at the nearer end.
    const double value = knobValue();
    m_lower = lower;
    m_upper = std::max(lower, upper);
    setKnobValue(value);
}

int InspectorSlider::stepsForValue(double value) const
{
    const double span = m_upper - m_lower;
    // Written as a negation so that a NaN span is caught along with an empty one; either would
    // spoil the division below.
    if (!(span > 0) || !std::isfinite(value))
        return 0;
    return int(std::lround(std::clamp((value - m_lower) / span, 0.0, 1.0) * kSteps));
}

void InspectorSlider::setKnobValue(double value)
{
    // Compared in steps, so a value that rounds to the current step changes nothing. knobValue()
    // returns the value of the step, which can differ slightly from the one passed in.
    const int steps = stepsForValue(value);
    if (steps == this->value())
        return;
    // setValue() emits valueChanged before it returns, so the flag only has to cover this one
    // call.
    m_programmatic = true;
    setValue(steps);
    m_programmatic = false;
}

double InspectorSlider::knobValue() const
{
    return m_lower + (m_upper - m_lower) * double(value()) / kSteps;
}

QPointF InspectorSlider::knobCentre(double value) const
{
    const double radius = kKnobDiameter / 2.0;
    const double span = std::max(1.0, width() - 2 * radius);
    return { radius + span * double(stepsForValue(value)) / kSteps, height() / 2.0 };
}

int InspectorSlider::stepsForX(double x) const
{
    // The knob's centre travels from one radius inside the left edge to one radius inside the
    // right. If the knob were 20 wide in a slider of 120, the centre would run from 10 to 110, and
    // x = 35 would give a quarter of the steps. Positions beyond either end are clamped.
    const double radius = kKnobDiameter / 2.0;
    const double span = width() - 2 * radius;
    if (!(span > 0))
        return 0;
    return int(std::lround(std::clamp((x - radius) / span, 0.0, 1.0) * kSteps));
}

QSize InspectorSlider::sizeHint() const
{
    return { 160, kKnobDiameter + 4 };
}

QSize InspectorSlider::minimumSizeHint() const
{
    return { 3 * kKnobDiameter, kKnobDiameter + 4 };
}

void InspectorSlider::beginGesture()
{
    m_inGesture = true;
    emit gestureBegan();
}

void InspectorSlider::endGesture()
{
    // Cleared before the signal, so a value change made by a receiver is no longer reported as a
    // move.
    m_inGesture = false;
    emit gestureEnded();
}

void InspectorSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_inGesture) {
        event->ignore();
        return;
    }
    event->accept();
    m_mouseGesture = true;
    setSliderDown(true);
    // Opened before the knob can jump, so that the jump below is reported through moved.
    beginGesture();
    // A press on the knob grabs it where it is; a press beside it moves the
    // knob under the pointer first, as a drag from there.
    const QPointF centre = knobCentre(knobValue());
    const double x = event->position().x();
    if (std::abs(x - centre.x()) <= kKnobDiameter / 2.0) {
        // Keeping the distance to the centre stops the knob from jumping on the first move:
        // grabbed 3 to the right of its centre, it is centred at 100 when the pointer is at 103.
        m_grabOffset = x - centre.x();
    } else {
        m_grabOffset = 0;
        setValue(stepsForX(x));
    }
}

void InspectorSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseGesture) {
        event->ignore();
        return;
    }
    event->accept();
    setValue(stepsForX(event->position().x() - m_grabOffset));
}

void InspectorSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag leaves the drag running.
    if (!m_mouseGesture || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Cleared before endGesture(), so a receiver that hides the slider does not make hideEvent()
    // end the same gesture again.
    m_mouseGesture = false;
    setSliderDown(false);
    endGesture();
}

void InspectorSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // During a drag the key moves the knob within the open gesture; its own begin and end
        // would close the drag's gesture early.
        if (m_inGesture) {
            QSlider::keyPressEvent(event);
            return;
        }
        // Each key press, auto-repeats included, is a complete gesture. It ends with gestureEnded
        // even if the knob was already at its limit and moved was not emitted.
        beginGesture();
        QSlider::keyPressEvent(event);
        endGesture();
        return;
    default:
        QSlider::keyPressEvent(event);
    }
}

void InspectorSlider::wheelEvent(QWheelEvent* event)
{
    // Without focus the event is passed on, so scrolling the panel with the pointer over a slider
    // does not change its value.
    if (!hasFocus() || m_inGesture) {
        event->ignore();
        return;
    }
    beginGesture();
    QSlider::wheelEvent(event);
    endGesture();
}

void InspectorSlider::hideEvent(QHideEvent* event)
{
    // A drag cut short by the slider leaving the screen still ends once.
    if (m_mouseGesture) {
        m_mouseGesture = false;
        setSliderDown(false);
        endGesture();
    }
    QSlider::hideEvent(event);
}

void InspectorSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = kKnobDiameter / 2.0;
    const double cy = height() / 2.0;
    const QPointF knob = knobCentre(knobValue());
    const bool dark = InspectorStyle::isDark(this);

    // The track reaches 2 points beyond the knob's outermost centres, so its rounded ends lie
    // under the knob there.
    const QRectF track(radius - 2, cy - 2, width() - 2 * radius + 4, 4);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 2, 2);
    painter.fillPath(trackPath, dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 38));
    QPainterPath filled;
    filled.addRoundedRect(QRectF(track.left(), track.top(), knob.x() - track.left(), track.height()), 2, 2);
    QColor accent = InspectorStyle::accent(this);
    if (!isEnabled())
        accent.setAlphaF(0.4);
    painter.fillPath(filled, accent);

    const QRectF knobRect(knob.x() - radius + 0.5, cy - radius + 0.5, kKnobDiameter - 1, kKnobDiameter - 1);
    painter.setPen(QPen(dark ? QColor(0, 0, 0, 90) : QColor(0, 0, 0, 50), 0.5));
    painter.setBrush(isSliderDown() ? QColor(236, 236, 236) : (dark ? QColor(205, 205, 205) : QColor(255, 255, 255)));
    painter.drawEllipse(knobRect);
    if (hasFocus()) {
        painter.setPen(InspectorStyle::focusPen(this, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(knobRect.adjusted(-1, -1, 1, 1));
    }
}
