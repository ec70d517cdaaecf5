/*
 * Drives the editor view through its keys, window commands, title field and dialogs, with fakes
 * for the dialogs, the folder mover, the preview builder and the clock. The first tests call the
 * static naming and height functions directly; the others open a session written into a temporary
 * home and watch the view and its player. Loading, saving and dialogs finish through the event
 * loop, so a test acts, runs events until a condition holds, and then checks. Dialog answers are
 * queued beforehand as button indexes, and a dialog with none queued is cancelled.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Editor/KeyboardShortcutHandler.h"
#include "Editor/SaveIndicator.h"
#include "EditorFakes.h"
#include "Support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// The home is declared before the editor and so destroyed after it: the session's folder is still
// there while the window and view shut down.
struct EditorTest : ::testing::Test {
    TestHome home;
    EditorHarness editor;

    // Writes a session on disk and returns its folder. The default name is a timestamp, the form
    // that displayTitle turns into a readable title.
    fs::path folder(const std::string& name = "2026-03-01_10-15-30", SessionSpec spec = {})
    {
        return writeSession(fs::path(home.path().toStdString()) / "Norvella" / name, spec);
    }
    // Sends the key to the widget with the focus, or to the view when there is none, so the same
    // call tests shortcuts and typing into a field.
    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : editor.view;
        QTest::keyClick(target, static_cast<Qt::Key>(keyCode), modifiers);
    }
    std::string editsJson(const fs::path& session)
    {
        std::ifstream in(session / "edits.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// How many messages `log` has seen start with `prefix` (the "[rename] " lines
// of the timeline log).
int countStartingWith(const LogCapture& log, const QString& prefix)
{
    const QStringList texts = log.texts();
    return static_cast<int>(
        std::count_if(texts.begin(), texts.end(), [&](const QString& text) { return text.startsWith(prefix); }));
}

} // namespace

// A folder name that is a full, valid date and time becomes a localized title; other names come
// back as they are. A date without a time and a 13th month both count as other names.
TEST(EditorNamingTest, DisplayTitles)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(TimelineView::displayTitle("2026-03-01_10-15-30", us), "Recording Mar 1, 2026 10:15 AM")
        << TimelineView::displayTitle("2026-03-01_10-15-30", us).toStdString();
    const QLocale de(QLocale::German, QLocale::Germany);
    // Just the start is compared, because the short form of the German month name depends on the
    // locale data in use.
    EXPECT_TRUE(TimelineView::displayTitle("2026-03-01_10-15-30", de).startsWith("Recording 1. M"));
    EXPECT_EQ(TimelineView::displayTitle("Demo", us), "Demo");
    EXPECT_EQ(TimelineView::displayTitle("2026-03-01", us), "2026-03-01");
    EXPECT_EQ(TimelineView::displayTitle("2026-13-01_10-15-30", us), "2026-13-01_10-15-30");
}

// Letters, digits and inner spaces stay, also accented and Japanese letters. Punctuation, emoji,
// tabs and line breaks are dropped without a space in their place, and the ends are trimmed.
// Hyphens and underscores go too, so a timestamp name shrinks to its digits.
TEST(EditorNamingTest, SanitizedNames)
{
    const std::pair<QString, QString> cases[] = {
        { "Demo #3: take/final!", "Demo 3 takefinal" },
        { "  Demo  take  ", "Demo  take" },
        { "2026-03-01_10-15-30", "20260301101530" },
        { "!!!", "" },
        { "   ", "" },
        { "Caf\u00E9 \u65E5\u672C \U0001F600", "Caf\u00E9 \u65E5\u672C" },
        { "line\nbreak", "linebreak" },
        { "\tTabbed\t", "Tabbed" },
    };
    for (const auto& [draft, expected] : cases)
        EXPECT_EQ(TimelineView::sanitizeFolderName(draft), expected) << draft.toStdString();
}

// Numbering starts at 2 and goes up to the first name with no entry of any kind: with "Demo" and
// "Demo 2" present, the answer is "Demo 3".
TEST(EditorNamingTest, SuggestedNamesSkipEverythingThatExists)
{
    TestHome home;
    const fs::path parent = home.path().toStdString();
    fs::create_directory(parent / "Demo");
    fs::create_directory(parent / "Demo 2");
    EXPECT_EQ(TimelineView::suggestedName("Demo", parent), "Demo 3");
    std::ofstream(parent / "Take 2") << "x";
    // A link to a missing target still occupies its name. A check that follows links would call
    // "Take 3" free, so the link itself has to be looked at.
    fs::create_symlink(parent / "nowhere", parent / "Take 3");
    EXPECT_EQ(TimelineView::suggestedName("Take", parent), "Take 4");
}

// Fixed heights to hold a layout change against: two in the second argument add 66, raising the
// last from 1 to 2 adds 14, and with no tracks 30 remain.
TEST(EditorNamingTest, TimelinePanelHeights)
{
    EXPECT_EQ(TimelineView::timelinePanelHeight(3, 0, 1), 176);
    EXPECT_EQ(TimelineView::timelinePanelHeight(3, 0, 2), 190);
    EXPECT_EQ(TimelineView::timelinePanelHeight(3, 2, 1), 242);
    EXPECT_EQ(TimelineView::timelinePanelHeight(0, 0, 1), 30);
}

TEST_F(EditorTest, StartsWithItsDefaultsAndTakesTheSessionWhenLoaded)
{
    TimelineView& view = editor.open(folder());
    EXPECT_TRUE(view.showInspector());
    EXPECT_EQ(view.inspectorWidth(), 340);
    EXPECT_EQ(view.activeInspectorTab(), InspectorTab::screen);
    EXPECT_TRUE(view.showTimeline());
    EXPECT_FALSE(view.activeAnnotationTool());
    EXPECT_EQ(view.exportContext(), ExportContext::localExport);
    EXPECT_FALSE(view.showExportSheet());
    EXPECT_TRUE(editor.dialogs.alerts.empty());
    ASSERT_TRUE(view.player().isLoaded());
    // The draft and the field hold the plain folder name, while the window title below uses the
    // readable form.
    EXPECT_EQ(view.titleDraft(), "2026-03-01_10-15-30");
    EXPECT_EQ(view.titleField()->text(), "2026-03-01_10-15-30");
    EXPECT_FALSE(view.titleField()->hasFocus());
    EXPECT_TRUE(editor.window->windowTitle().startsWith("Recording "));
}

TEST_F(EditorTest, AFolderWithoutASessionSaysSoInsteadOfLoadingForever)
{
    const fs::path empty = fs::path(home.path().toStdString()) / "Empty";
    fs::create_directories(empty);
    TimelineView& view = editor.open(empty);
    ASSERT_TRUE(view.loadError());
    EXPECT_EQ(*view.loadError(), "Couldn't Load Session");
    EXPECT_FALSE(view.player().isLoaded());
    // With no session loaded there is nothing to export, so the command must not open the sheet.
    editor.command(NotificationName::timelineExport);
    EXPECT_FALSE(view.showExportSheet());
}

// Commands travel through a shared center and carry the window they are meant for; a view acts on
// those for its own window.
TEST_F(EditorTest, CommandsAimedAtAnotherWindowChangeNothing)
{
    TimelineView& view = editor.open(folder());
    QWidget other;
    editor.center.post(NotificationName::timelineZoomIn, editor.aimedAt(&other));
    EXPECT_EQ(view.player().timelineZoomLevel(), 1.0);
    // The same command with the right target does zoom, which shows that the target, not the
    // command, made the difference above.
    editor.command(NotificationName::timelineZoomIn);
    EXPECT_GT(view.player().timelineZoomLevel(), 1.0);
    editor.command(NotificationName::timelineFitAll);
    EXPECT_EQ(view.player().timelineZoomLevel(), 1.0);
}

TEST_F(EditorTest, ExportAndShareOpenTheSheetOnlyOnceLoaded)
{
    // Built by hand instead of through open(), so that no events have run and the load cannot have
    // finished when the command arrives.
    editor.view = new TimelineView(folder(), editor.services(), EditorSlots::standIns(), editor.window.get());
    editor.command(NotificationName::timelineExport);
    EXPECT_FALSE(editor.view->showExportSheet());
    // Removed before the second view is made, so that two views do not answer commands for the
    // same window.
    delete editor.view;

    std::vector<QString> sheets;
    EditorServices services = editor.services();
    // Stands in for the sheet presenter: it records the title and builds the real content with a
    // close callback that does nothing. It has to be set before the view is constructed with these
    // services.
    services.presentSheet = [&](QWidget* window, const QString& title, auto makeContent, auto) {
        sheets.push_back(title);
        return makeContent([] {}, window);
    };
    auto* view = new TimelineView(folder(), services, EditorSlots::standIns(), editor.window.get());
    editor.window->setCentralWidget(view);
    editor.window->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->player().isLoaded(); }));
    editor.command(NotificationName::timelineShare);
    EXPECT_TRUE(view->showExportSheet());
    // Share and Export open the same sheet and differ in the context, which stays localExport
    // until Share sets it.
    EXPECT_EQ(view->exportContext(), ExportContext::upload);
    EXPECT_EQ(sheets, std::vector<QString> { "Share" });
}

// The sheet's starting values come from the player and the export context. The same player gives
// high quality and the balanced preset for a local export, but standard quality and the upload
// preset for sharing.
TEST_F(EditorTest, ExportSheetStartsFromThePlayer)
{
    TimelineView& view = editor.open(folder());
    const auto local = view.exportSheetInputs();
    ASSERT_TRUE(local);
    // No composition size from the fake builder: the recorded 1920 x 1080.
    EXPECT_EQ(local->nativeRenderSize, (ExportSize { 1920, 1080 }));
    EXPECT_EQ(local->resolution, ExportResolution::hd1080p);
    EXPECT_EQ(local->quality, ExportQuality::high);
    EXPECT_EQ(local->frameRate, ExportFrameRate::fps30);
    EXPECT_EQ(local->selectedPreset, ExportPreset::balanced);
    EXPECT_FALSE(local->includeKeystrokeSounds);
    EXPECT_FLOAT_EQ(local->keystrokeVolume, 0.5f);
    EXPECT_FLOAT_EQ(local->micVolume, 1.0f);
    EXPECT_FALSE(local->muteMic);
    EXPECT_FALSE(local->applyClickIndicators);
    EXPECT_TRUE(local->defaultTitle.startsWith("Recording "));
    EXPECT_EQ(local->uploadTitle, local->defaultTitle);

    const auto shared = ExportSheetInputs::from(view.player(), ExportContext::upload, "T");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->quality, ExportQuality::standard);
    EXPECT_EQ(shared->selectedPreset, ExportPreset::uploadOptimized);
}

TEST_F(EditorTest, TrimKeysFollowTheTrimTable)
{
    SessionSpec spec;
    // Six seconds is short enough that a 2 s cut goes below the 5 s limit of the warning.
    spec.duration = 6;
    TimelineView& view = editor.open(folder("Six", spec));
    TimelinePlayer& player = view.player();

    key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(player.isTrimModeActive());
    EXPECT_TRUE(view.isTrimCursorShown());
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Shift held too still matches; it leaves trim mode.
    key(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(player.isTrimModeActive());
    EXPECT_FALSE(QGuiApplication::overrideCursor());

    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_Escape);
    EXPECT_FALSE(player.isTrimModeActive());

    // 2 s of 6 would leave 4: the warning, and Cancel changes nothing.
    key(Qt::Key_B, Qt::ControlModifier);
    player.updateTrimRegion(1, 3);
    const auto regions = player.regions();
    key(Qt::Key_Backspace, Qt::ControlModifier);
    // No answer is queued, so the fake dialog cancels.
    ASSERT_TRUE(processEventsUntil([&] { return !editor.dialogs.alerts.empty(); }));
    const AlertRequest& warning = editor.dialogs.alerts.back().request;
    EXPECT_EQ(warning.message, "Less Than 5 Seconds Will Remain");
    EXPECT_EQ(warning.informativeText, "Deleting this section will leave less than 5 seconds of video. Are you sure?");
    EXPECT_EQ(warning.buttons, (QStringList { "Delete", "Cancel" }));
    EXPECT_EQ(warning.roles, (QList { AlertRequest::Role::destructive, AlertRequest::Role::cancel }));
    // The flag drops once the answer has been handled; checking the regions earlier could pass
    // just because nothing had happened yet.
    processEventsUntil([&] { return !view.showTrimWarning(); });
    EXPECT_EQ(player.regions(), regions);
    // Trim mode and the region survive Cancel, which is why the same keys can be pressed again
    // below without marking the region anew.
    EXPECT_TRUE(player.isTrimModeActive());

    // "Delete" forces it.
    editor.dialogs.answers = { 0 };
    key(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(processEventsUntil([&] { return player.regions() != regions; }))
        << editor.dialogs.alerts.size() << " alerts, trim " << player.trimRegion().has_value() << " mode "
        << player.isTrimModeActive();
    EXPECT_NEAR(player.duration(), 4, 1e-6);
}

// While the title field has the focus, the editor's shortcuts leave the keys to it: Ctrl+B does
// not start trim mode, and letters go into the text.
TEST_F(EditorTest, KeysTypedIntoATextFieldStayThere)
{
    TimelineView& view = editor.open(folder());
    view.titleField()->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return view.titleField()->hasFocus(); }));
    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_Home);
    EXPECT_FALSE(view.player().isTrimModeActive());
    QTest::keyClicks(view.titleField(), "x");
    EXPECT_TRUE(view.titleField()->text().contains("x"));
    // Escape in the field reverts the draft and renames nothing.
    key(Qt::Key_Escape);
    EXPECT_EQ(view.titleDraft(), "2026-03-01_10-15-30");
    EXPECT_TRUE(editor.folders.moves.empty());
}

TEST_F(EditorTest, HomeAndCtrlLeftSeekToTheStartAndForwardDeleteMatchesNothing)
{
    TimelineView& view = editor.open(folder());
    view.player().seek(10);
    processEventsUntil([&] { return view.player().currentTime() == 10; }, 1000);
    key(Qt::Key_Home);
    EXPECT_EQ(view.player().currentTime(), 0);
    view.player().seek(5);
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(view.player().currentTime(), 0);

    QKeyEvent forwardDelete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // U+007F is how these shortcuts name Backspace; the separate Delete key must not match it.
    KeyboardShortcutHandler plainDelete(view.window(), QString(QChar(0x7F)), Qt::NoModifier, [] {});
    EXPECT_FALSE(plainDelete.matches(view.window(), forwardDelete));
    QKeyEvent ctrlBackspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
    // The last argument names modifiers that must not be held. Extra modifiers do not otherwise
    // prevent a match, so without it Ctrl+Backspace, the trim cut, would also match the plain
    // Backspace shortcut.
    KeyboardShortcutHandler guarded(
        view.window(), QString(QChar(0x7F)), Qt::NoModifier, [] {}, Qt::ControlModifier);
    EXPECT_FALSE(guarded.matches(view.window(), ctrlBackspace));
    QWidget elsewhere;
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    EXPECT_FALSE(plainDelete.matches(&elsewhere, home));
}

// Each save queues its own hiding 1.5 s later, and a newer save does not cancel an older one's.
// Saves at 0, 1 and 2 s hide the badge at 1.5, 2.5 and 3.5 s, so the last two flashes are cut
// short by the save before.
TEST_F(EditorTest, SavedBadgeFlashesPerSaveAndNotSavedStaysUntilASaveSucceeds)
{
    TimelineView& view = editor.open(folder());
    SaveIndicator& badge = *view.saveIndicator();
    ASSERT_FALSE(badge.isShowingSaved());
    // Emitting the player's signal by hand stands for a save, which keeps the timing on the fake
    // clock alone.
    emit view.player().lastSavedAtChanged(); // 0 s
    EXPECT_EQ(badge.text(), "Saved");
    editor.clock.advance(1.0);
    emit view.player().lastSavedAtChanged(); // 1.0 s
    editor.clock.advance(0.5); // 1.5 s: the first save's hiding
    EXPECT_FALSE(badge.isShowingSaved());
    editor.clock.advance(0.5); // 2.0 s
    emit view.player().lastSavedAtChanged();
    EXPECT_TRUE(badge.isShowingSaved());
    editor.clock.advance(0.5); // 2.5 s: the hiding queued at 1.0 s
    EXPECT_FALSE(badge.isShowingSaved());
    // Mouse events pass through the badge to whatever lies beneath it.
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(EditorTest, AFailedSaveShowsNotSaved)
{
    const fs::path session = folder();
    TimelineView& view = editor.open(session);
    // A folder in the way of "edits.json" makes the write fail (even for root).
    fs::remove(session / "edits.json");
    fs::create_directories(session / "edits.json" / "blocker");
    view.player().undo(); // nothing to undo: no save
    view.player().setTrimRegionAround(1);
    view.player().enterTrimMode();
    view.player().updateTrimRegion(1, 2);
    view.player().applyTrim(true);
    // The write ends after applyTrim has returned, so the error has to be waited for.
    ASSERT_TRUE(processEventsUntil([&] { return !view.player().lastSaveError().isEmpty(); }));
    EXPECT_EQ(view.saveIndicator()->text(), "Not saved");
    EXPECT_FALSE(view.saveIndicator()->toolTip().isEmpty());
    // Well past the 1.5 s after which "Saved" would hide: a failure has no such timer.
    editor.clock.advance(5);
    EXPECT_EQ(view.saveIndicator()->text(), "Not saved");
}

// A broken "edits.json" does not stop the session from opening. The edits fall back to defaults
// and the user is told in one alert.
TEST_F(EditorTest, UnreadableEditHistoryIsReportedOnce)
{
    const fs::path session = folder();
    std::ofstream(session / "edits.json") << "{ not json";
    TimelineView& view = editor.open(session);
    ASSERT_TRUE(processEventsUntil([&] { return !editor.dialogs.alerts.empty(); }));
    // A second alert would come within this window; that none does is the point.
    EXPECT_FALSE(processEventsUntil([&] { return editor.dialogs.alerts.size() > 1; }, 100));
    ASSERT_EQ(editor.dialogs.alerts.size(), 1u);
    const AlertRequest& alert = editor.dialogs.alerts[0].request;
    EXPECT_EQ(alert.message, "Edit History Couldn't Be Loaded");
    EXPECT_EQ(alert.informativeText,
        "Your edit history for this recording was corrupted and has been reset to defaults. The original video is "
        "unaffected.");
    EXPECT_EQ(alert.buttons, QStringList { "OK" });
    // The flag is cleared once the alert has been shown, so the same failure is not reported
    // again.
    EXPECT_FALSE(view.player().editStateRecoveryFailed());
}

// Three rounds of the same prompt: Save with an empty name, Save with a name, and Cancel. Just the
// second adds a preset.
TEST_F(EditorTest, SavePresetAsksForANameAndSavesOnlyANamedOne)
{
    TimelineView& view = editor.open(folder());
    editor.dialogs.answers = { 0 };
    view.requestSaveGlobalPreset();
    // The flag stays set while the prompt is open, so its fall means that the answer has been
    // handled.
    ASSERT_TRUE(processEventsUntil([&] { return !view.showSaveGlobalPreset(); }));
    ASSERT_EQ(editor.dialogs.alerts.size(), 1u);
    const AlertRequest& alert = editor.dialogs.alerts[0].request;
    EXPECT_EQ(alert.message, "Save Preset");
    EXPECT_EQ(alert.informativeText, "Save the current screen, camera, and keystroke styling as a reusable preset.");
    EXPECT_EQ(alert.textFieldPlaceholder, "Preset name");
    EXPECT_EQ(alert.buttons, (QStringList { "Save", "Cancel" }));
    EXPECT_TRUE(editor.savedPresets.empty()); // empty name: nothing saved

    editor.dialogs.typed = { "Bold" };
    editor.dialogs.answers = { 0 };
    view.requestSaveGlobalPreset();
    ASSERT_TRUE(processEventsUntil([&] { return !view.showSaveGlobalPreset(); }));
    ASSERT_EQ(editor.savedPresets.size(), 1u);
    EXPECT_EQ(std::get<0>(editor.savedPresets[0]), "Bold");
    EXPECT_EQ(editor.dialogs.alerts[1].startText, "");

    editor.dialogs.typed = { "Kept" };
    // The answer queued for the round before is used up, so this prompt is cancelled. The typed
    // name still reaches globalPresetName, but nothing is saved.
    view.requestSaveGlobalPreset(); // Cancel
    ASSERT_TRUE(processEventsUntil([&] { return !view.showSaveGlobalPreset(); }));
    EXPECT_EQ(editor.savedPresets.size(), 1u);
    EXPECT_EQ(view.globalPresetName(), "Kept");
}

// Return starts the rename, and a click outside the title while it runs asks for a second one. The
// test holds the reload open to make the two overlap, then checks that there was one move, one
// signal and one reload.
TEST_F(EditorTest, ReturnRenamesOnceAndAClickOutsideDuringTheMoveIsDropped)
{
    LogCapture log;
    const fs::path session = folder();
    TimelineView& view = editor.open(session);
    QSignalSpy moved(&view, &TimelineView::sessionFolderChanged);
    view.titleField()->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return view.titleFieldFocused(); }));
    view.titleField()->selectAll();
    QTest::keyClicks(view.titleField(), "Demo: take 1!");
    // The reload waits for its preview build while the click comes in.
    editor.player.builder->hold = true;
    // The number of builds so far is also the index of the next one, which is used below to
    // complete exactly the reload's build.
    const std::size_t builds = editor.player.builder->calls.size();
    QTest::keyClick(view.titleField(), Qt::Key_Return);
    ASSERT_TRUE(view.renameInFlight());
    // A point outside the title field. Such a click normally commits the draft, so here it has to
    // be recognized as a repeat.
    view.handleClickOutside(QPointF(5, 500));
    // The reload reads the session on a worker before it builds.
    ASSERT_TRUE(processEventsUntil([&] { return editor.player.builder->calls.size() == builds + 1; }));
    editor.player.builder->complete(builds);
    ASSERT_TRUE(processEventsUntil([&] { return !view.renameInFlight() && view.player().isLoaded(); }));
    ASSERT_EQ(editor.folders.moves.size(), 1u);
    // The colon and the exclamation mark are dropped from the typed title before it becomes a
    // folder name.
    const fs::path renamed = session.parent_path() / "Demo take 1";
    EXPECT_TRUE(fs::is_directory(renamed));
    EXPECT_FALSE(fs::exists(session));
    // The view keeps the path with symbolic links resolved, so the expected path is resolved in
    // the same way.
    EXPECT_EQ(view.sessionFolder(), fs::canonical(renamed));
    EXPECT_EQ(view.titleDraft(), "Demo take 1");
    EXPECT_EQ(editor.window->windowTitle(), "Demo take 1");
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(countStartingWith(log, "[rename] dedupe"), 1);
    EXPECT_EQ(countStartingWith(log, "[rename] moveItem OK"), 1);
    EXPECT_EQ(countStartingWith(log, "[rename] reload complete"), 1);
}

TEST_F(EditorTest, ATakenNameOffersTheNextFreeOneAndNeverReplacesAnything)
{
    const fs::path session = folder();
    const fs::path taken = session.parent_path() / "Demo";
    // An empty folder is the hard case: a POSIX rename may silently replace an empty directory, so
    // a taken name has to be found before the move.
    fs::create_directories(taken);
    TimelineView& view = editor.open(session);
    // Index 0 accepts the offered name.
    editor.dialogs.answers = { 0 };
    view.titleField()->setText("Demo");
    // QLineEdit emits textEdited for typing but not for setText, so the signal is sent by hand to
    // make the view take over the draft.
    emit view.titleField()->textEdited("Demo");
    view.commitTitleDraft();
    ASSERT_TRUE(processEventsUntil([&] { return !editor.folders.moves.empty() && view.player().isLoaded(); }));
    ASSERT_FALSE(editor.dialogs.alerts.empty());
    const AlertRequest& question = editor.dialogs.alerts[0].request;
    EXPECT_EQ(question.message, "\u201CDemo\u201D already exists");
    EXPECT_EQ(question.informativeText, "Use \u201CDemo 2\u201D instead?");
    EXPECT_EQ(question.buttons, (QStringList { "Use \u201CDemo 2\u201D", "Cancel" }));
    EXPECT_EQ(question.roles, (QList { AlertRequest::Role::plain, AlertRequest::Role::cancel }));
    EXPECT_TRUE(fs::is_directory(taken)); // the empty folder survives
    EXPECT_TRUE(fs::is_directory(session.parent_path() / "Demo 2"));
    EXPECT_FALSE(view.pendingRenameCollision());
    EXPECT_EQ(view.titleDraft(), "Demo 2");
}

// Three ways for a rename to come to nothing: a cancelled collision, a failing move and a name
// with no usable characters. After each, the draft shows the folder's real name again.
TEST_F(EditorTest, ARenameThatFailsOrIsCancelledLeavesTheSessionWhereItWas)
{
    const fs::path session = folder();
    fs::create_directories(session.parent_path() / "Demo");
    TimelineView& view = editor.open(session);
    // Cancel in the collision question puts the folder name back.
    view.titleField()->setText("Demo");
    emit view.titleField()->textEdited("Demo");
    view.commitTitleDraft();
    // Waiting for the pending collision to clear makes sure that Cancel has been processed, not
    // just that the question was shown.
    ASSERT_TRUE(processEventsUntil([&] { return !editor.dialogs.alerts.empty() && !view.pendingRenameCollision(); }));
    EXPECT_EQ(view.titleDraft(), "2026-03-01_10-15-30");

    // Makes the fake mover fail with this text, which has to reach the alert unchanged.
    editor.folders.failWith = "Permission denied";
    view.titleField()->setText("Other");
    emit view.titleField()->textEdited("Other");
    view.commitTitleDraft();
    // The first alert was the collision question, so the failure is the second. The error is
    // cleared when its alert is done.
    ASSERT_TRUE(processEventsUntil([&] { return editor.dialogs.alerts.size() == 2 && !view.renameError(); }));
    const AlertRequest& failure = editor.dialogs.alerts[1].request;
    EXPECT_EQ(failure.message, "Couldn't Rename Project");
    EXPECT_EQ(failure.informativeText, "Permission denied");
    EXPECT_EQ(failure.buttons, QStringList { "OK" });
    EXPECT_EQ(view.titleDraft(), "2026-03-01_10-15-30");
    // The session's own file is still under the old path, and below, the player still has the
    // session loaded.
    EXPECT_TRUE(fs::exists(session / "session.json"));
    EXPECT_TRUE(view.player().isLoaded());

    // A draft of punctuation moves nothing and snaps back.
    editor.folders.failWith.clear();
    view.titleField()->setText("!!!");
    emit view.titleField()->textEdited("!!!");
    view.commitTitleDraft();
    // With the mover working again, a move would be recorded here. The sanitized name is empty, so
    // none is attempted.
    EXPECT_TRUE(editor.folders.moves.empty());
    EXPECT_EQ(view.titleDraft(), "2026-03-01_10-15-30");
}

// A click outside counts when the field has the focus. The three clicks are one without focus, one
// inside the field and one outside it; the last takes the focus away and finds the draft
// unchanged.
TEST_F(EditorTest, ClicksOutsideTheTitleCommitOnlyAnEditedDraft)
{
    LogCapture log;
    TimelineView& view = editor.open(folder());
    view.handleClickOutside(QPointF(5, 500)); // not focused, draft unchanged
    EXPECT_EQ(countStartingWith(log, "[rename] attemptRename"), 0);
    view.titleField()->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return view.titleFieldFocused(); }));
    // Click positions are in window coordinates, so the point in the field is mapped to the window
    // first.
    const QPointF inside = view.titleField()->mapTo(view.window(), QPointF(4, 4));
    view.handleClickOutside(inside);
    EXPECT_EQ(countStartingWith(log, "[rename] attemptRename"), 0);
    view.handleClickOutside(QPointF(5, 500));
    EXPECT_EQ(countStartingWith(log, "[rename] click-outside title detected"), 1);
    EXPECT_FALSE(view.titleFieldFocused());
    EXPECT_EQ(countStartingWith(log, "[rename] no change"), 1);
}

// selectTrackOfSelection replaces a selected item by the track it sits on: a volume keyframe on
// the mic track gives the mic track.
TEST_F(EditorTest, ChoosingATabSelectsTheTrackOfTheSelection)
{
    TimelineView& view = editor.open(folder());
    view.selectTrackOfSelection();
    EXPECT_EQ(view.player().selection(), TimelineSelection::track(TrackID::screen));
    view.setActiveAnnotationTool(AnnotationTool::rectangle);
    // A random id is enough here, since the view reacts to the kind of selection. An annotation
    // keeps the drawing tool active, while the keyframe below switches it off.
    view.player().select(TimelineSelection::annotation(Uuid::random()));
    EXPECT_EQ(view.activeAnnotationTool(), AnnotationTool::rectangle);
    view.player().select(TimelineSelection::volumeKeyframe(TrackID::mic, Uuid::random()));
    EXPECT_FALSE(view.activeAnnotationTool());
    view.selectTrackOfSelection();
    EXPECT_EQ(view.player().selection(), TimelineSelection::track(TrackID::mic));
}

TEST_F(EditorTest, BackspaceDeletesTheSelectedAnnotationAndSelectsTheScreen)
{
    TimelineView& view = editor.open(folder());
    TimelinePlayer& player = view.player();
    player.addAnnotation(AnnotationShape::rectangle({ 0.1, 0.1 }, { 0.3, 0.3 }), 2, 3);
    ASSERT_EQ(player.annotations().size(), 1u);
    player.select(TimelineSelection::annotation(player.annotations()[0].id));
    key(Qt::Key_Backspace);
    EXPECT_TRUE(player.annotations().empty());
    // The deleted annotation cannot stay selected, so the selection moves to the screen track.
    EXPECT_EQ(player.selection(), TimelineSelection::track(TrackID::screen));
    // One undo brings the annotation back, so the deletion is a single step in the history.
    player.undo();
    EXPECT_EQ(player.annotations().size(), 1u);
}

TEST_F(EditorTest, ClosingInTrimModeLeavesTheNormalPointer)
{
    editor.open(folder());
    key(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    // Destroying the window takes the view with it while trim mode is still on. The override
    // cursor is application-wide and would outlive the window if the view did not remove it.
    editor.window.reset();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}
