/*
 * Measuring and placing share one row-breaking pass: computeRows turns widths into rows of
 * indices, sizeThatFits adds up the heights of those rows, and placements turns them into corners.
 * The QLayout overrides feed that pass with the items' sizes from itemSizes and the width Qt
 * gives, and round the results to whole pixels. heightForWidth and setGeometry use the same widths
 * and spacing, so the height reported for a width matches the rows laid out at it. The layout owns
 * the items in m_items until takeAt hands them to the caller.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

#include "Inspector/FlowLayout.h"

FlowLayout::FlowLayout(double spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

std::vector<std::vector<int>> FlowLayout::computeRows(
    const std::vector<double>& widths, std::optional<double> proposedWidth, double spacing)
{
    const double available = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    // Starting with one empty row keeps rows.back() valid for the first item.
    std::vector<std::vector<int>> rows(1);
    // The right edge of the current row so far. Widths 40, 40, 40 with spacing 10 in 100: the
    // edges are 40 and 90, the third item would end at 140, so it opens a second row with x = 40.
    double x = 0;
    for (int i = 0; i < int(widths.size()); ++i) {
        const double w = widths[size_t(i)];
        // The first item of a row skips the width test, so an item that is too wide leaves no
        // empty row before it.
        if (!rows.back().empty()) {
            x += spacing;
            if (available < x + w) {
                rows.push_back({ i });
                x = w;
                continue;
            }
        }
        rows.back().push_back(i);
        x += w;
    }
    return rows;
}

namespace {

std::vector<double> widthsOf(const std::vector<QSizeF>& sizes)
{
    std::vector<double> widths;
    widths.reserve(sizes.size());
    for (const QSizeF& s : sizes)
        widths.push_back(s.width());
    return widths;
}

// An empty row has height 0, so a layout without items asks for no height.
double rowHeight(const std::vector<int>& row, const std::vector<QSizeF>& sizes)
{
    double height = 0;
    for (int i : row)
        height = std::max(height, sizes[size_t(i)].height());
    return height;
}

} // namespace

QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth, double spacing)
{
    const auto rows = computeRows(widthsOf(sizes), proposedWidth, spacing);
    double height = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        height += (r > 0 ? spacing : 0) + rowHeight(rows[r], sizes);
    return { proposedWidth.value_or(0), height };
}

std::vector<QPointF> FlowLayout::placements(
    const std::vector<QSizeF>& sizes, QPointF origin, std::optional<double> proposedWidth, double spacing)
{
    // Filled by item index, not by row, so that result[i] belongs to sizes[i].
    std::vector<QPointF> result(sizes.size());
    double y = origin.y();
    for (const auto& row : computeRows(widthsOf(sizes), proposedWidth, spacing)) {
        double x = origin.x();
        for (int i : row) {
            result[size_t(i)] = { x, y };
            x += spacing + sizes[size_t(i)].width();
        }
        y += spacing + rowHeight(row, sizes);
    }
    return result;
}

// Empty items keep a 0 x 0 entry instead of being left out, because setGeometry uses one index for
// sizes, corners and m_items.
std::vector<QSizeF> FlowLayout::itemSizes() const
{
    std::vector<QSizeF> sizes;
    sizes.reserve(size_t(m_items.size()));
    for (QLayoutItem* item : m_items)
        sizes.push_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Rounded up so that a fractional spacing does not cut the last row: two rows of 20 with
    // spacing 2.5 need 42.5 and get 43.
    return int(std::ceil(sizeThatFits(itemSizes(), double(width), m_spacing).height()));
}

QSize FlowLayout::minimumSize() const
{
    // No minimum, so a parent may make the layout narrower than its widest item.
    return { 0, 0 };
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row: the layout's own widest wish.
    const auto sizes = itemSizes();
    double width = 0;
    for (size_t i = 0; i < sizes.size(); ++i)
        width += (i > 0 ? m_spacing : 0) + sizes[i].width();
    return { int(std::ceil(width)), int(std::ceil(sizeThatFits(sizes, std::nullopt, m_spacing).height())) };
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const auto sizes = itemSizes();
    const auto corners = placements(sizes, rect.topLeft(), double(rect.width()), m_spacing);
    for (int i = 0; i < m_items.size(); ++i) {
        const QPointF corner = corners[size_t(i)];
        // Corners are rounded here and not while they are summed, so fractions do not add up along
        // a row.
        m_items[i]->setGeometry(
            QRect(QPoint(int(std::lround(corner.x())), int(std::lround(corner.y()))), sizes[size_t(i)].toSize()));
    }
}
