// The geometry of the capture-target pickers and the texts of the window list,
// as pure functions: drags, clipping to a screen, the flips between the
// bottom-left and top-left spaces, the eligible windows, thumbnail sizes.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/WindowClickPicker.h"
#include "RecorderUI/Pickers/WindowListPicker.h"

namespace {

// The defaults describe a window that passes the filters by owner, so a test names just the
// property it is about. 4242 stands for some other process.
WindowInfo window(uint32_t id, QRectF frame, QString title = {}, QString app = QStringLiteral("Editor"),
    int64_t pid = 4242, bool own = false)
{
    WindowInfo w;
    w.id = id;
    w.frame = frame;
    w.title = std::move(title);
    w.applicationName = std::move(app);
    w.processId = pid;
    w.isOwnWindow = own;
    return w;
}

} // namespace

TEST(AreaSelectionGeometry, DragsInEitherDirectionGiveTheSameRectangle)
{
    const QRectF down = AreaSelectionPicker::dragRectangle({ 100, 500 }, { 400, 300 });
    const QRectF up = AreaSelectionPicker::dragRectangle({ 400, 300 }, { 100, 500 });
    // The corner is the smaller x and the smaller y of the two points, the size their distance:
    // 400 - 100 = 300 and 500 - 300 = 200. Without this, dragging up or left would give negative
    // sizes.
    EXPECT_EQ(down, QRectF(100, 300, 300, 200));
    EXPECT_EQ(up, down);
}

TEST(AreaSelectionGeometry, SelectionIsClippedToTheScreenThatHoldsItsCentre)
{
    // Screen space: a 1920 x 1080 primary with a second screen to its right,
    // and (stacked) one screen above another.
    const QList<QRectF> sideBySide { QRectF(0, 0, 1920, 1080), QRectF(1920, 56, 1280, 1024) };
    // y grows upwards in this space, so the screen that starts at 1080 is the upper one.
    const QList<QRectF> stacked { QRectF(0, 0, 1920, 1080), QRectF(0, 1080, 1920, 1080) };
    struct Case {
        const char* name;
        // A reference to one of the two lists above, which therefore have to outlive the cases.
        const QList<QRectF>& screens;
        QRectF drag;
        std::optional<QRectF> clipped;
    };
    // An empty `clipped` means the rest is too small to record. "Too narrow" has its centre at
    // 1860 + 75 = 1935, on the second screen, where 2010 - 1920 = 90 points remain. "Mostly above"
    // reaches from 995 to 1145, so its centre 1070 is still on the lower screen. A side of exactly
    // 100 is accepted.
    const Case cases[] = {
        // 300 x 200 whose centre lies on the second screen, 250 pt of it there.
        { "onto the second screen", sideBySide, QRectF(1870, 300, 300, 200), QRectF(1920, 300, 250, 200) },
        { "inside the primary", sideBySide, QRectF(100, 200, 400, 300), QRectF(100, 200, 400, 300) },
        { "exactly 100 x 100", sideBySide, QRectF(10, 10, 100, 100), QRectF(10, 10, 100, 100) },
        { "too narrow after clipping", sideBySide, QRectF(1860, 300, 150, 200), std::nullopt },
        // Centre 10 pt below the top of the lower screen: 85 pt of height are left.
        { "mostly on the screen above", stacked, QRectF(100, 995, 300, 150), std::nullopt },
    };
    for (const Case& c : cases) {
        // Two steps: the centre picks one screen, then the selection is cut to that screen alone.
        // The part on a neighbouring screen is dropped, never joined on.
        const std::optional<int> index = AreaSelectionPicker::screenIndexFor(c.drag, c.screens, 0);
        ASSERT_TRUE(index) << c.name;
        EXPECT_EQ(AreaSelectionPicker::clippedSelection(c.drag, c.screens[*index]), c.clipped) << c.name;
    }
}

TEST(AreaSelectionGeometry, CentreOnNoScreenFallsBackToTheMainScreen)
{
    const QList<QRectF> screens { QRectF(0, 0, 1920, 1080) };
    EXPECT_EQ(AreaSelectionPicker::screenIndexFor(QRectF(3000, 3000, 200, 200), screens, 0), 0);
    // -1 says that there is no main screen to fall back on. An index outside the list gives no
    // result as well, which is why 0 with an empty list below is also nullopt.
    EXPECT_EQ(AreaSelectionPicker::screenIndexFor(QRectF(3000, 3000, 200, 200), screens, -1), std::nullopt);
    EXPECT_EQ(AreaSelectionPicker::screenIndexFor(QRectF(0, 0, 200, 200), {}, 0), std::nullopt);
}

TEST(AreaSelectionGeometry, HandedOnRectangleHasTheTopLeftOrigin)
{
    // Flipping y measures the rectangle's top edge from the top of the space: 1117 - (200 + 300) =
    // 617. x and the size do not change, and the height passed in has to be that of the screen
    // holding the origin.
    EXPECT_EQ(AreaSelectionPicker::handedOnRect(QRectF(100, 200, 400, 300), 1117), QRectF(100, 617, 400, 300));
}

TEST(WindowClickGeometry, EligibleWindowsAreOtherProcessesWindowsOfAtLeast100Points)
{
    // Windows 1, 2, 3 and 0 each fail for the reason beside them; 3 has its own-window flag unset
    // and is recognised by its pid. 6 is exactly at the limit of 100 x 100 and stays.
    const std::vector<WindowInfo> windows {
        window(1, QRectF(0, 0, 99, 500)), // too narrow
        window(2, QRectF(0, 0, 500, 500), {}, QStringLiteral("Norvella"), 77, true), // our own
        window(3, QRectF(0, 0, 500, 500), {}, QStringLiteral("Norvella"), 77), // our pid
        window(0, QRectF(0, 0, 500, 500)), // no window number
        window(5, QRectF(50, 100, 800, 600)),
        window(6, QRectF(0, 0, 100, 100)),
    };
    // 77 is passed as our own pid and 982 as the height for the flip: 982 - 100 - 600 = 282 for
    // window 5. The order of the input is kept, which the hit test relies on.
    const auto entries = WindowClickPicker::eligibleWindows(windows, 77, 982);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].windowID, 5u);
    EXPECT_EQ(entries[0].frame, QRectF(50, 282, 800, 600));
    EXPECT_EQ(entries[1].windowID, 6u);
}

TEST(WindowClickGeometry, FrontmostWindowUnderThePointerWins)
{
    // The order is front to back and the first hit is returned. Both frames hold (350, 250), while
    // (600, 450) is past the first one's right edge at 500 and top edge at 400.
    const std::vector<WindowClickPicker::WindowEntry> entries {
        { QRectF(100, 100, 400, 300), 10 }, // in front
        { QRectF(300, 200, 400, 300), 20 },
    };
    EXPECT_EQ(WindowClickPicker::entryAt(entries, { 350, 250 })->windowID, 10u);
    EXPECT_EQ(WindowClickPicker::entryAt(entries, { 600, 450 })->windowID, 20u);
    EXPECT_EQ(WindowClickPicker::entryAt(entries, { 50, 50 }), std::nullopt); // the desktop
    // Left and bottom edges belong to a window, right and top ones do not.
    EXPECT_EQ(WindowClickPicker::entryAt(entries, { 100, 100 })->windowID, 10u);
    // The second frame ends at x = 300 + 400 = 700, and that edge is already outside. With
    // half-open edges, two windows that touch never both claim a point.
    EXPECT_EQ(WindowClickPicker::entryAt(entries, { 700, 450 }), std::nullopt);
}

TEST(WindowListTexts, TitlesNamesAndSizes)
{
    EXPECT_EQ(windowTitleText(window(1, {}, QStringLiteral("Report"))), QStringLiteral("Report"));
    // An empty title falls back to the application's name, and when that is empty too to
    // "Unknown", so a row always has a text.
    EXPECT_EQ(windowTitleText(window(1, {}, QString())), QStringLiteral("Editor"));
    EXPECT_EQ(windowTitleText(window(1, {}, QString(), QString())), QStringLiteral("Unknown"));
    // The application's name does not borrow the title in return.
    EXPECT_EQ(applicationNameText(window(1, {}, QStringLiteral("Report"), QString())), QStringLiteral("Unknown"));
    // Fractions are cut off, not rounded: 1440.6 gives 1440.
    EXPECT_EQ(windowSizeText(window(1, QRectF(0, 0, 1440.6, 900.4))), QStringLiteral("1440 x 900"));
}

TEST(WindowListTexts, ThumbnailFitsA200By150Box)
{
    // One factor serves both sides, the smaller of 200 / width and 150 / height. For 400 x 150
    // that is min(0.5, 1) = 0.5, which gives 200 x 75.
    EXPECT_EQ(thumbnailSize({ 400, 150 }), QSize(200, 75));
    EXPECT_EQ(thumbnailSize({ 100, 300 }), QSize(50, 150));
    // Small windows are enlarged: min(2, 1.5) = 1.5, so 100 x 100 becomes 150 x 150.
    EXPECT_EQ(thumbnailSize({ 100, 100 }), QSize(150, 150));
    // A side of zero has no scale. The result is the invalid QSize, which callers can tell from a
    // real size.
    EXPECT_EQ(thumbnailSize({ 0, 100 }), QSize());
}

TEST(WindowListTexts, ListedWindowsKeepOrderAndDropOwnSmallAndOwnerless)
{
    // listedWindows() takes no pid, so the window meant to be our own has to carry that of the
    // running process.
    const int64_t self = QCoreApplication::applicationPid();
    // 99.5 is compared as it is; rounded to 100, windows 1 and 5 would pass. Window 4 is dropped
    // because it names no application.
    const std::vector<WindowInfo> windows {
        window(1, QRectF(0, 0, 99.5, 400)),
        window(2, QRectF(0, 0, 100, 100)),
        window(3, QRectF(0, 0, 400, 400), {}, QStringLiteral("Norvella"), self),
        window(4, QRectF(0, 0, 400, 400), {}, QString()),
        window(5, QRectF(0, 0, 400, 99.5)),
        window(6, QRectF(0, 0, 300, 300)),
    };
    std::vector<uint32_t> ids;
    for (const WindowInfo& w : listedWindows(windows))
        ids.push_back(w.id);
    // Compared as a sequence, so a list in another order would fail as well.
    EXPECT_EQ(ids, (std::vector<uint32_t> { 2, 6 }));
}
