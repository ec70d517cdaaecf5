// A system symbol drawn at a symbol size in one of the hierarchical label
// colours (or a fixed colour), looked up at paint time.
#pragma once

#include <QColor>
#include <QWidget>

class InspectorSymbol : public QWidget {
    Q_OBJECT
public:
    // `level`: 1 primary ... 4 quaternary.
    InspectorSymbol(const QString& name, double points, int level, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    double m_points;
    int m_level;
};
