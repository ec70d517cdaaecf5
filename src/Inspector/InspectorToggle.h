// A titled switch row: the title at the leading end, a painted toggle at the
// trailing end. A click on the toggle (or Space while it has focus) calls
// onToggle with the flipped state; the toggle shows the new state only when
// its builder passes it back in `isOn`. Setting inputs never reports.
#pragma once

#include <functional>

#include <QWidget>

class InspectorText;
class QAbstractButton;

class InspectorToggle : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString title; // empty: the toggle alone
        bool isOn = false;
        std::function<void(bool)> onToggle; // empty: absent
    };

    explicit InspectorToggle(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    bool isOn() const { return m_inputs.isOn; }
    QAbstractButton* toggle() const { return m_toggle; }

private:
    Inputs m_inputs;
    InspectorText* m_title = nullptr;
    QAbstractButton* m_toggle = nullptr;
};
