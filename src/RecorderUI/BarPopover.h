// A popover of the recording bar: a rounded floating panel with an arrow that
// points at the button it belongs to, holding the rows of one menu (plain
// buttons with a symbol, check rows, switches, a wrapped notice, dividers).
// It closes on a click outside it (that click is not passed on) and on Esc.
// Main thread.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "RecorderUI/RecordingBarModel.h"

class QPainterPath;
class QVBoxLayout;

// A switch in the platform's style: a capsule with a sliding knob.
class ToggleSwitch final : public QWidget {
    Q_OBJECT
public:
    enum class Size { small, mini };
    ToggleSwitch(Size size, QWidget* parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override;

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Size m_size;
    bool m_on = false;
};

class BarPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShadowMargin = 12;
    static constexpr int kArrowHeight = 8;
    static constexpr int kCornerRadius = 10;

    // `width` in points (240 for the capture-target menu, 220 for the others);
    // `verticalPadding` above the first and below the last row.
    BarPopover(int width, int verticalPadding, QWidget* parent);

    // Replaces the rows; the popover keeps its place and fits its height.
    void setMenu(const RecordingBarModel::Menu& menu);
    const RecordingBarModel::Menu& menu() const { return m_menu; }
    // Shows the popover below `anchor`, its arrow on the anchor's bottom edge.
    void showUnder(QWidget* anchor);
    // The panel's frame (without shadow margin and arrow), Qt global space.
    QRect panelGeometry() const;
    // The point the arrow touches, Qt global space.
    QPoint arrowTip() const;

    // The row widget of a row, for tests: a QAbstractButton for action and
    // check rows, a ToggleSwitch for switches, a QLabel for the notice.
    QWidget* rowWidget(int index) const;

    // A click on an action or check row.
    std::function<void(const RecordingBarModel::MenuRow& row)> onRow;
    // A switch changed.
    std::function<void(const RecordingBarModel::MenuRow& row, bool on)> onToggle;

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    // The panel with its arrow, in the popover's coordinates.
    QPainterPath outline() const;

    int m_width;
    int m_verticalPadding;
    RecordingBarModel::Menu m_menu;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<QWidget*> m_rowWidgets;
    QPointer<QWidget> m_anchor;
    bool m_arrowUp = true;
};
