// The inspector column and the toolbar's presets over a real TimelinePlayer
// with the fake media player, on a copy of a fixture session: what each input
// reaches, what is saved (with or without an undo step) and the presets file.
#include <filesystem>
#include <fstream>

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Assets/PresetManager.h"
#include "Editor/EditorToolbar.h"
#include "Editor/InspectorColumn.h"
#include "EditorFakes.h"
#include "Inspector/AnnotationEditor.h"
#include "Inspector/ColorPalette.h"
#include "Inspector/InspectorPanel.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/Ui/Theme.h"

namespace fs = std::filesystem;

namespace {

// Checks the inspector column and toolbar by driving their callbacks, buttons and menus and then
// reading the results from the player, the window and the files on disk. Each test calls open
// first: it writes a session under a temporary home, builds a TimelineView whose slots create the
// column and toolbar under test, and waits for loading to end. Edits go in through the column's
// inputs or through real clicks. Since the widgets follow the player through the event loop, tests
// call settle before looking at what the window shows, and edits waits for pending saves before
// reading the session's file.
struct ColumnTest : ::testing::Test {
    TestHome home;
    EditorHarness editor;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<PresetManager> presets;
    InspectorColumn* column = nullptr;
    EditorToolbar* toolbar = nullptr;
    fs::path session;

    void SetUp() override
    {
        settings = std::make_unique<SettingsStore>(home.filePath(QStringLiteral("settings.conf")));
        // The manager works on the settings store made just above, so the store has to be created
        // first.
        presets = std::make_unique<PresetManager>(
            home.filePath(QStringLiteral("Norvella")), *settings, [](const std::string&) {});
    }

    // Opens a session made from `spec` in a window whose inspector and toolbar are ours.
    TimelineView& open(SessionSpec spec = {}, bool load = true)
    {
        session = writeSession(fs::path(home.path().toStdString()) / "Norvella" / "2026-03-01_10-15-30", spec);
        EditorSlots editorSlots = EditorSlots::standIns();
        // The view calls these two slots while it builds its content. That is how the fixture gets
        // its pointers, so column and toolbar stay null until the view has asked for them.
        editorSlots.inspectorColumn = [this](TimelineView& view, QWidget* parent) -> QWidget* {
            column = new InspectorColumn(view, { presets.get(), nullptr }, parent);
            return column;
        };
        editorSlots.toolbarItems = [this](TimelineView& view, QWidget* parent) -> QWidget* {
            toolbar = new EditorToolbar(view, *presets, parent);
            return toolbar;
        };
        EditorServices services = editor.services();
        services.saveGlobalPreset = EditorToolbar::presetSaver(*presets);
        // With load false the path names no session, so loading fails on purpose and the view ends
        // up with a load error.
        editor.view = new TimelineView(
            load ? session : fs::path("/nonexistent/session"), services, editorSlots, editor.window.get());
        editor.window->setCentralWidget(editor.view);
        editor.window->resize(1200, 760);
        editor.window->show();
        TimelineView& view = *editor.view;
        // Either outcome ends the wait, so a test that opens a missing session does not run into
        // the timeout.
        EXPECT_TRUE(processEventsUntil([&] { return view.player().isLoaded() || view.loadError().has_value(); }));
        if (load) {
            // A loaded player does not mean that the column has been built yet, hence a second
            // wait. Without a session no column is awaited, and the pointer may still be null.
            EXPECT_TRUE(processEventsUntil([&] { return column != nullptr; }));
        }
        return view;
    }
    TimelinePlayer& player() { return editor.view->player(); }
    Json edits()
    {
        // Saves finish in the background, so reading without this wait could see the file as it
        // was before the last edit.
        player().waitForSaves();
        std::ifstream in(session / "edits.json");
        return Json::parse(in);
    }
    Json globalPresets()
    {
        std::ifstream in(home.filePath(QStringLiteral("Norvella/global-presets.json")).toStdString());
        // A missing file gives a null Json, whose size is 0, so callers can tell that no presets
        // were saved without a parse error.
        return in ? Json::parse(in) : Json();
    }
    // Waits for the column's next apply.
    void settle()
    {
        // One pass can queue work for the next, so several are made instead of one.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QStringList menuTitles()
    {
        QStringList titles;
        // Separators become "-", so a single list comparison checks the order and the grouping of
        // the menu together.
        for (QAction* action : toolbar->presetsMenu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    // Searches the toolbar's presets menu unless a submenu is passed, and returns the first action
    // whose text matches exactly. The result is null when no title matches, and the tests trigger
    // it directly, so a wrong title stops the test there.
    QAction* menuAction(const QString& title, QMenu* menu = nullptr)
    {
        for (QAction* action : (menu ? menu : toolbar->presetsMenu())->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
};

} // namespace

TEST_F(ColumnTest, CallbacksReachTheirOperations)
{
    SessionSpec spec;
    spec.mic = true;
    open(spec);
    InspectorPanelInputs in = column->makeInputs();
    // The baseline for the undo check further down, taken before any input is used.
    const size_t undo = player().undoStack().size();

    in.onSelectTrack(TrackID::mic);
    EXPECT_EQ(player().selection(), TimelineSelection::track(TrackID::mic));
    in.onVolumeChange(TrackID::mic, 1.5f);
    in.onToggleMute(TrackID::mic);
    const auto mic = std::find_if(
        player().tracks().begin(), player().tracks().end(), [](const TrackState& t) { return t.id == TrackID::mic; });
    ASSERT_NE(mic, player().tracks().end());
    EXPECT_FLOAT_EQ(mic->volume, 1.5f);
    EXPECT_TRUE(mic->isMuted);

    player().addZoomRange(2, 3);
    // The scale is set on all ranges at once. With just the one range added above, the result can
    // be read from index 0.
    in.onUpdateAllZoomRangeScales(2.25);
    ASSERT_EQ(player().zoomRanges().size(), 1u);
    EXPECT_DOUBLE_EQ(player().zoomRanges()[0].scale, 2.25);
    in.onToggleZoomRangeEnabled(player().zoomRanges()[0].id);
    EXPECT_FALSE(player().zoomRanges()[0].enabled);

    in.showClickIndicators.write(true);
    in.clickIndicatorScale.write(4.5);
    EXPECT_TRUE(player().showClickIndicators());
    EXPECT_DOUBLE_EQ(player().clickIndicatorScale(), 4.5);
    in.showCursor.write(false);
    in.cursorScale.write(3.5);
    // The compositor's configuration is shared state behind a lock, so it is read through lock()
    // and held only for this expression.
    EXPECT_FALSE(player().compositorConfig()->lock()->showCursor);
    // Reads the value back through the same inputs, which shows that the getter asks for the
    // current value and does not return one captured when makeInputs ran.
    EXPECT_DOUBLE_EQ(in.cursorScale(), 3.5);

    in.onCommitPlaybackSpeed(1.5);
    EXPECT_DOUBLE_EQ(player().playbackSpeed(), 1.5);
    in.onCommitPreservePitch(false);
    EXPECT_FALSE(player().preservePitch());
    // At least four new steps are required. The bound is loose because the test is about edits
    // being undoable, not about how many steps each callback makes.
    EXPECT_GT(player().undoStack().size(), undo + 3);

    in.isEditingCrop.write(true);
    EXPECT_TRUE(player().isEditingCrop());

    // The page follows the player once per turn.
    editor.view->setActiveInspectorTab(InspectorTab::zoom);
    // The tab change reaches the panel through the event loop, so the header would still show the
    // old page without this.
    settle();
    EXPECT_EQ(column->panel()->headerTitleText(), QStringLiteral("Zoom"));
}

TEST_F(ColumnTest, SessionSettingWritesSaveWithoutUndo)
{
    open();
    InspectorPanelInputs in = column->makeInputs();
    EXPECT_DOUBLE_EQ(in.keystrokeOverlayScale(), 5.0); // none stored
    const size_t undo = player().undoStack().size();

    in.keystrokeVolume.write(0.25f);
    in.keystrokeOverlayScale.write(8);
    KeystrokeOverlayStyling styling;
    styling.fontSize = 22;
    in.keystrokeOverlayStyling.write(styling);
    in.clickIndicatorStyle.write(3);
    EXPECT_FLOAT_EQ(player().keystrokeVolume(), 0.25f);
    EXPECT_EQ(player().clickIndicatorStyle(), 3);
    // The four writes above changed the player but added no undo step. They must still reach the
    // file, which the next lines check.
    EXPECT_EQ(player().undoStack().size(), undo);
    const Json saved = edits();
    // 0.25 is exact in binary, so the float written and the double read back compare equal with no
    // rounding to allow for.
    EXPECT_DOUBLE_EQ(saved.at("keystrokeVolume").get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(saved.at("keystrokeOverlayScale").get<double>(), 8);
    EXPECT_DOUBLE_EQ(saved.at("keystrokeOverlayStyling").at("fontSize").get<double>(), 22);
    EXPECT_EQ(saved.at("clickIndicatorStyle").get<int>(), 3);
    // The overlay styling is also remembered outside the session, as the last one used. The other
    // three settings are checked in the session's file alone.
    EXPECT_EQ(presets->loadLastUsedKeystrokeOverlayStyling(), styling);
}

TEST_F(ColumnTest, NothingIsWrittenWithoutASession)
{
    open({}, false);
    ASSERT_FALSE(player().sessionInfo());
    // With no session loaded, open does not wait for the view's own column, so the test builds one
    // directly on the view.
    InspectorColumn bare(*editor.view, { presets.get(), nullptr });
    InspectorPanelInputs in = bare.makeInputs();
    const float volume = player().keystrokeVolume();
    in.keystrokeVolume.write(0.1f);
    // The colour given differs from the default, so the comparison with a default styling below
    // proves that the write was dropped.
    in.keystrokeOverlayStyling.write(KeystrokeOverlayStyling { { 1, 0, 0, 1 } });
    EXPECT_FLOAT_EQ(player().keystrokeVolume(), volume);
    EXPECT_DOUBLE_EQ(in.keystrokeOverlayScale(), 5.0);
    EXPECT_EQ(in.keystrokeOverlayStyling(), KeystrokeOverlayStyling {});
    // The last-used styling must stay empty too: a write that the session cannot take must not
    // leak into the presets store.
    EXPECT_FALSE(presets->loadLastUsedKeystrokeOverlayStyling());
    EXPECT_FALSE(fs::exists(fs::path("/nonexistent/session/edits.json")));
    // The click style still reaches the player.
    in.clickIndicatorStyle.write(2);
    EXPECT_EQ(player().clickIndicatorStyle(), 2);
}

// Padding, undo, corners: the window's styling follows the undo, so the
// corners edit keeps the old padding.
TEST_F(ColumnTest, UndoneStylingIsNotReapplied)
{
    open();
    InspectorPanelInputs in = column->makeInputs();
    ScreenStyling styling = in.styling();
    styling.paddingPercent = 2;
    // Writing changes the window's styling, and onApplyStyling then commits it to the player. Both
    // calls are needed for an undo step.
    in.styling.write(styling);
    in.onApplyStyling();
    styling.paddingPercent = 10;
    in.styling.write(styling);
    in.onApplyStyling();
    EXPECT_DOUBLE_EQ(player().sessionInfo()->styling.paddingPercent, 10);
    player().undo();
    settle();
    // The padding went 2, then 10, and the undo brings it back to 2. The window has to follow,
    // because the next edit starts from the window's styling: if it still held 10, changing the
    // corners would bring the undone padding back.
    EXPECT_DOUBLE_EQ(editor.view->styling().paddingPercent, 2);
    styling = in.styling();
    styling.cornerRadius = 24;
    in.styling.write(styling);
    in.onApplyStyling();
    const Json saved = edits();
    // Both values come from the same commit: the padding restored by the undo and the radius
    // written after it.
    EXPECT_DOUBLE_EQ(saved.at("screenStyling").at("paddingPercent").get<double>(), 2);
    EXPECT_DOUBLE_EQ(saved.at("screenStyling").at("cornerRadius").get<double>(), 24);
    EXPECT_EQ(presets->loadLastUsedScreenStyling()->cornerRadius, 24);
}

// With the camera page shown, an undo of a shape change refreshes the page
// without committing again, so redo still works.
TEST_F(ColumnTest, UndoWithTheCameraPageShownKeepsRedo)
{
    SessionSpec spec;
    spec.camera = true;
    open(spec);
    editor.view->setActiveInspectorTab(InspectorTab::camera);
    settle();
    InspectorPanelInputs in = column->makeInputs();
    // The shape is committed twice, first roundedRect and then circle, so that the undo has an
    // earlier stored shape to return to and not just an absent one.
    CameraStyling camera = in.cameraStyling();
    camera.maskShape = CameraMaskShape::roundedRect;
    in.cameraStyling.write(camera);
    in.onApplyCameraStyling(); // the document holds a camera styling
    camera.maskShape = CameraMaskShape::circle;
    in.cameraStyling.write(camera);
    in.onApplyCameraStyling();
    const size_t undo = player().undoStack().size();
    player().undo();
    settle();
    EXPECT_EQ(editor.view->cameraStyling().maskShape, CameraMaskShape::roundedRect);
    // Exactly one step fewer. If refreshing the page committed its styling again, the count would
    // go back up and the new step would clear the redo stack, so the redo below would have nothing
    // to restore.
    EXPECT_EQ(player().undoStack().size(), undo - 1);
    ASSERT_EQ(player().redoStack().size(), 1u);
    player().redo();
    settle();
    EXPECT_EQ(player().sessionInfo()->cameraStyling.maskShape, CameraMaskShape::circle);
    EXPECT_EQ(editor.view->cameraStyling().maskShape, CameraMaskShape::circle);
}

TEST_F(ColumnTest, PresetsMenuSaveApplyResetDelete)
{
    open();
    EXPECT_EQ(menuTitles(), (QStringList { "Reset to Default", "-", "Save Current as Preset..." }));

    // A cropped canvas with an image fill: saved with the full frame and a private image copy.
    const QString image = home.filePath(QStringLiteral("wall.png"));
    // The image has to exist on disk, since saving the preset makes a copy of it.
    QImage(8, 8, QImage::Format_RGB32).save(image);
    InspectorPanelInputs in = column->makeInputs();
    ScreenStyling styling = in.styling();
    styling.paddingPercent = 6;
    styling.fillType = FillType::image;
    styling.fillImagePath = image.toStdString();
    styling.cropRect = Rect { { 0.1, 0.1 }, { 0.8, 0.8 } };
    in.styling.write(styling);
    in.onApplyStyling();
    // Black text marks this overlay styling, so later checks can tell whether it came from the
    // preset, from a reset or from the session.
    in.keystrokeOverlayStyling.write(KeystrokeOverlayStyling { { 0, 0, 0, 1 } });
    CameraStyling camera = in.cameraStyling();
    camera.maskShape = CameraMaskShape::circle;
    in.cameraStyling.write(camera);
    in.onApplyCameraStyling();
    // The name and the button choice are queued before the action is triggered, because the fake
    // dialogs answer from these lists when the save asks.
    editor.dialogs.typed.push_back(QStringLiteral("Talk"));
    editor.dialogs.answers.push_back(0);
    menuAction(QStringLiteral("Save Current as Preset..."))->trigger();
    // The preset shows up after the trigger has returned, so the list is polled.
    ASSERT_TRUE(processEventsUntil([&] { return presets->globalPresets().size() == 1; }));
    // A copy, not a reference: the list changes when presets are added and deleted below, and the
    // values are still needed then.
    const GlobalPreset saved = presets->globalPresets()[0];
    EXPECT_EQ(saved.name, "Talk");
    // The canvas was cropped to 0.8 by 0.8, yet the preset stores the full frame, because a crop
    // belongs to one recording and not to a look.
    EXPECT_EQ(saved.screenStyling.cropRect, (Rect { { 0, 0 }, { 1, 1 } }));
    const fs::path copy = *saved.screenStyling.fillImagePath;
    EXPECT_EQ(copy.parent_path().filename(), "preset-images");
    // Naming the copy after the preset's id keeps the images of two presets apart even when the
    // source files have the same name.
    EXPECT_EQ(copy.stem(), saved.id.toString());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(globalPresets().size(), 1u);
    EXPECT_EQ(menuTitles(),
        (QStringList { "Reset to Default", "-", "Talk", "-", "Save Current as Preset...", "Delete Preset" }));

    // Reset replaces every styling, the keystroke overlay's too.
    menuAction(QStringLiteral("Reset to Default"))->trigger();
    settle();
    EXPECT_EQ(player().sessionInfo()->styling, ScreenStyling {});
    EXPECT_EQ(editor.view->styling(), ScreenStyling {});
    EXPECT_EQ(player().sessionInfo()->cameraStyling, CameraStyling {});
    EXPECT_EQ(editor.view->cameraStyling(), CameraStyling {});
    // The stored overlay styling is optional, and an empty optional does not equal a default
    // value. The check therefore needs reset to write the default and not merely clear the field.
    EXPECT_EQ(player().sessionInfo()->editState.keystrokeOverlayStyling, KeystrokeOverlayStyling {});

    // Apply: the preset's look, its keystroke overlay with it, as one undo
    // step for both stylings.
    const size_t steps = player().undoStack().size();
    menuAction(QStringLiteral("Talk"))->trigger();
    settle();
    // One more step, not two: the screen and camera stylings are committed together, so a single
    // undo takes the whole preset back.
    EXPECT_EQ(player().undoStack().size(), steps + 1);
    EXPECT_DOUBLE_EQ(player().sessionInfo()->styling.paddingPercent, 6);
    EXPECT_EQ(player().sessionInfo()->cameraStyling.maskShape, CameraMaskShape::circle);
    EXPECT_EQ(editor.view->cameraStyling().maskShape, CameraMaskShape::circle);
    // The frame stays full here, since the preset was saved without its crop and the reset had
    // already removed the session's own.
    EXPECT_EQ(player().sessionInfo()->styling.cropRect, (Rect { { 0, 0 }, { 1, 1 } }));
    EXPECT_EQ(player().sessionInfo()->editState.keystrokeOverlayStyling->textColor, (AnnotationColor { 0, 0, 0, 1 }));

    // A preset without a keystroke overlay leaves the session's alone.
    GlobalPreset bare = saved;
    bare.id = Uuid::random();
    bare.name = "Bare";
    bare.keystrokeOverlayStyling.reset();
    bare.screenStyling.fillImagePath.reset();
    bare.screenStyling.fillType = FillType::none;
    presets->appendGlobalPreset(bare);
    // The menu lists the new preset once it has been rebuilt, so the action is looked up after
    // this.
    settle();
    menuAction(QStringLiteral("Bare"))->trigger();
    settle();
    // Still the black text applied by Talk: a preset with no overlay must not write a default one
    // over it.
    EXPECT_EQ(player().sessionInfo()->editState.keystrokeOverlayStyling->textColor, (AnnotationColor { 0, 0, 0, 1 }));

    // Delete removes the preset and its copy, never a file elsewhere.
    QMenu* remove = menuAction(QStringLiteral("Delete Preset"))->menu();
    ASSERT_NE(remove, nullptr);
    menuAction(QStringLiteral("Talk"), remove)->trigger();
    // Two presets were listed, Talk and Bare, so a size of 1 means that the delete has gone
    // through.
    ASSERT_TRUE(processEventsUntil([&] { return presets->globalPresets().size() == 1; }));
    EXPECT_FALSE(fs::exists(copy));
    // The preset was made from this file, but the file is the user's own, so only the copy made
    // for the preset goes.
    EXPECT_TRUE(fs::exists(image.toStdString()));
    EXPECT_EQ(globalPresets().size(), 1u);
}

TEST_F(ColumnTest, PresetImagesOutsideTheFolderAreKept)
{
    open();
    const QString outside = home.filePath(QStringLiteral("keep.png"));
    QImage(4, 4, QImage::Format_RGB32).save(outside);
    const fs::path folder = fs::path(presets->presetImagesFolder().toStdString());
    fs::create_directories(folder);
    // The second path begins with the images folder but climbs out through "..", so it names a
    // file beside the folder. Comparing the start of the path would wrongly count it as inside;
    // the path has to be resolved before deciding whether to delete.
    for (const std::string& path : { outside.toStdString(), (folder / ".." / "keep2.png").string() }) {
        if (!fs::exists(path))
            QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(path));
        GlobalPreset preset;
        preset.id = Uuid::random();
        preset.name = "Elsewhere";
        preset.screenStyling.fillType = FillType::image;
        preset.screenStyling.fillImagePath = path;
        // Added directly and not through the menu's save, which would have copied the image into
        // the folder and hidden the case under test.
        presets->appendGlobalPreset(preset);
        presets->saveGlobalPresets();
        settle();
        QMenu* remove = menuAction(QStringLiteral("Delete Preset"))->menu();
        menuAction(QStringLiteral("Elsewhere"), remove)->trigger();
        // Waiting for an empty list also prepares the next pass, which uses the same preset name
        // and must find only its own entry.
        ASSERT_TRUE(processEventsUntil([&] { return presets->globalPresets().empty(); }));
        EXPECT_TRUE(fs::exists(path)) << path;
    }
}

TEST_F(ColumnTest, TogglesFollowTheirState)
{
    open();
    // The tooltip names what a click will do next, not the current state, so a visible timeline
    // reads "Hide".
    EXPECT_EQ(toolbar->timelineButton()->toolTip(), QStringLiteral("Hide Timeline"));
    toolbar->timelineButton()->click();
    EXPECT_FALSE(editor.view->showTimeline());
    EXPECT_EQ(toolbar->timelineButton()->toolTip(), QStringLiteral("Show Timeline"));
    toolbar->timelineButton()->click();
    EXPECT_EQ(toolbar->timelineButton()->toolTip(), QStringLiteral("Hide Timeline"));
    toolbar->inspectorButton()->click();
    EXPECT_FALSE(editor.view->showInspector());
    // Hiding the inspector must hide the column widget itself, not just flip the view's flag.
    EXPECT_FALSE(column->isVisible());
    EXPECT_EQ(toolbar->presetsButton()->toolTip(), QStringLiteral("Style Presets"));
    EXPECT_EQ(toolbar->exportButton()->toolTip(), QStringLiteral("Export to File"));
    EXPECT_EQ(toolbar->shareButton()->toolTip(), QStringLiteral("Share to Web"));
}

// A fill swatch sets the blur flag and the colour in one edit; the swatch
// already chosen sets nothing.
TEST_F(ColumnTest, AFillSwatchIsOneEdit)
{
    SessionSpec spec;
    // One region covers 0 to 30, so the annotation at 1 to 4 lies inside footage that is kept.
    spec.edits = editsWithRegions({ region(0, 30) });
    Annotation box;
    box.id = Uuid::random();
    box.shape = AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.3, 0.2 });
    box.sourceStart = 1;
    box.sourceEnd = 4;
    spec.edits->annotations = std::vector { box };
    open(spec);
    player().select(TimelineSelection::annotation(box.id));
    settle();
    // From here on, editor is the annotation editor and hides the fixture's member of the same
    // name. It is looked up after the selection has settled, since the page for the annotation is
    // shown by then.
    auto* editor = column->findChild<AnnotationEditor*>();
    ASSERT_NE(editor, nullptr);
    const auto clickSwatch = [&](int index) {
        ColorPalette* palette = editor->fillPalette();
        const QPoint at = palette->swatchRect(index).center().toPoint();
        // The swatch's rectangle is in the palette's coordinates, but the click must go to the
        // child widget under that point, so the position is mapped into the child's own
        // coordinates. A failed assert in here leaves only the lambda, and the test goes on.
        QWidget* row = palette->childAt(at);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->mapFrom(palette, at));
        settle();
    };
    const size_t steps = player().undoStack().size();

    clickSwatch(8); // blur
    EXPECT_EQ(player().undoStack().size(), steps + 1);
    EXPECT_TRUE(player().annotations().at(0).blurFill);
    clickSwatch(2); // a colour: blur off and the colour, together
    // The count goes up by one although two fields change. Two separate edits would give steps + 3
    // here, and one undo would then stop halfway.
    EXPECT_EQ(player().undoStack().size(), steps + 2);
    EXPECT_FALSE(player().annotations().at(0).blurFill);
    EXPECT_TRUE(player().annotations().at(0).backgroundColor.has_value());
    clickSwatch(2);
    EXPECT_EQ(player().undoStack().size(), steps + 2) << "the chosen swatch again is no edit";
    player().undo();
    EXPECT_TRUE(player().annotations().at(0).blurFill) << "one undo gives the blur back";
    EXPECT_FALSE(player().annotations().at(0).backgroundColor.has_value());
}

// The toolbar's symbols are redrawn in the new appearance's ink when the
// appearance changes at run time: against the window's background they stand
// out in both.
TEST_F(ColumnTest, ToolbarIconsFollowAnAppearanceSwitchAtRunTime)
{
    open();
    // Light comes round again at the end so that switching is tested in both directions, not just
    // from the first appearance to the second.
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        QCoreApplication::processEvents();
        // Read again after each switch, because the palette changes with the appearance and the
        // contrast must be measured against the current background.
        const int background = toolbar->palette().color(QPalette::Window).lightness();
        for (QToolButton* button : { toolbar->presetsButton(), toolbar->timelineButton(), toolbar->inspectorButton(),
                 toolbar->exportButton(), toolbar->shareButton() }) {
            const QImage icon = button->icon().pixmap(QSize(18, 18)).toImage();
            int contrast = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor c = icon.pixelColor(x, y);
                    // Only nearly opaque pixels count, since the soft edges of a symbol blend with
                    // whatever lies behind and say little about its ink.
                    if (c.alpha() > 200)
                        contrast = std::max(contrast, std::abs(c.lightness() - background));
                }
            // Lightness runs from 0 to 255. Ink of 30 on a background of 240 gives 210 and passes;
            // the same ink left on a dark background of 40 gives 10 and fails. An icon with no
            // opaque pixel stays at 0 and fails as well.
            EXPECT_GT(contrast, 100) << button->toolTip().toStdString()
                                     << (appearance == Appearance::dark ? " in dark" : " in light");
        }
    }
}
