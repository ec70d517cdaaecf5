// A horizontal hairline in the separator colour.
#pragma once

#include <QWidget>

class InspectorDivider : public QWidget {
    Q_OBJECT
public:
    explicit InspectorDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 10, 1 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
