// A small indeterminate progress spinner (the small control size): twelve
// spokes turning while the widget is shown.
#pragma once

#include <QWidget>

class InspectorSpinner : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 16, 16 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_timer = 0;
    int m_step = 0;
};
