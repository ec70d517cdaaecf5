/*
 * Places items in a grid whose column count follows from the width. Measuring and placing share
 * one routine, layOut(): heightForWidth() runs it without moving the items and setGeometry() runs
 * it to position them, so the reported height and the placement agree. The layout owns its items
 * and deletes the ones it still holds when it is destroyed.
 */
#include <algorithm>

#include <QWidget>

#include "Inspector/AdaptiveGridLayout.h"

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, int rowSpacing, QWidget* parent)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_spacing(spacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    // The destructor's loop ends on this null, once index 0 is past the end.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    // n columns need n widths but only n - 1 gaps, so one gap is added before dividing: with
    // minimum 100, spacing 10 and width 320, 330 / 110 gives 3. At least 1, since layOut() divides
    // and steps by the result.
    return std::max(1, (width + m_spacing) / (m_minimumColumnWidth + m_spacing));
}

QSize AdaptiveGridLayout::sizeHint() const
{
    return minimumSize();
}

// The height comes from heightForWidth(); the minimum is one tile.
QSize AdaptiveGridLayout::minimumSize() const
{
    QSize size(m_minimumColumnWidth, 0);
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->sizeHint());
    return size;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return layOut(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    layOut(rect, true);
}

int AdaptiveGridLayout::layOut(const QRect& rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    const double cellWidth = double(rect.width() - (columns - 1) * m_spacing) / columns;
    int y = rect.y();
    for (qsizetype first = 0; first < m_items.size(); first += columns) {
        const qsizetype last = std::min<qsizetype>(m_items.size(), first + columns);
        int rowHeight = 0;
        for (qsizetype i = first; i < last; ++i)
            rowHeight = std::max(rowHeight, m_items[i]->sizeHint().height());
        if (apply) {
            for (qsizetype i = first; i < last; ++i) {
                const QSize hint = m_items[i]->sizeHint();
                // Kept fractional up to the final cast, so rounding does not add up across the
                // columns.
                const double cellX = rect.x() + double(i - first) * (cellWidth + m_spacing);
                const int width = std::min(hint.width(), int(cellWidth));
                m_items[i]->setGeometry(QRect(int(cellX + (cellWidth - width) / 2), y, width, rowHeight));
            }
        }
        // No gap follows the last row; an empty layout has height 0.
        y += rowHeight + (last < m_items.size() ? m_rowSpacing : 0);
    }
    return y - rect.y();
}
