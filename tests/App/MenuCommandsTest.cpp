/*
 * Checks the application's menus: their titles, items and keys, and what each command does to the
 * recorder, the account, the editors and the sheets. Each test builds its own AppFixture, finds
 * actions by string id and triggers them as a click would. Effects are read from the fake
 * recorder's call log, the flags and windows of the application, or notifications observed on the
 * default NotificationCenter. Several commands behave differently while the recorder is busy, so
 * the phase is set before they are triggered.
 */
#include <QAction>
#include <QApplication>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "App/AppWindow.h"
#include "App/MenuCommands.h"
#include "App/SheetDialog.h"
#include "AppFixture.h"
#include "Platform/System/Notifications.h"

using Phase = RecorderControl::Phase;

namespace {
// "Title [keys]" for each shown item, "-" for separators.
QStringList describe(const QList<QAction*>& items)
{
    QStringList result;
    for (QAction* item : items) {
        // Separators are null pointers and are written even when the items beside them are hidden;
        // the test must come before isVisible().
        if (!item) {
            result << "-";
            continue;
        }
        if (!item->isVisible())
            continue;
        QString line = item->text();
        // PortableText spells keys the same way on every platform and in every language, as in
        // "New Recording [Ctrl+N]".
        if (!item->shortcut().isEmpty())
            line += " [" + item->shortcut().toString(QKeySequence::PortableText) + "]";
        result << line;
    }
    return result;
}
} // namespace

TEST(MenuCommandsTest, MenusTitlesAndKeys)
{
    AppFixture f;
    const QList<MenuCommands::Menu> menus = f.app().menuCommands()->menus();
    QStringList titles;
    for (const auto& menu : menus)
        titles << menu.title;
    // No tray host offscreen: the menu-bar extra's menu joins the menu bar.
    EXPECT_EQ(
        titles, (QStringList { "Norvella", "File", "Edit", "View", "Appearance", "Timeline", "Recording", "Help" }));

    // "Recording" has no entry, so its items are not compared here. A title that matched no menu
    // would be passed over silently in the loop below; the comparison of titles above catches that
    // case.
    const std::pair<const char*, QStringList> expected[] = {
        { "Norvella",
            { "About Norvella", "-", "Login...", "-", "Restore Default Settings", "-", "Report Bug...", "-",
                "Quit Norvella [Ctrl+Q]" } },
        { "File",
            { "New Recording [Ctrl+N]", "Open Previous Session... [Ctrl+O]", "-", "Export... [Ctrl+E]",
                "Share... [Ctrl+Shift+E]", "-", "Close Window [Ctrl+W]" } },
        { "Edit", { "Undo [Ctrl+Z]", "Redo [Ctrl+Shift+Z]" } },
        { "View", { "Show FPS Preview [Ctrl+Alt+F]" } },
        { "Appearance", { "System", "Light", "Dark" } },
        { "Timeline", { "Zoom In [Ctrl++]", "Zoom Out [Ctrl+-]", "Fit All [Ctrl+0]" } },
        { "Help", { "Keyboard Shortcuts [Ctrl+/]", "FAQ", "-", "Report Bug..." } },
    };
    for (const auto& [title, items] : expected) {
        for (const auto& menu : menus) {
            if (menu.title == title) {
                EXPECT_EQ(describe(menu.items), items) << title;
            }
        }
    }
    for (const auto& menu : menus) {
        for (QAction* item : menu.items) {
            // An application-wide shortcut works whichever window of the application is active.
            // "Recording" is exempt: in Qt a key held by two enabled actions in the same context
            // is ambiguous and triggers neither, and MenuBarView's items repeat Ctrl+O and Ctrl+Q.
            if (item && !item->shortcut().isEmpty() && menu.title != "Recording") {
                EXPECT_EQ(item->shortcutContext(), Qt::ApplicationShortcut) << item->text().toStdString();
            }
            if (item) {
                EXPECT_FALSE(item->text().contains(QChar(0x2026))) << "three full stops, not an ellipsis";
            }
        }
    }

    // Every window carries the menus.
    QStringList barTitles;
    for (QAction* menu : f.app().recorderWindow()->menuBar()->actions())
        barTitles << menu->text();
    EXPECT_EQ(barTitles, titles);
}

TEST(MenuCommandsTest, SignInStateChoosesTheAccountItems)
{
    AppFixture f;
    MenuCommands& menus = *f.app().menuCommands();
    auto visible = [&] {
        QStringList shown;
        // The result follows the order of this list, not the order in the menu.
        for (const char* id : { "account", "myVideos", "logout", "login" }) {
            if (menus.action(id)->isVisible())
                shown << id;
        }
        return shown;
    };
    EXPECT_EQ(visible(), QStringList { "login" });
    f.account.setIsAuthenticated(true);
    EXPECT_EQ(visible(), (QStringList { "account", "myVideos", "logout" }));
    // The test does not reset the sign-in state itself: signing out through the account has to
    // bring "login" back.
    menus.action("logout")->trigger();
    EXPECT_TRUE(f.account.calls.contains("signOut"));
    EXPECT_EQ(visible(), QStringList { "login" });
}

TEST(MenuCommandsTest, RestoreDefaultsOnlyWhileNothingIsRecorded)
{
    AppFixture f;
    QAction* restore = f.app().menuCommands()->action("restoreDefaults");
    const std::pair<Phase, bool> cases[] = { { Phase::idle, true }, { Phase::countingDown, false },
        { Phase::recording, false }, { Phase::finishing, false } };
    for (const auto& [phase, enabled] : cases) {
        f.recorder().setPhase(phase);
        EXPECT_EQ(restore->isEnabled(), enabled) << int(phase);
        // Even a direct call is refused while busy: the stop reads the settings.
        f.app().restoreDefaultSettings();
        EXPECT_EQ(f.recorder().count("restoreDefaultSettings"), enabled ? 1 : 0) << int(phase);
        // Cleared so that each phase counts from zero: one call when idle, none in the other
        // three.
        f.recorder().calls.clear();
    }
}

TEST(MenuCommandsTest, FpsToggleFollowsTheRecorder)
{
    AppFixture f;
    QAction* fps = f.app().menuCommands()->action("showFPSPreview");
    EXPECT_FALSE(fps->isChecked());
    fps->trigger();
    EXPECT_TRUE(f.recorder().showFPSPreview());
    fps->trigger();
    EXPECT_FALSE(f.recorder().showFPSPreview());
    // The other direction: the recorder is changed without the menu, and the check mark has to
    // follow.
    f.recorder().setShowFPSPreview(true); // changed elsewhere
    EXPECT_TRUE(fps->isChecked());
}

TEST(MenuCommandsTest, CheckForUpdatesOnlyWithAFeed)
{
    {
        // The inner block destroys this application before the second one is built with a feed.
        AppFixture f;
        EXPECT_FALSE(f.app().menuCommands()->action("checkForUpdates")->isVisible());
    }
    AppFixture::Options options;
    options.updateFeed = QUrl("http://127.0.0.1:9/appcast.xml");
    AppFixture f(options);
    EXPECT_TRUE(f.app().menuCommands()->action("checkForUpdates")->isVisible());
}

TEST(MenuCommandsTest, TimelineCommandsReachOnlyTheActiveEditor)
{
    AppFixture f;
    // Two editors are open so that a command sent to the wrong one, or to both, can be told from
    // one sent to the active editor.
    f.app().openEditorWindow(QUrl::fromLocalFile(f.makeSessionFolder("A")));
    f.app().openEditorWindow(QUrl::fromLocalFile(f.makeSessionFolder("B")));
    const QList<AppWindow*> editors = f.app().editorWindows();
    ASSERT_EQ(editors.size(), 2);

    std::vector<std::pair<QString, QObject*>> received;
    const char* const names[] = { "timelineUndo", "timelineRedo", "timelineExport", "timelineShare", "timelineZoomIn",
        "timelineZoomOut", "timelineFitAll" };
    QObject context;
    // All seven names are observed for every command, so a size of 1 below also proves that no
    // other timeline notification was posted with it.
    for (const char* name : names) {
        NotificationCenter::defaultCenter().addObserver(name, &context, [&received, name](const QVariantMap& info) {
            // A missing window, or one of another type, reads as null and so fails the comparison
            // with the active editor.
            received.emplace_back(name, info.value("window").value<QObject*>());
        });
    }

    QApplication::setActiveWindow(editors[1]);
    // Activation may reach the application only through the event loop, so the test waits until
    // the application itself names this editor as active.
    ASSERT_TRUE(processEventsUntil([&] { return f.app().activeEditorWindow() == editors[1]; }));
    const std::pair<const char*, const char*> commands[] = {
        { "undo", "timelineUndo" },
        { "redo", "timelineRedo" },
        { "export", "timelineExport" },
        { "share", "timelineShare" },
        { "zoomIn", "timelineZoomIn" },
        { "zoomOut", "timelineZoomOut" },
        { "fitAll", "timelineFitAll" },
    };
    for (const auto& [id, name] : commands) {
        received.clear();
        f.app().menuCommands()->action(id)->trigger();
        ASSERT_EQ(received.size(), 1u) << id;
        EXPECT_EQ(received[0].first, name);
        EXPECT_EQ(received[0].second, editors[1]) << "only the active editor";
    }

    // With the recorder window active no editor is the target.
    f.app().frontRecorderWindow();
    QApplication::setActiveWindow(f.app().recorderWindow());
    ASSERT_TRUE(processEventsUntil([&] { return f.app().activeEditorWindow() == nullptr; }));
    // Cleared because the last command of the loop, "fitAll", left its notification here. "undo"
    // must then post nothing at all, not a notification without a window.
    received.clear();
    f.app().menuCommands()->action("undo")->trigger();
    EXPECT_TRUE(received.empty());
}

TEST(MenuCommandsTest, SheetCommandsSetTheirFlags)
{
    AppFixture f;
    f.app().menuCommands()->action("keyboardShortcuts")->trigger();
    EXPECT_TRUE(f.app().showKeyboardShortcuts());
    ASSERT_NE(f.app().keyboardShortcutsSheet(), nullptr);
    f.app().keyboardShortcutsSheet()->dismiss();
    EXPECT_FALSE(f.app().showKeyboardShortcuts());

    // "Report Bug..." stands in two menus as two actions, and both must open the same sheet. The
    // second round also shows that the sheet can be opened again after it was rejected.
    for (const char* id : { "reportBug", "reportBugHelp" }) {
        f.app().menuCommands()->action(id)->trigger();
        EXPECT_TRUE(f.app().showBugReport()) << id;
        ASSERT_NE(f.app().bugReportSheet(), nullptr);
        // Rejecting has to clear the flag just as dismiss() does for the shortcuts sheet above.
        f.app().bugReportSheet()->reject(); // Escape
        EXPECT_FALSE(f.app().showBugReport());
    }
    // Showing a sheet does not bring the hidden recorder window forward.
    f.app().recorderWindow()->hide();
    f.app().setShowKeyboardShortcuts(true);
    EXPECT_FALSE(f.app().recorderWindow()->isVisible());
    // The sheet still belongs to the recorder window although that window stays hidden.
    EXPECT_EQ(f.app().keyboardShortcutsSheet()->parentWidget(), f.app().recorderWindow());
}

TEST(MenuCommandsTest, NewRecordingAndAccountPrepareTheRecorderOnlyWhenIdle)
{
    AppFixture f;
    FakeRecorder& recorder = f.recorder();
    recorder.setRecordCamera(true);
    f.app().recorderWindow()->hide();

    f.app().menuCommands()->action("newRecording")->trigger();
    EXPECT_TRUE(f.app().recorderWindow()->isVisible());
    // The order counts too: the capture target is reset first, the meter is stopped before it is
    // started, and the permission check comes last. MenuBarView's "showNorvella" makes only the
    // middle three calls.
    EXPECT_EQ(recorder.calls,
        (QStringList {
            "resetCaptureMode", "startCameraPreview", "stopMicLevelMeter", "startMicLevelMeter", "checkPermissions" }));

    for (Phase phase : { Phase::countingDown, Phase::recording, Phase::finishing }) {
        recorder.setPhase(phase);
        recorder.calls.clear();
        // The round before left the window visible, so it is hidden again; otherwise the
        // visibility check would prove nothing.
        f.app().recorderWindow()->hide();
        f.app().menuCommands()->action("newRecording")->trigger();
        f.app().menuCommands()->action("login")->trigger();
        EXPECT_TRUE(f.app().recorderWindow()->isVisible());
        EXPECT_TRUE(recorder.calls.isEmpty()) << int(phase) << recorder.calls.join(",").toStdString();
        EXPECT_TRUE(f.account.showingAccountModal());
        // Closing the sheet clears the account's flag, so the next phase has to set it anew.
        f.app().accountSheet()->dismiss();
        EXPECT_FALSE(f.account.showingAccountModal());
    }

    recorder.setPhase(Phase::idle);
    recorder.calls.clear();
    f.account.setIsAuthenticated(true);
    f.app().menuCommands()->action("account")->trigger();
    // When idle this account command prepares the recorder, unlike the one in MenuBarView, which
    // must leave the call log empty.
    EXPECT_TRUE(recorder.calls.contains("resetCaptureMode"));
    EXPECT_TRUE(f.account.showingAccountModal());
    EXPECT_NE(f.app().accountSheet(), nullptr);
}

TEST(MenuCommandsTest, FaqOpensTheServicePageAndMyVideosItsWindow)
{
    AppFixture f;
    f.app().menuCommands()->action("faq")->trigger();
    // The fixture records the address instead of opening it. The size is asserted because the
    // entry is indexed next; only path and scheme are compared, not the host.
    ASSERT_EQ(f.openedUrls.size(), 1);
    EXPECT_EQ(f.openedUrls[0].path(), "/faq");
    EXPECT_EQ(f.openedUrls[0].scheme(), "https");

    f.account.setIsAuthenticated(true);
    f.app().menuCommands()->action("myVideos")->trigger();
    f.app().menuCommands()->action("myVideos")->trigger();
    ASSERT_NE(f.app().myVideosWindow(), nullptr);
    EXPECT_EQ(f.app().myVideosWindow()->windowTitle(), "My Videos");
    // The command was triggered twice. myVideosWindow() returns a single window and could not
    // reveal a second, so the windows are counted by role.
    int count = 0;
    for (AppWindow* window : f.app().windows())
        count += window->role() == WindowRole::myVideos;
    EXPECT_EQ(count, 1);
}
