/*
 * Connects a slider, its caption and a readout or icon to a numeric binding. A gesture runs
 * through began, moved and ended. Depending on m_writes, each move is written at once, or moves go
 * to m_draft and ended writes the last one.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <QHBoxLayout>
#include <QPointer>

#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorSymbol.h"
#include "Inspector/InspectorText.h"
#include "Inspector/LabeledSlider.h"

LabeledSlider::LabeledSlider(Inputs inputs, Writes writes, QWidget* parent)
    : QWidget(parent)
    , m_writes(writes)
{
    const InspectorSliderRow row = InspectorSliderRow::build(this);
    m_label = row.caption;
    m_readout = row.value;
    m_slider = row.slider;
    m_icon = new InspectorSymbol(QString(), 10, 3, this);
    row.header->addWidget(m_icon);

    connect(m_slider, &InspectorSlider::gestureBegan, this, &LabeledSlider::began);
    connect(m_slider, &InspectorSlider::moved, this, &LabeledSlider::moved);
    connect(m_slider, &InspectorSlider::gestureEnded, this, &LabeledSlider::ended);
    setInputs(std::move(inputs));
}

// A suffix that ends in "dB" or starts with a sign is taken as the finished text: "-6 dB" comes
// back unchanged and the value is ignored. A value that is not finite reads "--" plus the suffix.
QString LabeledSlider::formattedValue(double value, const QString& suffix, int decimals)
{
    if (suffix.endsWith(QLatin1String("dB")) || suffix.startsWith(QLatin1Char('-'))
        || suffix.startsWith(QLatin1Char('+')))
        return suffix;
    if (!std::isfinite(value))
        return QStringLiteral("--") + suffix;
    if (decimals != 0)
        return QString::asprintf("%.*f", decimals, value) + suffix;
    // Truncation toward zero: 19.7 reads 19, -2.9 reads -2.
    const double whole = std::trunc(value);
    // The largest 64-bit integer rounds up to 2^63 as a double, which no longer fits the type.
    // Values at or past either limit are therefore clamped before the cast.
    const double limit = double(std::numeric_limits<std::int64_t>::max());
    const auto number = whole >= limit ? std::numeric_limits<std::int64_t>::max()
        : whole <= -limit              ? std::numeric_limits<std::int64_t>::min()
                                       : std::int64_t(whole);
    return QString::number(number) + suffix;
}

void LabeledSlider::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_label->setText(m_inputs.label);
    const bool hasIcon = !m_inputs.icon.isEmpty();
    m_icon->setName(m_inputs.icon);
    m_icon->setVisible(hasIcon);
    m_readout->setVisible(!hasIcon);
    if (m_slider->lower() != m_inputs.lower || m_slider->upper() != m_inputs.upper)
        m_slider->setBounds(m_inputs.lower, m_inputs.upper);
    refresh();
}

void LabeledSlider::refresh()
{
    // New inputs during a drag must not pull the knob from under the pointer, so the draft stays
    // on show.
    if (m_writes == Writes::atRelease && m_editing) {
        showValue(m_draft);
        return;
    }
    const double value = m_inputs.value();
    m_slider->setKnobValue(value);
    showValue(value);
}

void LabeledSlider::showValue(double value)
{
    m_readout->setText(formattedValue(value, m_inputs.suffix, m_inputs.decimals));
}

QString LabeledSlider::readout() const
{
    return m_readout->text();
}

bool LabeledSlider::showsReadout() const
{
    return m_inputs.icon.isEmpty();
}

void LabeledSlider::began()
{
    m_editing = true;
    m_knobMoved = false;
    m_draft = m_slider->knobValue();
    if (m_inputs.onEditingChanged)
        m_inputs.onEditingChanged(true);
}

void LabeledSlider::moved(double value)
{
    m_knobMoved = true;
    if (m_writes == Writes::atRelease) {
        m_draft = value;
        showValue(value);
        return;
    }
    m_inputs.value.write(value);
    // Read back from the binding, so the readout shows what was kept and not merely what was sent.
    showValue(m_inputs.value());
}

void LabeledSlider::ended()
{
    // Cleared first, so a refresh from here on reads the binding again instead of the draft.
    m_editing = false;
    // The callbacks may hand this slider new inputs (or remove it): keep
    // copies and stop once it is gone.
    const Inputs inputs = m_inputs;
    QPointer<LabeledSlider> self(this);
    if (inputs.onEditingChanged)
        inputs.onEditingChanged(false);
    if (!self)
        return;
    if (m_writes == Writes::atRelease) {
        // A press without movement is no edit: nothing is written and onChanged is not called.
        if (!m_knobMoved) {
            refresh();
            return;
        }
        inputs.value.write(m_draft);
    }
    if (inputs.onChanged)
        inputs.onChanged();
    // onChanged may have removed the slider, so it is checked again before its members are used.
    if (self && m_writes == Writes::atRelease)
        showValue(m_inputs.value());
}
