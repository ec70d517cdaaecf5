// The inspector slider that reports only when the knob is let go: the knob
// moves a private draft, the value text follows the draft, and onCommit
// receives the released draft once per gesture. The owner's value (`display`)
// is never written.
//
// States: idle (isEditing false: the text shows `display`, a new `display`
// moves the knob) and dragging (isEditing true: the text shows the draft, a
// new `display` is ignored). A gesture whose knob never moved (a click on the
// knob) commits nothing, so a click cannot turn a mixed reading into a value.
// A keyboard or wheel step is a whole gesture and commits once.
#pragma once

#include <functional>

#include <QWidget>

class InspectorSlider;
class InspectorText;

class CommitOnReleaseSlider : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString label;
        double display = 0; // the owner's committed value
        // The value text for (value shown, isEditing).
        std::function<QString(double, bool)> valueLabel;
        double lower = 0;
        double upper = 1;
        std::function<void(double)> onCommit; // empty: absent
    };

    explicit CommitOnReleaseSlider(Inputs inputs, QWidget* parent = nullptr);

    // New inputs; a `display` that differs from the last one moves the draft
    // and the knob, unless a drag is in progress.
    void setInputs(Inputs inputs);

    bool isEditing() const { return m_editing; }
    double draftValue() const { return m_draft; }
    QString valueText() const;
    InspectorSlider* slider() const { return m_slider; }

private:
    void updateText();

    Inputs m_inputs;
    InspectorText* m_label = nullptr;
    InspectorText* m_value = nullptr;
    InspectorSlider* m_slider = nullptr;
    double m_draft = 0;
    bool m_editing = false;
    bool m_knobMoved = false;
};
