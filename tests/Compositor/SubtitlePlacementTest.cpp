// Where a subtitle's box goes on the frame: its placement from the vertical
// position and the font size, and how a box of wrapped lines grows from it.
// Pure geometry, no drawing.
#include <gtest/gtest.h>

#include "Compositor/SubtitleRenderer.h"

namespace {

TimelineSubtitle subtitle()
{
    TimelineSubtitle s;
    s.start = 0;
    s.end = 1;
    s.text = "Hello there";
    s.fontSize = 24;
    return s;
}

// A 640 x 360 frame with the screen at x 64...576, rows 36...324.
const Size kRender { 640, 360 };
const Rect kScreen { { 64, 36 }, { 512, 288 } };

} // namespace

TEST(SubtitlePlacementTest, TheBoxFollowsTheVerticalPositionAndTheFontSize)
{
    // Screen rows 36...324 (bottom-left y 36): anchors 36 + 11.52 + 14.4 and 324 - 11.52 - 14.4.
    const double upper = 36 + 0.04 * 288 + 0.04 * 360;
    const double lower = 324 - 0.04 * 288 - 0.04 * 360;
    const struct {
        double verticalPosition;
        double centreY;
    } positions[] = { { 0.0, upper }, { 1.0, lower }, { 0.5, (upper + lower) / 2 }, { 1.5, 360 }, { -0.5, 0 } };
    for (const auto& p : positions) {
        TimelineSubtitle s = subtitle();
        s.verticalPosition = p.verticalPosition;
        const Rect rect = SubtitleRenderer::subtitleRect(s, kRender, kScreen);
        EXPECT_NEAR(rect.origin.y + rect.size.height / 2, p.centreY, 1e-9) << p.verticalPosition;
        EXPECT_DOUBLE_EQ(rect.origin.x, 64);
        EXPECT_DOUBLE_EQ(rect.size.width, 512);
    }
    // The screen's bottom-left origin is turned into rows from the top.
    TimelineSubtitle s = subtitle();
    const Rect raised = SubtitleRenderer::subtitleRect(s, kRender, { { 64, 100 }, { 512, 200 } });
    EXPECT_NEAR(raised.origin.y + raised.size.height / 2, 260 - 8 - 14.4, 1e-9);

    const std::pair<double, double> heights[]
        = { { 16, 0.08 }, { 32, 0.08 }, { 48, 0.12 }, { 100, 0.25 }, { 200, 0.25 } };
    for (auto [fontSize, share] : heights) {
        s.fontSize = fontSize;
        EXPECT_NEAR(SubtitleRenderer::subtitleRect(s, kRender, kScreen).size.height, 360 * share, 1e-9) << fontSize;
    }
}

// Where a box goes on a 1280 x 720 frame. One line is centred in its
// placement; wrapped lines, at every size the slider offers (16...96 pt),
// keep a one-line box's bottom edge and grow upward, held inside the screen
// image (rows 60...660 unless said otherwise): moved down from its top edge,
// cut to it where it is shorter, and on the frame's bottom edge for a
// subtitle placed there.
TEST(SubtitlePlacementTest, AGrownBoxStaysOnTheScreen)
{
    const Size frame { 1280, 720 };
    struct Case {
        const char* what;
        double verticalPosition;
        double fontSize;
        SubtitleRenderer::Rows screen;
        double oneLine, allLines;
        SubtitleRenderer::Rows expected;
    };
    // At the bottom position every placement is centred on row
    // 660 - 24 - 28.8 = 607.2, at the top position on row 60 + 24 + 28.8 =
    // 112.8. The placement is 57.6 rows tall at 16 pt, 129.6 at 72 pt and
    // 172.8 at 96 pt (its bottom at 693.6, below the screen).
    const Case cases[] = {
        { "one line, centred", 1.0, 72, { 60, 660 }, 100, 100, { 557.2, 657.2 } },
        { "one line at 96 pt, centred", 1.0, 96, { 60, 660 }, 100, 100, { 557.2, 657.2 } },
        { "two lines at the bottom", 1.0, 72, { 60, 660 }, 100, 190, { 467.2, 657.2 } },
        { "two lines at 16 pt inside the placement", 1.0, 16, { 60, 660 }, 36, 56, { 569.2, 625.2 } },
        { "two lines at 96 pt inside the placement", 1.0, 96, { 60, 660 }, 100, 170, { 487.2, 657.2 } },
        { "two lines at 16 pt at the top", 0.0, 16, { 60, 660 }, 36, 56, { 74.8, 130.8 } },
        { "two lines at 96 pt at the top", 0.0, 96, { 60, 660 }, 100, 170, { 60, 230 } },
        { "two lines at the top", 0.0, 72, { 60, 660 }, 100, 190, { 60, 250 } },
        { "eight lines: half the frame", 1.0, 72, { 60, 660 }, 100, 800, { 297.2, 657.2 } },
        { "a screen shorter than the lines", 1.0, 40, { 300, 480 }, 50, 300, { 300, 480 } },
        { "on the frame's bottom edge", 1.5, 72, { 60, 660 }, 100, 190, { 530, 720 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimelineSubtitle s = subtitle();
        s.verticalPosition = c.verticalPosition;
        s.fontSize = c.fontSize;
        // The snapshot's screen rectangle has a bottom-left origin.
        const Rect screenRect { { 0, 720 - c.screen.bottom }, { 1280, c.screen.bottom - c.screen.top } };
        EXPECT_EQ(SubtitleRenderer::screenRows(screenRect, 720), c.screen);
        const Rect placement = SubtitleRenderer::subtitleRect(s, frame, screenRect);
        const SubtitleRenderer::Rows rows
            = SubtitleRenderer::boxRows(placement, c.oneLine, c.allLines, frame.height, c.screen);
        EXPECT_NEAR(rows.top, c.expected.top, 1e-9);
        EXPECT_NEAR(rows.bottom, c.expected.bottom, 1e-9);
    }
}
