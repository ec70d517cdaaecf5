// The small controls at the trailing end of a lane's header cell, described
// from the lane record alone (which buttons, their symbols, help texts,
// enabled states and actions), and the widgets that show them: the 14-pt lane
// icon button, the subtitle lane's 18-pt one, the "Generate" text button and
// the mini spinner. Each action reads the record captured when the controls
// were last applied.
#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QString>

#include "Editor/AutomationLaneContent.h"

struct LaneControl {
    enum class Kind { icon, subtitleIcon, generateText, spinner };
    Kind kind = Kind::icon;
    QString symbol; // empty for the text button and the spinner
    int pointSize = 9;
    QString help;
    bool enabled = true;
    std::function<void()> action; // does nothing when the record's callback is absent

    friend bool operator==(const LaneControl& a, const LaneControl& b)
    {
        return a.kind == b.kind && a.symbol == b.symbol && a.pointSize == b.pointSize && a.help == b.help
            && a.enabled == b.enabled;
    }
};

// The controls of one lane, left to right; none for the empty lane.
std::vector<LaneControl> laneControls(const AutomationLaneContent& lane);

// The selected range's enabled flag: true without a selection or when no
// range has the selected id.
template <class Range> bool selectedRangeIsEnabled(const std::vector<Range>& ranges, const OptionalUuid& selectedId)
{
    if (!selectedId)
        return true;
    for (const Range& range : ranges)
        if (range.id == *selectedId)
            return range.enabled;
    return true;
}

// A lane control button: its label is its whole look (a symbol on a gray
// rounded square, or "Generate" on cyan).
class LaneControlButton : public QAbstractButton {
    Q_OBJECT
public:
    LaneControlButton(const LaneControl& control, QWidget* parent = nullptr);
    const LaneControl& control() const { return m_control; }
    // Takes a new description of the same kind (so the same size): symbol,
    // help, enabled state and action.
    void setControl(const LaneControl& control);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LaneControl m_control;
};

// The platform's indeterminate spinner at mini size: a painted arc that turns
// while shown. Tests freeze every spinner so pictures and paint counts hold.
class TimelineSpinner : public QWidget {
    Q_OBJECT
public:
    explicit TimelineSpinner(int diameter, QWidget* parent = nullptr);
    static void setAnimationsFrozen(bool frozen);
    QSize sizeHint() const override { return { m_diameter, m_diameter }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    int m_timer = 0;
};

// The widgets of `controls`, left to right, 2 pt apart, in a row widget.
QWidget* makeLaneControlsRow(const std::vector<LaneControl>& controls, QWidget* parent);
// Applies `controls` to the widgets of a row made by makeLaneControlsRow when
// they are as many and of the same kinds, so a hovered or focused button
// stays the same widget; false (and the row untouched) when they are not.
bool updateLaneControlsRow(QWidget* row, const std::vector<LaneControl>& controls);
