// The preview column's bridge on the fake player: the placeholder and the
// frame-rate timer, and what its callbacks leave in the compositor settings,
// the session and the undo history.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/VideoPreviewView.h"
#include "EditorFakes.h"
#include "Support/TestUserAssets.h"

namespace fs = std::filesystem;

namespace {

struct VideoPreviewViewTest : ::testing::Test {
    TestHome home;
    TestUserAssets assets { home.path() };
    EditorHarness editor;
    TimelineView* view = nullptr;
    VideoPreviewView* preview = nullptr;

    // Returns void because the ASSERT macros need it. Calling it again points view and preview at
    // the new window's objects and writes to the same folder path.
    void open(SessionSpec spec)
    {
        const fs::path folder = writeSession(fs::path(home.path().toStdString()) / "Norvella" / "Session", spec);
        EditorSlots editorSlots = EditorSlots::standIns();
        editorSlots.preview = VideoPreviewView::slot({});
        view = new TimelineView(folder, editor.services(), editorSlots, editor.window.get());
        editor.window->setCentralWidget(view);
        editor.window->resize(1200, 760);
        editor.window->show();
        ASSERT_TRUE(processEventsUntil([this] { return view->player().isLoaded(); }));
        preview = view->findChild<VideoPreviewView*>();
        ASSERT_TRUE(preview);
    }
};

} // namespace

TEST_F(VideoPreviewViewTest, NoScreenShowsNoVideoAndTheRateTimerRunsOnlyWithTheVideo)
{
    SessionSpec spec;
    spec.screen = false;
    spec.mic = true;
    open(spec);
    EXPECT_TRUE(preview->showsPlaceholder());
    EXPECT_FALSE(preview->isFpsTimerRunning());

    EditorHarness second;
    // A fresh window for the second session: setCentralWidget() on the old one would delete the
    // first view. The old window lives on in second until the test ends.
    std::swap(editor.window, second.window);
    open({});
    EXPECT_FALSE(preview->showsPlaceholder());
    // The timer runs while the video shows, whether or not the badge does.
    EXPECT_TRUE(preview->isFpsTimerRunning());
    EXPECT_FALSE(preview->isBadgeShown());
}

// A screen recording that can't be opened: the reason, where the picture
// would be, instead of a black canvas.
TEST_F(VideoPreviewViewTest, AScreenRecordingThatCannotBeOpenedShowsWhy)
{
    // Set before open(), which is where editor.services() is called.
    editor.realPlayer = TimelinePlayerServices::system(assets.assets);
    const fs::path folder = fs::path(home.path().toStdString()) / "Norvella" / "Session";
    fs::create_directories(folder);
    // The file exists but holds HTML, so it is the opening that fails and not the lookup.
    std::ofstream(folder / "screen.mov") << "<html><body>Not Found</body></html>";
    open({});
    EXPECT_TRUE(preview->showsPlaceholder());
    // Matches only up to the colon, so the wording of the reason after it is not pinned.
    EXPECT_TRUE(preview->placeholderText().contains(QStringLiteral("\u201Cscreen.mov\u201D can\u2019t be opened: ")))
        << preview->placeholderText().toStdString();
    EXPECT_FALSE(preview->isFpsTimerRunning());
}

TEST_F(VideoPreviewViewTest, LiveDragsMoveOnlyTheCompositorAndTheOverlayDropIsNotAnUndoStep)
{
    EditState edits;
    Subtitle subtitle;
    subtitle.id = Uuid::random();
    subtitle.sourceStart = 1;
    subtitle.sourceEnd = 3;
    subtitle.text = "Hi";
    edits.subtitles = std::vector<Subtitle> { subtitle };
    edits.regions = std::vector<TimeRegion> { TimeRegion { Uuid::random(), 0, 30 } };
    SessionSpec spec;
    spec.edits = edits;
    open(spec);
    TimelinePlayer& player = view->player();
    // A copy of the callbacks, called directly below in place of mouse drags.
    const PlayerLayerView::Inputs in = preview->layerView()->inputs();
    const auto config = player.compositorConfig();

    ASSERT_EQ(player.subtitles().size(), 1u);
    config->lock()->setSubtitles(player.subtitles()); // as the composition build hands them over
    in.onSubtitleDragChanged(0.2);
    EXPECT_EQ(config->lock()->subtitles().items().front().verticalPosition, 0.2);
    EXPECT_NE(player.subtitles().front().verticalPosition, 0.2);

    in.onKeystrokeOverlayDragChanged({ 0.3, 0.4 });
    EXPECT_EQ(config->lock()->keystrokeOverlayPosition, (CodablePoint { 0.3, 0.4 }));
    EXPECT_FALSE(player.sessionInfo()->editState.keystrokeOverlayPosition);
    // Counted after the live move and before the drop, so the comparison covers the drop alone:
    // (0.4, 0.6) reaches the edit state and the stack keeps its size.
    const std::size_t undo = player.undoStack().size();
    in.onKeystrokeOverlayDragEnded({ 0.4, 0.6 });
    EXPECT_EQ(player.sessionInfo()->editState.keystrokeOverlayPosition, (CodablePoint { 0.4, 0.6 }));
    EXPECT_EQ(player.undoStack().size(), undo);

    in.onZoomTargetDragChanged({ 0.7, 0.2 });
    EXPECT_EQ(config->lock()->zoomTargetLiveOverride, (Point { 0.7, 0.2 }));
    // Ending the drag clears the override, even though it ends at the point last dragged to.
    in.onZoomTargetDragEnded({ 0.7, 0.2 });
    EXPECT_FALSE(config->lock()->zoomTargetLiveOverride);
}
