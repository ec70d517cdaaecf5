// Subtitles as drawn: the lookup cursor, the box grown by wrapped lines, word
// highlighting with its cross-fade, the cache and the diagnostics.
#include <cmath>

#include "Compositor/CanvasRendererText.h"
#include "Compositor/SubtitleRenderer.h"
#include "Model/EasedProgress.h"
#include "Platform/Ui/Fonts.h"
#include "RenderingTestSupport.h"

namespace {

TimelineSubtitle subtitle(double start, double end, const std::string& text = "Hello there")
{
    TimelineSubtitle s;
    s.id = Uuid::random();
    s.start = start;
    s.end = end;
    s.text = text;
    s.fontSize = 24;
    return s;
}

std::vector<TimelineSubtitleWord> words(std::initializer_list<std::pair<double, double>> spans)
{
    std::vector<TimelineSubtitleWord> list;
    for (auto [start, end] : spans)
        list.push_back({ "", start, end });
    return list;
}

// A 640 x 360 frame with the screen at x 64...576, rows 36...324.
const Size kRender { 640, 360 };
const Rect kScreen { { 64, 36 }, { 512, 288 } };

class SubtitleRendererTest : public OverlayRendererTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OverlayRendererTest::SetUp());
        m_renderer = SubtitleRenderer::create(*m_context);
        ASSERT_TRUE(m_renderer);
    }

    static QImage pixels(const std::shared_ptr<const Gpu::Texture>& texture) { return pixelsOf(texture.get()); }

    std::unique_ptr<SubtitleRenderer> m_renderer;
};

// Pixels whose red clearly outweighs green: the highlight colour of the tests.
int reddishPixels(const QImage& image, int fromX, int toX)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < toX; ++x)
            count += qRed(image.pixel(x, y)) > qGreen(image.pixel(x, y)) + 80 ? 1 : 0;
    return count;
}

} // namespace

TEST(SubtitleLookupTest, TheCursorFollowsPlaybackAndSeeks)
{
    const std::vector<TimelineSubtitle> list { subtitle(0, 1, "a"), subtitle(1, 2, "b"), subtitle(3, 4, "c"),
        subtitle(6, 7, "d") };
    auto context = Gpu::GpuContext::create();
    ASSERT_TRUE(context.has_value());
    auto renderer = SubtitleRenderer::create(**context);
    ASSERT_TRUE(renderer);

    struct Step {
        double t;
        const char* found; // nullptr: none
        std::size_t cursor;
    };
    const Step steps[] = {
        { 0.5, "a", 0 },
        { 1.0, "b", 1 }, // an end is not covered; the next subtitle starts there
        { 2.5, nullptr, 2 }, // a gap: the cursor rests on the subtitle after it
        { 6.5, "d", 3 },
        { 2.5, nullptr, 2 }, // the same gap reached backwards
        { 0.2, "a", 0 }, // a seek back to the start
        { 9.0, nullptr, 3 },
        { std::nan(""), nullptr, 3 },
    };
    for (const Step& step : steps) {
        const auto found = renderer->findSubtitle(step.t, list);
        EXPECT_EQ(found.has_value(), step.found != nullptr) << step.t;
        if (found && step.found) {
            EXPECT_EQ(found->text, step.found) << step.t;
        }
        EXPECT_EQ(renderer->cursorIndex(), step.cursor) << step.t;
    }
}

TEST(SubtitleWordsTest, TheHighlightMovesFromWordToWord)
{
    const auto eased = [](double raw) { return easedProgress(raw, EasingCurve { 0.42, 0, 0.58, 1 }); };
    using P = SubtitleRenderer::WordProgress;
    const auto adjacent = words({ { 0.0, 0.5 }, { 0.5, 1.0 } });
    EXPECT_EQ(SubtitleRenderer::wordProgress(adjacent, 0.3), (P { 0, 0, false }));
    const P fading = SubtitleRenderer::wordProgress(adjacent, 0.47);
    EXPECT_EQ(fading.index, 0);
    EXPECT_TRUE(fading.crossFading);
    EXPECT_NEAR(fading.progress, eased(0.2), 1e-9);
    EXPECT_EQ(SubtitleRenderer::wordProgress(adjacent, 0.5), (P { 1, 0, false }));
    EXPECT_EQ(SubtitleRenderer::wordProgress(adjacent, 0.97), (P { 1, 0, false })); // the last word never fades

    const auto gapped = words({ { 0.2, 0.5 }, { 0.8, 1.2 } });
    EXPECT_EQ(SubtitleRenderer::wordProgress(gapped, 0.1), (P { 0, 0, false }));
    const P inGap = SubtitleRenderer::wordProgress(gapped, 0.55);
    EXPECT_EQ(inGap.index, 0);
    EXPECT_NEAR(inGap.progress, eased(0.5), 1e-9);
    EXPECT_EQ(SubtitleRenderer::wordProgress(gapped, 0.65), (P { 1, 0, false }));
    EXPECT_EQ(SubtitleRenderer::wordProgress(gapped, 1.5), (P { 1, 0, false }));
}

TEST_F(SubtitleRendererTest, TheSpokenWordTakesTheHighlightColour)
{
    // A 640 x 360 render of a 1920 x 1080 composition: render scale 1/3.
    const double r = 1.0 / 3;
    TimelineSubtitle s = subtitle(0, 2, "WWWW WWWW");
    s.fontSize = 72;
    s.textColor = { 1, 1, 1, 1 };
    s.backgroundColor = { 0, 0, 0, 1 };
    s.highlightEnabled = true;
    s.highlightColor = { 1, 0, 0, 1 };
    s.words = words({ { 0.0, 0.5 }, { 0.5, 1.0 } });

    const auto first = m_renderer->render({ s }, 0.3, kRender, r, kScreen);
    const QImage word0 = pixels(first.texture);
    word0.save(artifactPath("test_subtitle_word0.png"));
    const int middle = word0.width() / 2;
    EXPECT_GT(reddishPixels(word0, 0, middle), 100);
    EXPECT_EQ(reddishPixels(word0, middle, word0.width()), 0);
    EXPECT_TRUE(m_renderer->isCached({ s.id, 0 }));

    const QImage word1 = pixels(m_renderer->render({ s }, 0.6, kRender, r, kScreen).texture);
    EXPECT_EQ(reddishPixels(word1, 0, middle), 0);
    EXPECT_GT(reddishPixels(word1, middle, word1.width()), 100);

    // Mid-fade the picture lies between the two states, and is not cached.
    const std::size_t cached = m_renderer->cacheSize();
    const QImage blend = pixels(m_renderer->render({ s }, 0.49, kRender, r, kScreen).texture);
    EXPECT_EQ(m_renderer->cacheSize(), cached);
    bool between = false;
    for (int y = 0; y < blend.height() && !between; ++y)
        for (int x = 0; x < middle && !between; ++x)
            between = qRed(word0.pixel(x, y)) - qGreen(word0.pixel(x, y)) > 200 && qGreen(blend.pixel(x, y)) > 20
                && qGreen(blend.pixel(x, y)) < 230;
    EXPECT_TRUE(between);

    // Highlighting without words draws the plain text.
    s.words = std::nullopt;
    const auto plain = m_renderer->render({ s }, 0.3, kRender, r, kScreen);
    EXPECT_TRUE(m_renderer->isCached({ s.id, -1 }));
    EXPECT_EQ(reddishPixels(pixels(plain.texture), 0, word0.width()), 0);
}

// The box of a short subtitle takes a part of the texture's width: its ink
// says which, also mid-fade between two highlighted words.
TEST_F(SubtitleRendererTest, TheInkIsTheBoxOfTheText)
{
    TimelineSubtitle s = subtitle(0, 2, "Short words");
    s.highlightEnabled = true;
    s.words = words({ { 0.0, 0.5 }, { 0.5, 1.0 } });
    for (double t : { 0.3, 0.49, 0.6 }) {
        SCOPED_TRACE(t);
        const auto shown = m_renderer->render({ s }, t, kRender, 1, kScreen);
        expectInkHolds(pixels(shown.texture), shown.rect, shown.ink, 0.5);
    }
    s.words = std::nullopt;
    s.highlightEnabled = false;
    const auto plain = m_renderer->render({ s }, 0.3, kRender, 1, kScreen);
    expectInkHolds(pixels(plain.texture), plain.rect, plain.ink, 0.5);
}

// Rows of a texture holding the text's white, as [first, last] runs.
static std::vector<std::pair<int, int>> textLines(const QImage& image)
{
    std::vector<std::pair<int, int>> lines;
    for (int y = 0; y < image.height(); ++y) {
        bool text = false;
        for (int x = 0; x < image.width() && !text; ++x)
            text = qRed(image.pixel(x, y)) > 100 && qAlpha(image.pixel(x, y)) == 255;
        if (text && !lines.empty() && lines.back().second == y - 1)
            lines.back().second = y;
        else if (text)
            lines.push_back({ y, y });
    }
    return lines;
}

// Eight words at 72 points wrap on a 720p frame: the box grows upward from
// where a one-line box's bottom is until both lines show whole, with or
// without a highlighted word; one line keeps the placement exactly; the
// growth stops at half the frame.
TEST_F(SubtitleRendererTest, WrappedLinesGrowTheBoxUpward)
{
    const Size frame { 1280, 720 };
    const Rect screen { { 0, 0 }, { 1280, 720 } };
    TimelineSubtitle oneLine = subtitle(0, 4, "our own course");
    oneLine.fontSize = 72;
    oneLine.backgroundColor = { 0, 0, 0, 1 };
    const auto single = m_renderer->render({ oneLine }, 0.2, frame, 1, screen);
    ASSERT_TRUE(single.texture);
    const Rect placement = SubtitleRenderer::subtitleRect(oneLine, frame, screen);
    EXPECT_EQ(single.rect, placement);
    EXPECT_EQ(single.texture->height(), int(std::ceil(placement.size.height)));
    // The bottom row of the one-line box, in frame rows.
    const QImage singleImage = pixels(single.texture);
    int lastRow = -1;
    for (int y = 0; y < singleImage.height(); ++y)
        if (qAlpha(singleImage.pixel(singleImage.width() / 2, y)) == 255)
            lastRow = y;
    ASSERT_GE(lastRow, 0);
    const double oneLineBottom = placement.origin.y + lastRow + 1;

    TimelineSubtitle s = subtitle(0, 4, "some new cars are on our course now");
    s.fontSize = 72;
    s.textColor = { 1, 1, 1, 1 };
    s.backgroundColor = { 0, 0, 0, 1 };
    for (bool highlighted : { false, true }) {
        SCOPED_TRACE(highlighted);
        s.highlightEnabled = highlighted;
        s.highlightColor = { 1, 1, 0.2, 1 };
        if (highlighted)
            s.words = words(
                { { 0, 0.5 }, { 0.5, 1 }, { 1, 1.5 }, { 1.5, 2 }, { 2, 2.5 }, { 2.5, 3 }, { 3, 3.5 }, { 3.5, 4 } });
        const auto shown = m_renderer->render({ s }, 0.2, frame, 1, screen);
        ASSERT_TRUE(shown.texture);
        EXPECT_GT(shown.rect.size.height, placement.size.height);
        EXPECT_NEAR(shown.rect.origin.y + shown.rect.size.height, oneLineBottom, 1.0);
        EXPECT_EQ(shown.rect.size.height, shown.texture->height());
        const QImage image = pixels(shown.texture);
        const auto lines = textLines(image);
        ASSERT_EQ(lines.size(), 2u);
        const int first = lines[0].second - lines[0].first;
        const int second = lines[1].second - lines[1].first;
        EXPECT_NEAR(second, first, 2);
        // The box's padding is left below the second line, the box reaching
        // the texture's bottom edge.
        EXPECT_GE(image.height() - 1 - lines[1].second, 8);
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() - 1)), 255);
        expectInkHolds(image, shown.rect, shown.ink, 1.01);
    }

    TimelineSubtitle many = subtitle(0, 4);
    many.fontSize = 72;
    many.text = "some new cars are on our course now";
    for (int i = 0; i < 3; ++i)
        many.text += " " + many.text;
    const auto capped = m_renderer->render({ many }, 0.2, frame, 1, screen);
    ASSERT_TRUE(capped.texture);
    EXPECT_EQ(capped.texture->height(), 360);
    EXPECT_NEAR(capped.rect.origin.y + capped.rect.size.height, oneLineBottom, 1.0);
}

// At every size the slider offers, on a 1792 x 1080 export frame with the
// screen image inset (rows 54...1026), two wrapped lines at the bottom
// position end where one line ends, on the screen image, and show whole.
TEST_F(SubtitleRendererTest, AtEverySizeWrappedLinesEndWhereOneLineEnds)
{
    const Size frame { 1792, 1080 };
    const Rect screen { { 90, 54 }, { 1612, 972 } }; // bottom-left origin
    const SubtitleRenderer::Rows screenRows = SubtitleRenderer::screenRows(screen, frame.height);
    // The frame rows a texture's opaque middle column spans.
    const auto boxRowsOf = [&](const SubtitleRenderer::Result& shown) {
        const QImage image = pixels(shown.texture);
        int first = -1, last = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(image.width() / 2, y)) == 255) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        return std::pair { shown.rect.origin.y + first, shown.rect.origin.y + last + 1 };
    };
    for (double fontSize : { 16.0, 24.0, 32.0, 48.0, 64.0, 80.0, 96.0 }) {
        SCOPED_TRACE(fontSize);
        TimelineSubtitle oneLine = subtitle(0, 4, "our own course");
        oneLine.fontSize = fontSize;
        oneLine.verticalPosition = 1.0;
        oneLine.textColor = { 1, 1, 1, 1 };
        oneLine.backgroundColor = { 0, 0, 0, 1 };
        const auto single = m_renderer->render({ oneLine }, 0.2, frame, 1, screen);
        ASSERT_TRUE(single.texture);
        const auto [singleTop, singleBottom] = boxRowsOf(single);
        ASSERT_EQ(textLines(pixels(single.texture)).size(), 1u);

        // Words up to the first that wraps, laid out as the box lays them
        // out (its width less the padding), and one more.
        TimelineSubtitle wrapped = oneLine;
        wrapped.id = Uuid::random();
        const QFont font = CanvasText::withPixelSize(
            Fonts::fontForId(QString::fromStdString(oneLine.fontFamily), 12, QFont::Medium), fontSize);
        const auto lineCount = [&](const std::string& text) {
            return CanvasText::Paragraph(
                QString::fromStdString(text), font, Qt::AlignHCenter, std::ceil(0.8 * frame.width) - 32)
                .lineCount();
        };
        wrapped.text = "course";
        for (int i = 1; lineCount(wrapped.text) < 2; ++i)
            wrapped.text += i % 2 ? " cars" : " course";
        wrapped.text += " now";
        const auto shown = m_renderer->render({ wrapped }, 0.2, frame, 1, screen);
        ASSERT_TRUE(shown.texture);
        const QImage image = pixels(shown.texture);
        ASSERT_EQ(textLines(image).size(), 2u) << wrapped.text;
        const auto [top, bottom] = boxRowsOf(shown);
        EXPECT_NEAR(bottom, singleBottom, 1.0);
        EXPECT_LE(bottom, screenRows.bottom);
        EXPECT_GE(top, screenRows.top);
        EXPECT_LT(top, singleTop);
        // Both lines lie inside the box, with its padding below the second.
        EXPECT_GE(image.height() - 1 - textLines(image).back().second, 8);
    }
}

TEST_F(SubtitleRendererTest, UnchangedSubtitlesAreNotDrawnAgain)
{
    TimelineSubtitle s = subtitle(0, 5);
    const auto first = m_renderer->render({ s }, 1, kRender, 1, kScreen);
    const auto again = m_renderer->render({ s }, 2, kRender, 1, kScreen);
    EXPECT_EQ(first.texture, again.texture);
    EXPECT_EQ(m_renderer->rasterizeCount(), 1u);

    // The vertical position moves the box and draws it again.
    s.verticalPosition = 0.2;
    const auto moved = m_renderer->render({ s }, 2, kRender, 1, kScreen);
    EXPECT_NE(moved.texture, first.texture);
    EXPECT_LT(moved.rect.origin.y, first.rect.origin.y);
    EXPECT_EQ(m_renderer->rasterizeCount(), 2u);
}

TEST_F(SubtitleRendererTest, AThirteenthDrawingEvictsOtherSubtitles)
{
    std::vector<TimelineSubtitle> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(subtitle(i, i + 1, "other " + std::to_string(i)));
        m_renderer->render({ others.back() }, i + 0.5, kRender, 1, kScreen);
    }
    TimelineSubtitle current = subtitle(20, 22, "one two three four");
    current.highlightEnabled = true;
    current.words = words({ { 20, 20.4 }, { 20.5, 20.9 }, { 21.0, 21.4 }, { 21.5, 21.9 } });
    for (double t : { 20.2, 20.7, 21.2 })
        m_renderer->render({ current }, t, kRender, 1, kScreen);
    EXPECT_EQ(m_renderer->cacheSize(), 13u);
    m_renderer->render({ current }, 21.7, kRender, 1, kScreen);
    EXPECT_EQ(m_renderer->cacheSize(), 4u);
    for (int word = 0; word < 4; ++word)
        EXPECT_TRUE(m_renderer->isCached({ current.id, word })) << word;
    EXPECT_FALSE(m_renderer->isCached({ others.front().id, -1 }));
}

TEST_F(SubtitleRendererTest, FailuresAndMissesAreLogged)
{
    LogCapture log(kCompositorCategory);
    TimelineSubtitle s = subtitle(0, 5, std::string(120, 'x'));
    const auto none = m_renderer->render({ s }, 1, Size { 0, 360 }, 1, kScreen);
    EXPECT_FALSE(none.texture);
    EXPECT_EQ(none.rect, Rect {});
    EXPECT_EQ(log.count("Subtitle rasterize failed: id=" + s.id.toString() + " cache=0 text=" + std::string(30, 'x'),
                  kCompositorCategory),
        1);
    EXPECT_EQ(log.count(std::string(31, 'x'), kCompositorCategory), 0);

    const std::vector<TimelineSubtitle> later { subtitle(15, 16), subtitle(40, 41) };
    for (double t : { 12.3, 12.8, 13.1, 0.0, 25.0 })
        EXPECT_FALSE(m_renderer->render(later, t, kRender, 1, kScreen).texture) << t;
    EXPECT_EQ(
        log.count("Subtitle cursor miss: time=12.30 cursor=0/2 nearest=[15.00-16.00] cache=0", kCompositorCategory), 1);
    EXPECT_EQ(log.count("Subtitle cursor miss: time=13.10", kCompositorCategory), 1);
    EXPECT_EQ(log.count("Subtitle cursor miss", kCompositorCategory),
        2); // not at 12.8 (same second), 0 or 25 (10 s or more away)
}
