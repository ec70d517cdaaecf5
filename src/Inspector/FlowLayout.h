// A layout that places its items left to right in rows and starts a new row
// when the next item no longer fits the width, like words in a paragraph.
// `spacing` is both the gap between neighbours in a row and between rows.
// Items keep their ideal size (sizeHint): an item wider than the width sits
// alone on its row at its full width and overflows to the right. Items are
// left-aligned in their row and top-aligned within it; a row is as tall as its
// tallest item. Nothing is cached: every request measures the items again.
#pragma once

#include <optional>
#include <vector>

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    // `spacing` in points; there is no default.
    FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Breaks items of the given widths into rows of indices for a proposed
    // width (none: unbounded). An item moves to a new row only when the row
    // holds an item already and the proposed width is less than its right
    // edge; an exact fit stays. No items give one empty row.
    static std::vector<std::vector<int>> computeRows(
        const std::vector<double>& widths, std::optional<double> proposedWidth, double spacing);
    // The size for a proposal: the proposed width (0 when none) and the sum of
    // the rows' heights plus the spacing between rows.
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth, double spacing);
    // Top-left corners of the items placed from `origin` for a proposed width.
    static std::vector<QPointF> placements(
        const std::vector<QSizeF>& sizes, QPointF origin, std::optional<double> proposedWidth, double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> itemSizes() const;

    double m_spacing;
    QList<QLayoutItem*> m_items;
};
