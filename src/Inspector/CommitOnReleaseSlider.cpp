/*
 * Lets the knob edit a private draft and hands that draft to the owner at the end of a gesture.
 * The slider's three gesture signals set the editing flag, the draft and the moved flag, and
 * setInputs reads the editing flag to decide whether the owner may move the knob. Both paths end
 * in updateText.
 */
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorSlider.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

CommitOnReleaseSlider::CommitOnReleaseSlider(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_draft(m_inputs.display)
{
    const InspectorSliderRow row = InspectorSliderRow::build(this);
    m_label = row.caption;
    m_label->setText(m_inputs.label);
    m_value = row.value;
    m_slider = row.slider;
    m_slider->setBounds(m_inputs.lower, m_inputs.upper);
    m_slider->setKnobValue(m_draft);

    connect(m_slider, &InspectorSlider::gestureBegan, this, [this] {
        m_editing = true;
        // Cleared per gesture, so a click after an earlier drag does not commit that old draft
        // again.
        m_knobMoved = false;
        updateText();
    });
    connect(m_slider, &InspectorSlider::moved, this, [this](double value) {
        m_draft = value;
        m_knobMoved = true;
        updateText();
    });
    connect(m_slider, &InspectorSlider::gestureEnded, this, [this] {
        m_editing = false;
        updateText();
        if (m_knobMoved && m_inputs.onCommit) {
            // Called through a copy, because the owner may answer with setInputs, which replaces
            // m_inputs while the callback is still running.
            const auto onCommit = m_inputs.onCommit;
            onCommit(m_draft);
        }
    });
    updateText();
}

void CommitOnReleaseSlider::setInputs(Inputs inputs)
{
    const bool displayChanged = inputs.display != m_inputs.display;
    m_inputs = std::move(inputs);
    m_label->setText(m_inputs.label);
    if (m_slider->lower() != m_inputs.lower || m_slider->upper() != m_inputs.upper) {
        m_slider->setBounds(m_inputs.lower, m_inputs.upper);
        // Puts the draft back on the knob under the new bounds; during a drag the pointer keeps
        // control of it.
        if (!m_editing)
            m_slider->setKnobValue(m_draft);
    }
    if (displayChanged && !m_editing) {
        m_draft = m_inputs.display;
        m_slider->setKnobValue(m_draft);
    }
    updateText();
}

QString CommitOnReleaseSlider::valueText() const
{
    return m_value->text();
}

void CommitOnReleaseSlider::updateText()
{
    const double shown = m_editing ? m_draft : m_inputs.display;
    m_value->setText(m_inputs.valueLabel ? m_inputs.valueLabel(shown, m_editing) : QString::number(shown));
}
