// The chip buttons of the pages: a preset value (a zoom level, a playback
// speed) in a rounded box that is tinted with the accent while selected, or a
// tool label (a symbol and a title) on an accent or gray background. The
// whole box takes clicks; Tab focuses it and Space presses it.
#pragma once

#include <QAbstractButton>

class PresetChip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look {
        // 11-point medium monospaced text, 4 points above and below; accent at
        // 25 % and an accent border when selected, else clear with a faint
        // border; shares the row's width with its neighbours.
        preset,
        // A symbol and the title in the 11-point system font, padded 8 by 4
        // points, accent at 20 % when selected, else gray at 15 %.
        tool,
    };

    PresetChip(Look look, const QString& title, const QString& symbol = {}, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // A zoom level's text: the value with "%g" and "x" (1.25x, 2x).
    static QString zoomText(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QString m_symbol;
    bool m_selected = false;
};
