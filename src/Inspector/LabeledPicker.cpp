/*
 * Keeps a caption and a segmented picker in step with one integer binding. A chosen segment is
 * written to the binding, then refresh builds the picker's inputs anew, so the marked segment is
 * the one the binding returns.
 */
#include <QVBoxLayout>

#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"
#include "Inspector/LabeledPicker.h"

LabeledPicker::LabeledPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_label = new InspectorText(m_inputs.label, InspectorStyle::font(InspectorStyle::kCaptionPoints), 2, this);
    column->addWidget(m_label);
    m_picker = new SegmentedPicker(pickerInputs(), this);
    m_picker->setAccessibleName(m_inputs.label);
    column->addWidget(m_picker);
}

SegmentedPicker::Inputs LabeledPicker::pickerInputs()
{
    // Reads the binding now, while the callback looks up m_inputs when a segment is chosen and so
    // uses the latest binding.
    return { m_inputs.options, m_inputs.selection(), [this](int tag) {
                m_inputs.selection.write(tag);
                refresh();
            } };
}

void LabeledPicker::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_label->setText(m_inputs.label);
    m_picker->setAccessibleName(m_inputs.label);
    refresh();
}

void LabeledPicker::refresh()
{
    m_picker->setInputs(pickerInputs());
}
