/*
 * Checks how a flow layout breaks children into rows, first through static functions that take
 * plain sizes, then through a real layout holding widgets. The static part covers row breaking,
 * total size and positions without any window. The widget part repeats the one-point boundary to
 * show that the height for a width matches the geometry set.
 */
#include <QWidget>

#include <gtest/gtest.h>

#include "Inspector/FlowLayout.h"

namespace {
using Rows = std::vector<std::vector<int>>;

// A child of a fixed ideal size.
class Block : public QWidget {
public:
    Block(QSize size, QWidget* parent)
        : QWidget(parent)
        , m_size(size)
    {
    }
    // The layout tests below rely on this hint, as a bare QWidget has no valid one.
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};
} // namespace

TEST(FlowLayoutTest, RowBreaking)
{
    struct Case {
        const char* name;
        std::vector<double> widths;
        std::optional<double> proposed;
        Rows expected;
    };
    // With spacing 10, three widths of 40 need 40 + 10 + 40 + 10 + 40 = 140, so 139 pushes the
    // last to a new row. A child wider than the proposal still gets a row, and no children give
    // one empty row.
    const Case cases[] = {
        { "exact fit stays", { 40, 40, 40 }, 140, { { 0, 1, 2 } } },
        { "one short breaks", { 40, 40, 40 }, 139, { { 0, 1 }, { 2 } } },
        { "unspecified width", { 400, 400, 400 }, std::nullopt, { { 0, 1, 2 } } },
        { "zero width", { 10, 20, 30 }, 0, { { 0 }, { 1 }, { 2 } } },
        { "too wide alone", { 300, 20 }, 100, { { 0 }, { 1 } } },
        { "no children", {}, 100, { {} } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowLayout::computeRows(c.widths, c.proposed, 10), c.expected) << c.name;
}

TEST(FlowLayoutTest, SizeAndPlacement)
{
    // Rows of heights 20 and 30: 20 + 10 + 30, no spacing after the last row.
    const std::vector<QSizeF> sizes { { 40, 20 }, { 40, 10 }, { 40, 30 } };
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, 139, 10), QSizeF(139, 60));
    // Without a proposed width all three share one row: the height is the tallest child's 30 and
    // the width is reported as 0.
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, std::nullopt, 10), QSizeF(0, 30));
    EXPECT_EQ(FlowLayout::sizeThatFits({}, 100, 10), QSizeF(100, 0));
    EXPECT_EQ(FlowLayout::sizeThatFits({}, std::nullopt, 10), QSizeF(0, 0));
    // The second x is 5 + 40 + 10 = 55; the second row's y is 7 + 20 + 10 = 37.
    const auto at = FlowLayout::placements(sizes, { 5, 7 }, 139, 10);
    EXPECT_EQ(at, (std::vector<QPointF> { { 5, 7 }, { 55, 7 }, { 5, 37 } }));

    // The real layout with widgets: heightForWidth and geometry agree.
    QWidget host;
    auto* layout = new FlowLayout(4, &host);
    for (const QSize s : { QSize(60, 20), QSize(60, 24), QSize(60, 20) })
        layout->addWidget(new Block(s, &host));
    // Three widths of 60 and two gaps of 4 make exactly 188.
    EXPECT_EQ(layout->heightForWidth(188), 24);
    EXPECT_EQ(layout->heightForWidth(187), 24 + 4 + 20);
    layout->setGeometry(QRect(0, 0, 187, 48));
    EXPECT_EQ(layout->itemAt(2)->geometry(), QRect(0, 28, 60, 20));
}
