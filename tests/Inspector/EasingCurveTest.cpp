#include <cmath>

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Inspector/EasingCurveEditorCanvas.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/EasingCurveThumbnail.h"
#include "InspectorTestSupport.h"

namespace {

// 232 points square: W = H = 200, so 100 points per unit of y.
constexpr int kSide = 232;

struct CanvasFixture {
    explicit CanvasFixture(EasingCurve curve, int side = kSide)
        : canvas({ curve, [this](const EasingCurve& c) { reports.push_back(c); } })
    {
        canvas.setFixedSize(side, side);
        canvas.show();
    }
    QPoint handle(int n) const { return canvas.geometry().toView(n == 1 ? canvas.cp1() : canvas.cp2()).toPoint(); }
    EasingCurveEditorCanvas canvas;
    std::vector<EasingCurve> reports;
};

} // namespace

TEST(EasingCurveTest, DragArithmetic)
{
    const EasingCurveGeometry g { kSide, kSide };
    ASSERT_EQ(g.plotWidth(), 200);
    // W points right is +1.0 in x; H/2 points up is +1.0 in y.
    EXPECT_EQ(g.dragged({ 0, 0 }, 200, 0)->x, 1.0);
    EXPECT_EQ(g.dragged({ 0, -0.25 }, 0, -100)->y, 0.75);
    EXPECT_EQ(g.dragged({ 0.5, 0.5 }, 0, 0)->x, 0.5);
    // Clamps: far left and up, far right and down.
    EXPECT_EQ(*g.dragged({ 0.3, 0.2 }, -5000, -5000), (Point { 0, 1.5 }));
    EXPECT_EQ(*g.dragged({ 0.3, 0.2 }, 5000, 5000), (Point { 1, -0.5 }));
    // Y(1) is a quarter of the way down the plot, Y(0) three quarters.
    EXPECT_EQ(g.toView({ 0, 1 }).y(), 16 + 50);
    EXPECT_EQ(g.toView({ 0, 0 }).y(), 16 + 150);
    // A plot without room takes no drags.
    for (const double side : { 32.0, 20.0, 0.0 })
        EXPECT_FALSE((EasingCurveGeometry { side, kSide }.dragged({ 0.5, 0.5 }, 10, 10))) << side;
}

TEST(EasingCurveTest, HandleDragReportsOnceAtReleaseAndIgnoresTheOwnerMeanwhile)
{
    CanvasFixture f({ 0.42, 0, 0.58, 1 });
    const QPoint start = f.handle(1);
    QTest::mousePress(&f.canvas, Qt::LeftButton, {}, start);
    EXPECT_EQ(f.canvas.draggedHandle(), 1);
    QTest::mouseMove(&f.canvas, start + QPoint(-40, -40));
    QTest::mouseMove(&f.canvas, start + QPoint(-4000, -4000));
    EXPECT_EQ(f.canvas.cp1(), (Point { 0, 1.5 }));
    // The owner's change during the drag moves neither handle.
    f.canvas.setInputs({ { 0.1, 0.1, 0.9, 0.9 }, [&f](const EasingCurve& c) { f.reports.push_back(c); } });
    EXPECT_EQ(f.canvas.cp2(), (Point { 0.58, 1 }));
    EXPECT_TRUE(f.reports.empty());
    QTest::mouseRelease(&f.canvas, Qt::LeftButton, {}, start + QPoint(-4000, -4000));
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0], (EasingCurve { 0, 1.5, 0.58, 1 }));
    EXPECT_EQ(f.canvas.draggedHandle(), 0);

    // Handle 2 far right and down; a press without movement reports once too.
    const QPoint second = f.handle(2);
    QTest::mousePress(&f.canvas, Qt::LeftButton, {}, second);
    QTest::mouseMove(&f.canvas, second + QPoint(4000, 4000));
    QTest::mouseRelease(&f.canvas, Qt::LeftButton, {}, second + QPoint(4000, 4000));
    EXPECT_EQ(f.reports.back(), (EasingCurve { 0, 1.5, 1, -0.5 }));
    QTest::mousePress(&f.canvas, Qt::LeftButton, {}, f.handle(2));
    QTest::mouseRelease(&f.canvas, Qt::LeftButton, {}, f.handle(2));
    EXPECT_EQ(f.reports.size(), 3u);
    EXPECT_EQ(f.reports.back(), f.reports[1]);

    // After the release a new curve moves both handles.
    f.canvas.setInputs({ { 0.25, 0.1, 0.25, 1 }, {} });
    EXPECT_EQ(f.canvas.cp1(), (Point { 0.25, 0.1 }));
    EXPECT_EQ(f.canvas.cp2(), (Point { 0.25, 1 }));
}

TEST(EasingCurveTest, OverlappingHandlesGiveTheSecondAndATinyCanvasReportsOnlyFinitePoints)
{
    CanvasFixture overlap({ 0.5, 0.5, 0.5, 0.5 });
    QTest::mousePress(&overlap.canvas, Qt::LeftButton, {}, overlap.handle(1));
    EXPECT_EQ(overlap.canvas.draggedHandle(), 2);
    QTest::mouseRelease(&overlap.canvas, Qt::LeftButton, {}, overlap.handle(1));

    CanvasFixture tiny({ 0.42, 0, 0.58, 1 }, 30);
    const QPoint start = tiny.handle(1);
    QTest::mousePress(&tiny.canvas, Qt::LeftButton, {}, start);
    QTest::mouseMove(&tiny.canvas, start + QPoint(10, -10));
    QTest::mouseRelease(&tiny.canvas, Qt::LeftButton, {}, start + QPoint(10, -10));
    ASSERT_EQ(tiny.reports.size(), 1u);
    const EasingCurve c = tiny.reports[0];
    EXPECT_TRUE(std::isfinite(c.x1) && std::isfinite(c.y1) && std::isfinite(c.x2) && std::isfinite(c.y2));
    EXPECT_EQ(c, (EasingCurve { 0.42, 0, 0.58, 1 }));
}

TEST(EasingCurveTest, TilesMarkExactMatchesOnly)
{
    struct Case {
        EasingCurve curve;
        QList<int> marked;
    };
    const Case cases[] = {
        { { 0.42, 0, 0.58, 1 }, { 3 } },
        { { 0.42, 0, 0.58, 1.0000001 }, {} },
        { { 0.25, 0.1, 0.25, 1.0 }, {} }, // the item default, "ease", has no tile
        { { 0, 0, 1, 1 }, { 0 } },
        { { 0.175, 0.885, 0.32, 1.275 }, { 5 } },
    };
    for (const Case& c : cases) {
        EasingCurvePickerSection section({ QStringLiteral("Fade In"), c.curve, {} });
        EXPECT_EQ(section.markedTiles(), c.marked) << c.curve.x1 << " " << c.curve.y2;
    }

    std::vector<EasingCurve> reports;
    EasingCurvePickerSection section({ QStringLiteral("Fade In"), { 0.42, 0, 0.58, 1 },
        [&reports](const EasingCurve& c) { reports.push_back(c); } });
    section.show();
    QTest::mouseClick(section.tile(3), Qt::LeftButton);
    QTest::mouseClick(section.tile(4), Qt::LeftButton);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (EasingCurve { 0.42, 0, 0.58, 1 }));
    EXPECT_EQ(reports[1], (EasingCurve { 0.6, -0.28, 0.735, 0.045 }));
    // The section shows a choice only once it is passed back.
    EXPECT_EQ(section.markedTiles(), QList<int> { 3 });
}

TEST(EasingCurveTest, ThumbnailCurves)
{
    for (const QPointF& p : EasingCurveThumbnail::curvePoints({ 0, 0, 1, 1 }, 22, 22))
        EXPECT_NEAR(p.x() + p.y(), 22, 1e-9); // on the diagonal from (2, 20) to (20, 2)
    double lowest = 0;
    for (const QPointF& p : EasingCurveThumbnail::curvePoints(easingCurve(EasingPreset::backIn), 22, 22))
        lowest = std::max(lowest, p.y());
    EXPECT_GT(lowest, 20); // dips below the lower inset line
    double highest = 22;
    for (const QPointF& p : EasingCurveThumbnail::curvePoints(easingCurve(EasingPreset::backOut), 22, 22))
        highest = std::min(highest, p.y());
    EXPECT_LT(highest, 2); // rises above the upper one
}
