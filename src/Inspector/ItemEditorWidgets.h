// Small widgets and builders the selected-item editors share: caption and
// value rows, the item-count footer, the bordered buttons, the alignment
// icon buttons, the speed preset chip, a wrapping hint, the annotation text
// box, and commit-on-release slider inputs in the labelled slider's format.
#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QWidget>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorPanelInputs.h"

class InspectorText;
class QPlainTextEdit;

namespace ItemEditorWidgets {

// A row of caption (11 points, secondary) and, at the trailing end, a value
// in the 10-point monospaced font, secondary. Returns the value text.
InspectorText* valueRow(QWidget* owner, const QString& caption);
// The item-count footer (10 points, secondary) with 4 points above it.
// Returns the text.
InspectorText* footer(QWidget* owner);
// The footer's count for the track holding the selected item.
QString trackItemCount(TrackID track, const InspectorPanelInputs& inputs);
// The not-found line: 11 points, secondary.
InspectorText* notFoundText(const QString& text, QWidget* parent);

// Inputs of a commit-on-release slider whose value text reads like a
// labelled slider's (LabeledSlider::formattedValue) of the shown value.
CommitOnReleaseSlider::Inputs releaseSlider(const QString& label, double display, double lower, double upper,
    const QString& suffix, int decimals, std::function<void(double)> onCommit);

// A report bound to an item: nothing when the owner gave no action.
template <typename Id, typename Action> auto bind(const Action& action, Id id)
{
    return [action, id](auto&&... values) {
        if (action)
            action(id, std::forward<decltype(values)>(values)...);
    };
}

} // namespace ItemEditorWidgets

// A bordered push button at the small control size, with a text or a symbol.
// The destructive role draws its label in the system red. Space presses it
// while it has keyboard focus.
class BorderedButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { normal, destructive };
    enum class Width { fitting, full };

    BorderedButton(const QString& text, const QString& symbol, Role role, Width width, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    Role role() const { return m_role; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    Role m_role;
};

// A plain 26 x 22 icon button that shows whether its case is the current one
// (the accent at 20 % behind it, else gray at 15 %). It reports every click,
// also on the current case.
class AlignmentButton : public QAbstractButton {
    Q_OBJECT
public:
    AlignmentButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return { 26, 22 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_current = false;
};

// The label of a speed preset button: the preset as a multiplier in the
// 11-point medium monospaced font in the primary label colour, the accent
// behind (at 25 %) and around it while selected. Takes the width it is
// offered, so the chips of a row share it.
class SpeedPresetChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedPresetChip(double preset, QWidget* parent = nullptr);
    double preset() const { return m_preset; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_preset;
    bool m_selected = false;
};

// A hint in the 10-point font, secondary, wrapped onto as many lines as the
// width needs.
class WrappingHint : public QWidget {
    Q_OBJECT
public:
    WrappingHint(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The annotation's multi-line text box under the caption "Text": 60 to 120
// points high on the quaternary fill at half opacity. Return inserts a line
// break; Tab moves the focus on. The text typed is committed once, through
// onCommit, when the box loses the focus or leaves the screen (commitPending),
// and only when it differs from the annotation's text. While the box has the
// focus new inputs keep what the user typed; otherwise the annotation's text
// replaces it. Inputs never report.
class AnnotationTextBox : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString text; // the annotation's text as the model holds it
        std::function<void(const QString&)> onCommit; // empty: absent
    };
    static constexpr int kMinimumHeight = 60;
    static constexpr int kMaximumHeight = 120;

    explicit AnnotationTextBox(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    QPlainTextEdit* field() const { return m_field; }
    bool isFieldFocused() const { return m_focused; }
    // Commits the typed text if it differs from the annotation's and was not
    // committed already.
    void commitPending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    Inputs m_inputs;
    std::optional<QString> m_lastCommitted; // since the model's text last changed
    bool m_focused = false;
    QWidget* m_box = nullptr;
    QPlainTextEdit* m_field = nullptr;
};
