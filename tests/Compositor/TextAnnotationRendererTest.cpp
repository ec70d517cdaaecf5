// Text annotations drawn into the frame-sized overlay: which entries draw,
// boxes, clipping, alignment, truncation and the reused texture.
#include "Compositor/TextAnnotationRenderer.h"
#include "RenderingTestSupport.h"

namespace {

// The screen covers the whole 400 x 200 frame, so boxes are fractions of it.
const Size kRender { 400, 200 };
const Rect kScreen { { 0, 0 }, { 400, 200 } };

// Origin and size are fractions of the screen: { 0.1, 0.1 } with { 0.5, 0.5 } starts at 0.1 * 400
// = 40 and 0.1 * 200 = 20 and spans 200 x 100 pixels, which gives x 40...240, rows 20...120.
TimelineAnnotation textBox(Point origin, Size size, const std::string& text)
{
    TimelineAnnotation a;
    a.id = Uuid::random();
    a.shape = AnnotationShape::text(origin, size);
    a.text = text;
    a.fontSize = 20;
    a.color = { 1, 1, 1, 1 };
    a.textAlignment = AnnotationTextAlignment::left;
    a.verticalAlignment = AnnotationVerticalAlignment::top;
    return a;
}

// The first and last column and row holding any ink inside `area`.
QRect inkBounds(const QImage& image, QRect area)
{
    // The starting values lie outside the image, so the first inked pixel sets all four bounds,
    // and `right` still at -1 means there was no ink.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    // QRect's right() and bottom() are the last column and row inside it, hence <= in both loops.
    // `area` must lie within the image, as pixel() needs valid coordinates.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Alpha of 40 or less does not count, so faint antialiased edges cannot widen the
            // bounds.
            if (qAlpha(image.pixel(x, y)) > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

class TextAnnotationRendererTest : public OverlayRendererTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only leaves the base's own SetUp; this check ends this one
        // too, before m_context is dereferenced.
        ASSERT_NO_FATAL_FAILURE(OverlayRendererTest::SetUp());
        m_renderer = std::make_unique<TextAnnotationRenderer>(*m_context);
    }

    // The screen stays kScreen whatever `size` is.
    QImage overlay(const std::vector<TextAnnotationRenderer::Entry>& entries, Size size = kRender, double scale = 1)
    {
        return pixelsOf(m_renderer->render(entries, kScreen, size, scale));
    }

    std::unique_ptr<TextAnnotationRenderer> m_renderer;
};

} // namespace

TEST_F(TextAnnotationRendererTest, OnlyVisibleTextBoxesDraw)
{
    // No entries gives no texture at all, whereas entries that are all skipped, as below, still
    // give a frame-sized transparent one.
    EXPECT_EQ(m_renderer->render({}, kScreen, kRender, 1), nullptr);

    // The arrow and the rectangle keep a text and full opacity, so only their shape can keep them
    // from drawing.
    TimelineAnnotation arrow = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "arrow");
    arrow.shape = AnnotationShape::arrow({ 0.1, 0.1 }, { 0.5, 0.5 });
    TimelineAnnotation rectangle = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "rectangle");
    rectangle.shape = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.5, 0.5 });
    TimelineAnnotation empty = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "");
    // The red fill would show as ink if a box without text still drew its background.
    empty.backgroundColor = AnnotationColor { 1, 0, 0, 1 };
    TimelineAnnotation unset = empty;
    unset.text = std::nullopt;
    TimelineAnnotation invisible = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "faded out");
    const QImage image = overlay({ { arrow, 1 }, { rectangle, 1 }, { empty, 1 }, { unset, 1 }, { invisible, 0 } });
    EXPECT_EQ(image.size(), QSize(400, 200));
    EXPECT_TRUE(inkBounds(image, image.rect()).isNull());
}

TEST_F(TextAnnotationRendererTest, TheOverlayIsReusedWhileTheFrameSizeStays)
{
    const std::vector<TextAnnotationRenderer::Entry> entries { { textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "A"), 1 } };
    const Gpu::Texture* first = m_renderer->render(entries, kScreen, kRender, 1);
    ASSERT_TRUE(first);
    // The name is kept as a value, so the comparison does not depend on what `first` points to
    // after the next render.
    const auto name = first->name();
    EXPECT_EQ(m_renderer->render(entries, kScreen, kRender, 1)->name(), name);
    // The overlay has the frame's pixel size whatever the render scale.
    const Gpu::Texture* scaled = m_renderer->render(entries, kScreen, kRender, 0.5);
    EXPECT_EQ(scaled->width(), 400);
    const Gpu::Texture* larger = m_renderer->render(entries, kScreen, { 800, 400 }, 2);
    EXPECT_EQ(larger->width(), 800);
    EXPECT_EQ(m_renderer->overlaySize(), (std::pair { 800, 400 }));
    // A frame with no width gives no texture, even with an entry to draw and an overlay left from
    // the call before.
    EXPECT_EQ(m_renderer->render(entries, kScreen, { 0, 400 }, 1), nullptr);
}

TEST_F(TextAnnotationRendererTest, BoxFillsOpacityAndCorners)
{
    TimelineAnnotation box = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "i"); // x 40...240, rows 20...120
    box.backgroundColor = AnnotationColor { 0, 0, 1, 1 };
    struct Case {
        const char* what;
        std::function<void(TimelineAnnotation&)> change;
        float opacity;
        int centreAlpha; // at (200, 100), away from the text
        int cornerAlpha; // at (40, 119)
    };
    // Half opacity expects 0.5 * 255 = 127.5, within 1 of 128. With radius 12 the bottom-left arc
    // is centred on (52, 108), about 16 pixels from the corner pixel, which is therefore left
    // clear.
    const Case cases[] = {
        { "square box", [](TimelineAnnotation&) {}, 1, 255, 255 },
        { "half opacity", [](TimelineAnnotation&) {}, 0.5f, 128, 128 },
        { "rounded box", [](TimelineAnnotation& a) { a.textCornerRadius = 12; }, 1, 255, 0 },
        { "blur fill: no colour", [](TimelineAnnotation& a) { a.blurFill = true; }, 1, 0, 0 },
        { "no background", [](TimelineAnnotation& a) { a.backgroundColor = std::nullopt; }, 1, 0, 0 },
        { "transparent background", [](TimelineAnnotation& a) { a.backgroundColor->alpha = 0; }, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so no change carries over to the next.
        TimelineAnnotation a = box;
        c.change(a);
        const QImage image = overlay({ { a, c.opacity } });
        EXPECT_NEAR(qAlpha(image.pixel(200, 100)), c.centreAlpha, 1) << c.what;
        EXPECT_NEAR(qAlpha(image.pixel(40, 119)), c.cornerAlpha, 1) << c.what;
        // Column 39 is the last one left of the box, so a fill that spills over by one pixel is
        // caught.
        EXPECT_EQ(qAlpha(image.pixel(39, 100)), 0) << c.what;
        // The last three cases have no fill, so there the ink can only be the text.
        EXPECT_FALSE(inkBounds(image, QRect(44, 24, 30, 30)).isNull()) << c.what << ": the text is drawn";
    }
}

TEST_F(TextAnnotationRendererTest, ARoundedBoxClipsItsText)
{
    // Full blocks from the top-left inset: the rounded corner cuts them.
    TimelineAnnotation box = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "\u2588\u2588\u2588\u2588");
    box.fontFamily = "Menlo-Regular";
    box.fontSize = 40;
    const QImage square = overlay({ { box, 1 } });
    EXPECT_GT(qAlpha(square.pixel(45, 25)), 200);
    // The arc of radius 30 is centred on (70, 50): (45, 25) is about 35 pixels away and gets cut,
    // while (70, 45) lies well inside.
    box.textCornerRadius = 30;
    const QImage rounded = overlay({ { box, 1 } });
    EXPECT_EQ(qAlpha(rounded.pixel(45, 25)), 0);
    EXPECT_GT(qAlpha(rounded.pixel(70, 45)), 200);
}

TEST_F(TextAnnotationRendererTest, AlignmentTruncationAndBoxesOffTheFrame)
{
    // The text is inset by 4 pixels on each side: 40 + 4 = 44, 200 - 8 = 192 and 100 - 8 = 92.
    const QRect area(44, 24, 192, 92); // the text area of a box at x 40...240, rows 20...120
    const std::string words = "one two three four five six seven eight nine ten eleven twelve";
    struct Case {
        AnnotationTextAlignment alignment;
        const char* what;
    };
    std::map<AnnotationTextAlignment, QRect> bounds;
    for (auto alignment : { AnnotationTextAlignment::left, AnnotationTextAlignment::center,
             AnnotationTextAlignment::right, AnnotationTextAlignment::justified }) {
        TimelineAnnotation a = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "short");
        a.textAlignment = alignment;
        bounds[alignment] = inkBounds(overlay({ { a, 1 } }), area);
    }
    // The area spans columns 44...235 with its middle at 140; the limits for left and right leave
    // about 4 columns for the glyphs' own side spacing.
    EXPECT_LT(bounds[AnnotationTextAlignment::left].left(), 48);
    EXPECT_NEAR(bounds[AnnotationTextAlignment::center].center().x(), 140, 3);
    EXPECT_GT(bounds[AnnotationTextAlignment::right].right(), 231);

    // Justified lines reach both sides of the text area; the last line does not.
    TimelineAnnotation justified = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, words);
    justified.textAlignment = AnnotationTextAlignment::justified;
    const QImage justifiedImage = overlay({ { justified, 1 } });
    // The strip is 18 rows high, less than the font size of 20, to keep the second line out of the
    // measurement.
    const QRect firstLine = inkBounds(justifiedImage, QRect(44, 24, 192, 18));
    EXPECT_GT(firstLine.right(), 231);
    EXPECT_LT(firstLine.left(), 48);

    // Too many lines: the ones that fit, nothing in the partial line below
    // them, and the text starts at the top inset whatever the vertical alignment.
    TimelineAnnotation tall = textBox({ 0.1, 0.1 }, { 0.5, 0.2 }, words + " " + words); // rows 20...60
    // Set by the first alignment, then the row the other two must match.
    std::optional<int> top;
    for (auto vertical : { AnnotationVerticalAlignment::top, AnnotationVerticalAlignment::middle,
             AnnotationVerticalAlignment::bottom }) {
        tall.verticalAlignment = vertical;
        const QImage image = overlay({ { tall, 1 } });
        const QRect ink = inkBounds(image, QRect(0, 0, 400, 200));
        EXPECT_LE(ink.bottom(), 56); // inside the box's text area
        if (!top)
            top = ink.top();
        EXPECT_EQ(ink.top(), *top);
    }
    EXPECT_LT(*top, 36);

    // Middle and bottom alignment move a short text down.
    TimelineAnnotation low = textBox({ 0.1, 0.1 }, { 0.5, 0.5 }, "x");
    low.verticalAlignment = AnnotationVerticalAlignment::bottom;
    EXPECT_GT(inkBounds(overlay({ { low, 1 } }), area).bottom(), 105);

    // A box half off the frame is drawn where it falls.
    TimelineAnnotation edge = textBox({ 0.9, 0.9 }, { 0.5, 0.5 }, "edge");
    edge.backgroundColor = AnnotationColor { 1, 0, 0, 1 };
    const QImage clipped = overlay({ { edge, 1 } });
    EXPECT_EQ(qAlpha(clipped.pixel(399, 199)), 255);
    EXPECT_EQ(qAlpha(clipped.pixel(355, 175)), 0);
}
