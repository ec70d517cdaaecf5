// The common frame of a tab page's piece (the rows of one section, or a whole
// page stack): a column of rows 10 points apart whose widgets are built once
// and afterwards only given values, shown or hidden, so that a drag or a
// focused field survives new inputs. Callbacks read the panel's latest inputs
// (inputs()) when they run, never a copy taken when the rows were built.
//
// Every report a page makes follows the user's own input: a switch, a picker
// or a colour well commits from its event, never because the inputs changed
// (an undo, a preset or a reload hands in new values without reporting).
#pragma once

#include <functional>
#include <utility>

#include <QLabel>
#include <QString>

#include "Inspector/InspectorContent.h"
#include "Inspector/LabeledSlider.h"

class QVBoxLayout;

namespace InspectorPageWrite {
// Writes a binding of the inputs through a copy: the write may hand the panel
// new inputs, which replace the binding being written.
template <class T, class V> void write(const Binding<T>& binding, V&& value)
{
    const Binding<T> copy = binding;
    copy.write(T(std::forward<V>(value)));
}
} // namespace InspectorPageWrite

class InspectorPagePiece : public InspectorContent {
    Q_OBJECT
public:
    explicit InspectorPagePiece(const QString& name, QWidget* parent = nullptr);

    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) final;
    // Whether the piece has been given inputs.

protected:
    // Sets the rows' values from inputs() (called after every new input).
    virtual void update() = 0;
    // Runs update() once on the next event-loop turn. Controls call it after a
    // user's change instead of update(): new inputs for the control that is
    // reporting would replace the callback that is running.
    void scheduleUpdate();
    const InspectorPanelInputs& inputs() const { return *m_inputs; }
    InspectorPanelState& state() const { return *m_state; }
    QVBoxLayout* rows() const { return m_rows; }
    // Appends a row and returns it.
    template <class W> W* add(W* row)
    {
        addRow(row);
        return row;
    }
    void addRow(QWidget* row);
    // A binding that reaches the inputs' binding `member` as it is when read
    // or written, so a control may keep it across new inputs.
    template <class T> Binding<T> live(Binding<T> InspectorPanelInputs::*member) const
    {
        return { [this, member] { return (inputs().*member)(); },
            [this, member](const T& value) { InspectorPageWrite::write(inputs().*member, value); } };
    }

private:
    const InspectorPanelInputs* m_inputs = nullptr;
    InspectorPanelState* m_state = nullptr;
    QVBoxLayout* m_rows = nullptr;
    bool m_updateScheduled = false;
};

// Text of a page that wraps onto as many lines as the panel's width needs, in
// the system font at `points` and a hierarchical label colour (2: secondary).
class WrappingText : public QLabel {
    Q_OBJECT
public:
    WrappingText(const QString& text, double points, int level = 2, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level;
};

namespace InspectorPage {
// The speaker symbol for a volume from 0 to 1: "speaker.slash.fill" at exactly
// 0, "speaker.fill" below 0.33, "speaker.wave.1.fill" below 0.66,
// "speaker.wave.2.fill" otherwise (single-precision thresholds).
QString volumeIcon(float volume);

// Calls an action of the inputs through a copy: the action may hand the panel
// new inputs, which replace the one being called.
template <class F, class... A> void call(const F& action, A&&... args)
{
    const F copy = action;
    if (copy)
        copy(std::forward<A>(args)...);
}
using InspectorPageWrite::write;
// A binding that runs `after` with the written value once it is stored, and
// only when it differs from the value read before (a picker that reports the
// user's choice, not a value handed in).
template <class T> Binding<T> reportingChanges(Binding<T> source, std::function<void(const T&)> after)
{
    return { [source] { return source(); },
        [source, after](const T& value) {
            if (source() == value)
                return;
            source.write(value);
            if (after)
                after(value);
        } };
}

// The inputs of a labelled slider row.
LabeledSlider::Inputs slider(const QString& label, Binding<double> value, double lower, double upper,
    const QString& suffix, int decimals, std::function<void()> onChanged = {},
    std::function<void(bool)> onEditingChanged = {}, const QString& icon = {});
} // namespace InspectorPage
