// A caption over a segmented picker bound to a selection. Choosing a segment
// writes its tag into the binding and marks it at once (from the binding);
// there is no callback of its own. The picker's title is the caption and
// serves only accessibility. For an enumeration, tag each option with its
// case's integer value and bind through a converting Binding<int>.
#pragma once

#include <QWidget>

#include "Inspector/Binding.h"
#include "Inspector/SegmentedPicker.h"

class InspectorText;

class LabeledPicker : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString label;
        Binding<int> selection;
        QList<SegmentedPicker::Option> options;
    };

    explicit LabeledPicker(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    // Re-reads the binding.
    void refresh();
    SegmentedPicker* picker() const { return m_picker; }

private:
    SegmentedPicker::Inputs pickerInputs();

    Inputs m_inputs;
    InspectorText* m_label = nullptr;
    SegmentedPicker* m_picker = nullptr;
};
