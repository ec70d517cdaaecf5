// A popover anchored to a rectangle of a widget (a lane's block, a keyframe):
// a Qt::Popup panel with an arrow pointing at the anchor, holding one content
// widget. It closes on a click outside (Qt's popup rule) and on Escape, and
// calls `onDismissed` once however it closes, so its owner clears the id of
// the item being edited.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class TimelinePopover : public QWidget {
    Q_OBJECT
public:
    TimelinePopover(QWidget* content, QWidget* parent);
    ~TimelinePopover() override;

    // Shows the popover below (or, without room, above) `anchor` given in
    // `widget`'s coordinates.
    void showAt(QWidget* widget, const QRect& anchor);
    void setOnDismissed(std::function<void()> callback) { m_onDismissed = std::move(callback); }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_content;
    bool m_arrowUp = true;
    int m_arrowX = 0;
    std::function<void()> m_onDismissed;
};
