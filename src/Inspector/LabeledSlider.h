// A caption and a value readout (or a symbol) over a small continuous slider.
//
// Two forms (Writes):
// - continuous: every step of a drag writes the value binding, so whatever
//   observes it sees each intermediate value; at the release
//   onEditingChanged(false) and then onChanged() are called once, also when
//   the knob did not move.
// - atRelease: the knob and the readout follow a private draft during the
//   drag; at the release onEditingChanged(false), then, only when the knob
//   moved, the binding is written once with the released value and onChanged()
//   is called. A press released where it began reports nothing.
// In both forms onEditingChanged(true) starts every gesture (press, keyboard
// or wheel step; see InspectorSlider) and onChanged is never called at its
// start or during it. Values set through setInputs()/refresh() never report.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Inspector/Binding.h"

class InspectorSlider;
class InspectorSymbol;
class InspectorText;

class LabeledSlider : public QWidget {
    Q_OBJECT
public:
    enum class Writes { continuous, atRelease };

    struct Inputs {
        QString label;
        Binding<double> value;
        double lower = 0; // the closed range lower...upper
        double upper = 1;
        // Unit after the number, or a finished reading (see formattedValue).
        QString suffix;
        // A symbol shown instead of the readout; empty for none.
        QString icon;
        int decimals = 0;
        std::function<void()> onChanged; // empty: absent
        std::function<void(bool)> onEditingChanged; // empty: absent
    };

    explicit LabeledSlider(Inputs inputs, Writes writes = Writes::continuous, QWidget* parent = nullptr);

    // New inputs: only values are set; a drag in progress goes on. In the
    // continuous form the knob follows the binding, in the atRelease form only
    // between gestures.
    void setInputs(Inputs inputs);
    // Re-reads the binding (after the builder changed the value it reads).
    void refresh();

    // The readout: `suffix` alone when it ends in "dB" or begins with "-" or
    // "+"; else the value with `decimals` fraction digits ("%.Nf"), or, with 0
    // decimals, truncated toward zero; then `suffix` directly after it. A value
    // that is not a finite number reads "--" before the suffix.
    static QString formattedValue(double value, const QString& suffix, int decimals);

    QString readout() const;
    bool showsReadout() const;
    InspectorSlider* slider() const { return m_slider; }

private:
    void began();
    void moved(double value);
    void ended();
    void showValue(double value);

    Inputs m_inputs;
    Writes m_writes;
    InspectorText* m_label = nullptr;
    InspectorText* m_readout = nullptr;
    InspectorSymbol* m_icon = nullptr;
    InspectorSlider* m_slider = nullptr;
    bool m_editing = false;
    bool m_knobMoved = false;
    double m_draft = 0;
};
