// The keystroke pills: which presses show and how opaque, their labels, the
// layout of the column and the row, and the texture cache.
#include "Compositor/KeystrokeOverlayRenderer.h"
#include "RenderingTestSupport.h"

namespace {

TimelineKeystrokeEvent press(double time, const std::string& keys)
{
    TimelineKeystrokeEvent event;
    event.id = Uuid::random();
    event.time = time;
    event.displayString = keys;
    return event;
}

KeystrokeOverlayStyling styling(
    KeystrokeLayoutDirection direction, KeystrokeVerticalAlignment vertical, KeystrokeHorizontalAlignment horizontal)
{
    KeystrokeOverlayStyling s;
    s.textColor = { 1, 1, 1, 0 }; // invisible text: the probes see the pills alone
    s.backgroundColor = { 0, 0, 0, 1 };
    s.layoutDirection = direction;
    s.verticalAlignment = vertical;
    s.horizontalAlignment = horizontal;
    return s;
}

class KeystrokeOverlayRendererTest : public OverlayRendererTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OverlayRendererTest::SetUp());
        m_renderer = std::make_unique<KeystrokeOverlayRenderer>(*m_context);
    }

    // The alpha in the middle of each run of drawn pixels along one row (or
    // column), starting from the given end.
    static std::vector<int> runAlphas(const QImage& image, int line, bool alongRow, bool fromEnd)
    {
        const int length = alongRow ? image.width() : image.height();
        std::vector<int> alphas;
        int start = -1;
        for (int i = 0; i <= length; ++i) {
            const int at = fromEnd ? length - 1 - i : i;
            const bool drawn = i < length && qAlpha(alongRow ? image.pixel(at, line) : image.pixel(line, at)) > 0;
            if (drawn && start < 0)
                start = i;
            if (!drawn && start >= 0) {
                const int middle = fromEnd ? length - 1 - (start + i) / 2 : (start + i) / 2;
                alphas.push_back(qAlpha(alongRow ? image.pixel(middle, line) : image.pixel(line, middle)));
                start = -1;
            }
        }
        return alphas;
    }

    static QImage pixels(const KeystrokeOverlayRenderer::Result& result) { return pixelsOf(result.texture.get()); }

    std::unique_ptr<KeystrokeOverlayRenderer> m_renderer;
};

} // namespace

TEST(KeystrokeOverlayEntriesTest, PressesShowForASecondAndFadeAfterThreeTenths)
{
    const std::vector<TimelineKeystrokeEvent> events {
        press(8.99, "A"), // 1.01 s before: gone
        press(9.0, "B"), // exactly 1.0 s before: listed, invisible
        press(9.35, "C"), // 0.65 s: half
        press(9.7, "D"), // 0.3 s: fully opaque
        press(10.5, "E"), // later than the frame: not shown, older ones still are
    };
    const auto entries = KeystrokeOverlayRenderer::visibleEntries(events, 10.0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].event.displayString, "D");
    EXPECT_NEAR(entries[0].opacity, 1.0, 1e-9);
    EXPECT_EQ(entries[1].event.displayString, "C");
    EXPECT_NEAR(entries[1].opacity, 0.5, 1e-9);
    EXPECT_EQ(entries[2].event.displayString, "B");
    EXPECT_NEAR(entries[2].opacity, 0.0, 1e-9);
    EXPECT_TRUE(KeystrokeOverlayRenderer::visibleEntries(events, 20.0).empty());

    std::vector<TimelineKeystrokeEvent> six;
    for (int i = 0; i < 6; ++i)
        six.push_back(press(9.2 + 0.1 * i, std::string(1, char('1' + i))));
    const auto newest = KeystrokeOverlayRenderer::visibleEntries(six, 10.0);
    ASSERT_EQ(newest.size(), 5u);
    EXPECT_EQ(newest.front().event.displayString, "6");
    EXPECT_EQ(newest.back().event.displayString, "2");
}

TEST(KeystrokeOverlayEntriesTest, LabelsUseKeySymbols)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Cmd+Shift+A", "\u2318\u21E7A" },
        { "Fwd Delete", "\u2326" },
        { "Ctrl+Up", "\u2303\u2191" },
        { "Opt+F5", "\u2325F5" },
        { "Return", "\u21A9" },
        { "Enter", "\u21A9" },
        { "cmd", "cmd" },
        { "+++", "" },
    };
    for (const auto& [keys, label] : cases)
        EXPECT_EQ(KeystrokeOverlayRenderer::symbolize(keys), label) << keys;
    EXPECT_EQ(KeystrokeOverlayRenderer::keySymbols().size(), 15u);
}

TEST_F(KeystrokeOverlayRendererTest, TheNewestPillSitsAtTheAnchoredEdge)
{
    // The newest press fully opaque, the older one half faded; scale 2.
    const std::vector<TimelineKeystrokeEvent> events { press(9.35, "Cmd+C"), press(9.9, "Cmd+V") };
    using D = KeystrokeLayoutDirection;
    using V = KeystrokeVerticalAlignment;
    using H = KeystrokeHorizontalAlignment;
    struct Case {
        const char* what;
        KeystrokeOverlayStyling styling;
        int line; // the column or row the pills line up on
        bool alongRow;
        bool fromEnd;
    };
    // Column: 160 x 300 px, pills 52 high with 8 px gaps. Row: 500 x 68 px.
    const Case cases[] = {
        { "column from the top left", styling(D::vertical, V::top, H::left), 14, false, false },
        { "column from the bottom right", styling(D::vertical, V::bottom, H::right), 146, false, true },
        { "row from the left", styling(D::horizontal, V::bottom, H::left), 34, true, false },
        { "row from the right", styling(D::horizontal, V::top, H::right), 34, true, true },
    };
    for (const Case& c : cases) {
        const auto result = m_renderer->render(events, 10.0, { 0.5, 0.5 }, { 1000, 500 }, 1.0, 2.0, c.styling);
        const QImage image = pixels(result);
        const std::vector<int> alphas = runAlphas(image, c.line, c.alongRow, c.fromEnd);
        ASSERT_EQ(alphas.size(), 2u) << c.what;
        EXPECT_EQ(alphas[0], 255) << c.what;
        EXPECT_NEAR(alphas[1], 128, 2) << c.what;
        // Two pills take a part of the row or column, which the ink says.
        if (c.alongRow) {
            SCOPED_TRACE(c.what);
            expectInkHolds(image, result.rect, result.ink, 0.8);
        }
    }
    // The first pill starts one spacing in from the anchored edge.
    const QImage topLeft
        = pixels(m_renderer->render(events, 10.0, { 0.5, 0.5 }, { 1000, 500 }, 1.0, 2.0, cases[0].styling));
    EXPECT_EQ(qAlpha(topLeft.pixel(30, 7)), 0);
    EXPECT_EQ(qAlpha(topLeft.pixel(30, 9)), 255);

    // Placement: centred on the position, not rounded; moved into the frame.
    const auto row = m_renderer->render(events, 10.0, { 0.5, 0.5 }, { 1000, 500 }, 1.0, 1.0, cases[2].styling);
    EXPECT_EQ(row.rect, (Rect { { 375, 233 }, { 250, 34 } }));
    const auto column = m_renderer->render(events, 10.0, { 0.0, 1.0 }, { 1000, 500 }, 0.5, 3.0, cases[0].styling);
    EXPECT_EQ(column.rect, (Rect { { 0, 275 }, { 120, 225 } }));
    EXPECT_EQ(column.texture->width(), 120);
    EXPECT_EQ(column.texture->height(), 225);
}

// The overlay's rectangle stays where its position puts it while that is
// inside the frame (exactly: the same pixels as ever), is moved in, never
// shrunk, where it is not, and where it is larger than the frame its pills'
// edge sits on the frame's.
TEST(KeystrokeOverlayPlacementTest, TheOverlayIsKeptInsideTheFrame)
{
    using D = KeystrokeLayoutDirection;
    using V = KeystrokeVerticalAlignment;
    using H = KeystrokeHorizontalAlignment;
    struct Case {
        const char* what;
        Point position;
        Size frame;
        double renderScale;
        double overlayScale;
        KeystrokeOverlayStyling styling;
        Rect expected;
    };
    const Case cases[] = {
        { "inside", { 0.5, 0.5 }, { 1000, 500 }, 1, 1, styling(D::horizontal, V::bottom, H::left),
            { { 375, 233 }, { 250, 34 } } },
        { "inside at odd scales", { 0.3, 0.7 }, { 1280, 720 }, 0.75, 1.7, styling(D::vertical, V::top, H::right),
            { { 0.3 * 1280 - 80 * 1.7 * 0.75 / 2, 0.7 * 720 - 150 * 1.7 * 0.75 / 2 },
                { 80 * 1.7 * 0.75, 150 * 1.7 * 0.75 } } },
        { "the defaults on 720p", { 0.1, 0.9 }, { 1280, 720 }, 1, 5, KeystrokeOverlayStyling {},
            { { 0, 550 }, { 1250, 170 } } },
        { "the defaults on 1080p", { 0.1, 0.9 }, { 1920, 1080 }, 1, 5, KeystrokeOverlayStyling {},
            { { 0, 0.9 * 1080 - 85 }, { 1250, 170 } } },
        { "past the top right", { 0.99, 0.01 }, { 1000, 500 }, 1, 1, styling(D::vertical, V::top, H::left),
            { { 920, 0 }, { 80, 150 } } },
        { "a row wider than the frame, from the left", { 0.9, 0.5 }, { 1000, 500 }, 1, 5,
            styling(D::horizontal, V::top, H::left), { { 0, 165 }, { 1250, 170 } } },
        { "a row wider than the frame, from the right", { 0.1, 0.5 }, { 1000, 500 }, 1, 5,
            styling(D::horizontal, V::top, H::right), { { -250, 165 }, { 1250, 170 } } },
        { "a row taller than the frame is centred on it", { 0.5, 0.1 }, { 2000, 500 }, 1, 20,
            styling(D::horizontal, V::top, H::left), { { 0, -90 }, { 5000, 680 } } },
        { "a column taller than the frame, from the top", { 0.5, 0.9 }, { 1280, 720 }, 1, 5,
            styling(D::vertical, V::top, H::left), { { 440, 0 }, { 400, 750 } } },
        { "a column taller than the frame, from the bottom", { 0.5, 0.1 }, { 1280, 720 }, 1, 5,
            styling(D::vertical, V::bottom, H::left), { { 440, -30 }, { 400, 750 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeystrokeOverlayRenderer::overlayRect(c.position, c.frame, c.renderScale, c.overlayScale, c.styling),
            c.expected)
            << c.what;
}

TEST_F(KeystrokeOverlayRendererTest, ALongLabelIsLimitedToTheColumn)
{
    const auto s = styling(
        KeystrokeLayoutDirection::vertical, KeystrokeVerticalAlignment::top, KeystrokeHorizontalAlignment::left);
    const auto result = m_renderer->render(
        { press(9.9, "Cmd+Shift+Opt+Ctrl+Supercalifragilistic") }, 10.0, { 0.5, 0.5 }, { 1000, 500 }, 1, 1, s);
    const QImage image = pixels(result);
    EXPECT_EQ(qAlpha(image.pixel(74, 17)), 255); // the pill reaches width - spacing
    EXPECT_EQ(qAlpha(image.pixel(77, 17)), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 17)), 0);
}

TEST_F(KeystrokeOverlayRendererTest, TheTextureIsDrawnAgainOnlyWhenItsContentChanges)
{
    auto s = styling(
        KeystrokeLayoutDirection::horizontal, KeystrokeVerticalAlignment::bottom, KeystrokeHorizontalAlignment::left);
    const std::vector<TimelineKeystrokeEvent> events { press(9.0, "Cmd+S") };
    const auto first = m_renderer->render(events, 9.45, { 0.1, 0.9 }, { 640, 360 }, 1, 2, s);
    ASSERT_TRUE(first.texture);
    EXPECT_EQ(m_renderer->rasterizeCount(), 1u);
    // Opacities 0.786 and 0.771 share a tenth: the same texture, nothing drawn.
    const auto same = m_renderer->render(events, 9.46, { 0.1, 0.9 }, { 640, 360 }, 1, 2, s);
    EXPECT_EQ(same.texture, first.texture);
    EXPECT_EQ(m_renderer->rasterizeCount(), 1u);

    const struct {
        const char* what;
        std::function<KeystrokeOverlayRenderer::Result()> render;
    } changes[] = {
        { "text alpha",
            [&] {
                auto t = s;
                t.textColor.alpha = 0.9;
                return m_renderer->render(events, 9.5, { 0.1, 0.9 }, { 640, 360 }, 1, 2, t);
            } },
        { "frame size",
            [&] {
                return m_renderer->render(events, 9.5, { 0.1, 0.9 }, { 800, 360 }, 1, 2, s);
            } },
        { "position",
            [&] {
                return m_renderer->render(events, 9.5, { 0.2, 0.9 }, { 640, 360 }, 1, 2, s);
            } },
        { "the next tenth of the fade",
            [&] {
                return m_renderer->render(events, 9.7, { 0.2, 0.9 }, { 640, 360 }, 1, 2, s);
            } },
    };
    std::size_t draws = 1;
    for (const auto& change : changes) {
        const auto result = change.render();
        EXPECT_TRUE(result.texture) << change.what;
        EXPECT_EQ(m_renderer->rasterizeCount(), ++draws) << change.what;
    }

    // Nothing within the last second, or no size: no texture and the zero rectangle.
    EXPECT_FALSE(m_renderer->render(events, 10.5, { 0.1, 0.9 }, { 640, 360 }, 1, 2, s).texture);
    for (double scale : { 0.0, -1.0 }) {
        const auto none = m_renderer->render(events, 9.5, { 0.1, 0.9 }, { 640, 360 }, 1, scale, s);
        EXPECT_FALSE(none.texture);
        EXPECT_EQ(none.rect, Rect {});
    }
}
