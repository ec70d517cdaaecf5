// A segmented control: a row of checkable segments, each tagged with an
// integer. At most one segment is marked: the one whose tag equals the
// selection given; a selection that matches no tag (or none) marks none.
// A click (or Space on a focused segment) calls onSelect with the segment's
// tag, also for the marked one; the picker marks the new segment only when its
// builder passes the new selection back.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QWidget>

class QAbstractButton;

class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    struct Option {
        Option(QString title, int tag, QString symbol = {}, QString help = {})
            : title(std::move(title))
            , tag(tag)
            , symbol(std::move(symbol))
            , help(std::move(help))
        {
        }
        QString title; // shown unless a symbol is given
        int tag = 0;
        QString symbol; // a system symbol shown instead of the title; empty for none
        QString help; // tooltip; empty for none
    };
    struct Inputs {
        QList<Option> options;
        std::optional<int> selected;
        std::function<void(int)> onSelect; // empty: absent
    };

    explicit SegmentedPicker(Inputs inputs, QWidget* parent = nullptr);

    // New inputs: the segments are rebuilt only when the options change.
    void setInputs(Inputs inputs);
    // The index of the marked segment, or -1.
    int markedIndex() const;
    QAbstractButton* segment(int index) const;
    int count() const { return int(m_buttons.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    Inputs m_inputs;
    QList<QAbstractButton*> m_buttons;
};
