// Tiles in rows of equal columns: as many columns of at least `minimumColumnWidth`
// as fit the width, `spacing` apart, every column equally wide, each tile
// centred in its cell at its own size hint; rows `rowSpacing` apart and as tall
// as their tallest tile.
#pragma once

#include <QLayout>
#include <QList>

class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumnWidth, int spacing, int rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    // The number of columns at `width`.
    int columnsFor(int width) const;

private:
    int layOut(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_minimumColumnWidth;
    int m_spacing;
    int m_rowSpacing;
};
