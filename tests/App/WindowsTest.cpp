/*
 * Exercises the application's window handling from start-up to sign-in, with fakes in place of the
 * recorder, the account, the dialogs and the clock. Tests that need a running application build
 * their own AppFixture, act on the app or emit from the recorder, then compare window lists and
 * the calls the fakes logged. Effects expected within the call are checked at once. Those that may
 * arrive later are polled for with processEventsUntil, so a direct check placed before such a poll
 * also pins down that nothing has happened yet.
 */
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "App/AppWindow.h"
#include "App/MenuCommands.h"
#include "AppFixture.h"
#include "Platform/System/Paths.h"

using Phase = RecorderControl::Phase;

namespace {
// Searches the whole widget tree below root, since findChildren recurses by default. The label's
// complete text must match, so a folder name inside a longer sentence does not count. Hidden
// labels count too.
bool showsText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text)
            return true;
    }
    return false;
}
} // namespace

TEST(WindowsTest, OneEditorWindowPerSessionFolder)
{
    AppFixture f;
    const QString a = f.makeSessionFolder("2026-01-05_10-00-00");
    const QString b = f.makeSessionFolder("2026-01-06_10-00-00");
    f.app().openEditorWindow(QUrl::fromLocalFile(a));
    // A trailing slash and a detour through ".." spell the same folder, so three requests must
    // still leave one window.
    f.app().openEditorWindow(QUrl::fromLocalFile(a + "/"));
    f.app().openEditorWindow(QUrl::fromLocalFile(a + "/../2026-01-05_10-00-00"));
    ASSERT_EQ(f.app().editorWindows().size(), 1);
    AppWindow* editor = f.app().editorWindows()[0];
    EXPECT_EQ(editor->windowTitle(), "Timeline");
    EXPECT_TRUE(showsText(editor, "2026-01-05_10-00-00")) << "placeholder content names the folder";

    editor->hide();
    f.app().openEditorWindow(QUrl::fromLocalFile(a));
    EXPECT_TRUE(editor->isVisible()) << "asking again brings it forward";

    f.app().openEditorWindow(QUrl::fromLocalFile(b));
    EXPECT_EQ(f.app().editorWindows().size(), 2);
    EXPECT_EQ(f.app().editorWindowFor(QUrl::fromLocalFile(b))->sessionFolder(), QUrl::fromLocalFile(b));

    // A closed window has left the list by the time the change is announced.
    std::vector<qsizetype> announced;
    QObject listening; // ends before the app, which closes the other windows
    // With listening as context object the connection ends when it is destroyed. It is declared
    // after announced, so it goes first and the lambda cannot write to a destroyed vector.
    QObject::connect(
        &f.app(), &NorvellaApp::windowsChanged, &listening, [&] { announced.push_back(f.app().windows().size()); });
    const qsizetype before = f.app().windows().size();
    // Deleting the window announces the change before delete returns. Comparing the whole vector
    // checks both the number of signals and the count seen: with the recorder and two editors
    // open, before is 3 and the vector must be exactly { 2 }.
    delete editor;
    EXPECT_EQ(announced, std::vector<qsizetype> { before - 1 });
    EXPECT_EQ(f.app().editorWindows().size(), 1);
}

TEST(WindowsTest, FinishedRecordingOpensItsEditorAndHidesTheRecorderHalfASecondLater)
{
    AppFixture f;
    FakeRecorder& recorder = f.recorder();
    AppWindow* recorderWindow = f.app().recorderWindow();
    ASSERT_TRUE(recorderWindow->isVisible());
    const QUrl folder = QUrl::fromLocalFile(f.makeSessionFolder("2026-01-05_10-00-00"));

    recorder.setPhase(Phase::recording);
    recorder.setRecordCamera(true);
    recorder.folderToPublish = folder;
    // The recorder is passed as a parameter because a coroutine keeps its parameters in its own
    // frame, while captures would die with this temporary lambda. The task starts running at the
    // call, and no events are processed before the next check, so the editor has to open during
    // the stop itself.
    [](FakeRecorder* r) -> QCoro::Task<> { co_await r->stopRecording(); }(&recorder);

    ASSERT_EQ(f.app().editorWindows().size(), 1);
    AppWindow* editor = f.app().editorWindows()[0];
    EXPECT_EQ(editor->sessionFolder(), folder);
    // The editor's appearance hid the recorder, stopped the preview and took
    // the session over.
    EXPECT_FALSE(recorderWindow->isVisible());
    EXPECT_TRUE(recorder.calls.contains("stopCameraPreview"));
    EXPECT_TRUE(recorder.completedSessionFolder().isEmpty());
    EXPECT_FALSE(recorder.isFinishingRecording());

    // Anything that brought the recorder back in between is hidden again at 0.5 s.
    recorderWindow->show();
    f.clock.advance(0.49);
    EXPECT_TRUE(recorderWindow->isVisible());
    f.clock.advance(0.01);
    EXPECT_FALSE(recorderWindow->isVisible());
    EXPECT_TRUE(editor->isVisible());

    // Clearing the folder triggers nothing more.
    const int windows = static_cast<int>(f.app().windows().size());
    recorder.publishCompletedSession({});
    EXPECT_EQ(f.app().windows().size(), windows);
}

TEST(WindowsTest, EditorOpenedDuringARecordingLeavesItAlone)
{
    AppFixture f;
    FakeRecorder& recorder = f.recorder();
    for (Phase phase : { Phase::countingDown, Phase::recording, Phase::finishing }) {
        recorder.setPhase(phase);
        recorder.setFinishing(phase == Phase::finishing);
        // Drops whatever the phase changes logged, so the checks below see just the calls caused
        // by opening the editor.
        recorder.calls.clear();
        // The phase number gives each pass its own folder. A repeated folder would bring the
        // existing window forward instead of opening a new one.
        f.app().openEditorWindow(QUrl::fromLocalFile(f.makeSessionFolder(QString("old-%1").arg(int(phase)))));
        EXPECT_FALSE(recorder.calls.contains("stopCameraPreview")) << "the bubble is the recording's";
        EXPECT_FALSE(recorder.calls.contains("clearCompletedSession")) << int(phase);
    }
    // The last pass left the finishing flag set, and opening an editor must not have reset it,
    // unlike after a completed recording.
    EXPECT_TRUE(recorder.isFinishingRecording());
}

TEST(WindowsTest, CompletedSessionOpensItsEditorEvenWithoutARecorderWindow)
{
    AppFixture f;
    f.app().recorderWindow()->close();
    // The window may go away only once events run, so wait until the app has no recorder window
    // before publishing.
    ASSERT_TRUE(processEventsUntil([&] { return f.app().recorderWindow() == nullptr; }));
    f.recorder().publishCompletedSession(QUrl::fromLocalFile(f.makeSessionFolder("A")));
    EXPECT_EQ(f.app().editorWindows().size(), 1);
}

TEST(WindowsTest, ARecordingThatFailsIsSaidInAWarning)
{
    AppFixture f;
    emit f.recorder().recordingFailed("Recording Stopped", "Cannot write to screen.mov: No space left on device.");
    // Not while the recorder is still at its work: once it is back.
    EXPECT_TRUE(f.dialogs->alerts.empty());
    ASSERT_TRUE(processEventsUntil([&] { return !f.dialogs->alerts.empty(); }));
    ASSERT_EQ(f.dialogs->alerts.size(), 1u);
    const AlertRequest& alert = f.dialogs->alerts[0].request;
    EXPECT_EQ(alert.style, AlertRequest::Style::warning);
    EXPECT_EQ(alert.message, "Recording Stopped");
    EXPECT_EQ(alert.informativeText, "Cannot write to screen.mov: No space left on device.");
}

TEST(WindowsTest, OpenPreviousSessionChecksForTheManifest)
{
    AppFixture f;
    // An empty chosen stands for a cancelled panel. The flags opens and alerts say whether the
    // choice adds one editor window or one alert.
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        bool opens;
        bool alerts;
    };
    const QString good = f.makeSessionFolder("good");
    const QString bare = f.makeSessionFolder("bare", false);
    const QString manifestIsFolder = f.makeSessionFolder("odd", false);
    // A directory named session.json is enough for the folder to be accepted: the check is for
    // existence, not for a regular file.
    QDir().mkpath(manifestIsFolder + "/session.json");
    const Case cases[] = {
        { "cancelled", std::nullopt, false, false },
        { "no session.json", bare, false, true },
        { "the recordings folder itself", Paths::recordingsFolder(), false, true },
        { "session.json is a folder", manifestIsFolder, true, false },
        { "a session", good, true, false },
        { "the same session again", good, false, false },
    };
    // The rows share one app, so their order matters. The editor count goes from 0 to 1 with the
    // odd folder and to 2 with the good one, and the last row stays at 2 because that session is
    // already open.
    for (const Case& c : cases) {
        const auto editorsBefore = f.app().editorWindows().size();
        const auto alertsBefore = f.dialogs->alerts.size();
        f.dialogs->folderAnswer = c.chosen;
        f.app().openPreviousSession();
        ASSERT_TRUE(processEventsUntil([&] { return f.dialogs->folderPanels > 0; })) << c.name;
        EXPECT_EQ(f.dialogs->lastPanelMessage, "Select a Norvella session folder");
        EXPECT_EQ(f.dialogs->lastPanelStart, Paths::recordingsFolder());
        // Reset so that the next pass waits for its own panel and not for this one.
        f.dialogs->folderPanels = 0;
        EXPECT_EQ(f.app().editorWindows().size(), editorsBefore + (c.opens ? 1 : 0)) << c.name;
        // Has to be an ASSERT, as back() below needs a non-empty list.
        ASSERT_EQ(f.dialogs->alerts.size(), alertsBefore + (c.alerts ? 1 : 0)) << c.name;
        if (c.alerts) {
            const AlertRequest& alert = f.dialogs->alerts.back().request;
            EXPECT_EQ(alert.message, "Invalid Session Folder");
            EXPECT_EQ(alert.informativeText, "The selected folder does not contain a session.json file.");
            EXPECT_EQ(alert.style, AlertRequest::Style::warning);
            EXPECT_TRUE(alert.buttons.isEmpty()) << "the alert's single default button";
        }
    }
}

TEST(WindowsTest, OnboardingUntilCompletedThenTheRecordingView)
{
    AppFixture::Options options;
    options.underTestHarness = false;
    options.completedOnboarding = false;
    AppFixture f(options);
    EXPECT_TRUE(f.app().recorderShowsOnboarding());
    EXPECT_TRUE(showsText(f.app().recorderWindow(), "Welcome to Norvella"));
    EXPECT_EQ(f.account.calls, QStringList {}) << "sign-in restore waits for the event loop";
    ASSERT_TRUE(processEventsUntil([&] { return !f.account.calls.isEmpty(); }));

    f.settings->setValue("hasCompletedOnboarding", true);
    // The answer follows the setting at once, while the window's content may be swapped later and
    // is polled for.
    EXPECT_FALSE(f.app().recorderShowsOnboarding());
    EXPECT_TRUE(processEventsUntil([&] { return !showsText(f.app().recorderWindow(), "Welcome to Norvella"); }));
    // Restore Default Settings removes the flag: onboarding comes back.
    f.settings->remove("hasCompletedOnboarding");
    EXPECT_TRUE(f.app().recorderShowsOnboarding());

    AppFixture::Options firstRunUnderTests;
    firstRunUnderTests.completedOnboarding = false;
    AppFixture underTests(firstRunUnderTests);
    EXPECT_FALSE(underTests.app().recorderShowsOnboarding()) << "skipped under the test harness";
}

TEST(WindowsTest, StartUpCreatesTheRecorderOnlyWhenScenesAreBuilt)
{
    AppFixture::Options options;
    options.start = false;
    AppFixture f(options);
    EXPECT_EQ(f.app().recorder(), nullptr);
    EXPECT_EQ(f.app().updater(), nullptr);
    EXPECT_TRUE(f.app().windows().isEmpty());
    EXPECT_TRUE(f.account.calls.isEmpty()) << "no keychain read under the test harness";
    f.app().start();
    ASSERT_NE(f.app().recorder(), nullptr);
    EXPECT_EQ(f.app().recorderWindow()->windowTitle(), "Norvella");
    // A second start must not build another recorder window.
    f.app().start();
    EXPECT_EQ(f.app().windows().size(), 1) << "built once";
}

TEST(WindowsTest, RestoreSignInFromTheStoredToken)
{
    // The calls are compared as a whole, so order and extra entries matter. A token that is not
    // UTF-8 ends like a missing one, signed out without checkAuth.
    struct Case {
        const char* name;
        std::optional<QByteArray> token;
        QStringList calls;
    };
    const Case cases[] = {
        { "none stored", std::nullopt, { "loadFromKeychain(session_token)", "setIsAuthenticated(false)" } },
        { "UTF-8 token", QByteArray("abc"), { "loadFromKeychain(session_token)", "checkAuth" } },
        { "not UTF-8", QByteArray("\xff\xfe\x80", 3),
            { "loadFromKeychain(session_token)", "setIsAuthenticated(false)" } },
    };
    for (const Case& c : cases) {
        FakeAccount account;
        account.storedToken = c.token;
        QCoro::waitFor(NorvellaApp::restoreSignIn(account));
        EXPECT_EQ(account.calls, c.calls) << c.name;
    }
}

TEST(WindowsTest, LaunchArgumentsReachTheirHandlers)
{
    AppFixture f;
    const QString session = f.makeSessionFolder("A");
    // Four kinds of argument in one launch: the link reaches the account, the folder opens an
    // editor, and the web address and the flag add neither a callback nor a window.
    f.app().handleLaunchArguments({ "norvella://auth?token=abc", session, "https://example.com", "--flag" },
        NorvellaApp::LaunchOrigin::laterLaunch);
    ASSERT_EQ(f.account.callbacks.size(), 1);
    EXPECT_EQ(QUrlQuery(f.account.callbacks[0]).queryItemValue("token"), "abc");
    EXPECT_EQ(f.app().editorWindows().size(), 1);

    // A later launch with nothing to open brings the application forward.
    f.app().recorderWindow()->hide();
    for (AppWindow* editor : f.app().editorWindows())
        editor->close();
    // The editors must be gone first, so that the empty launch starts with no editor open and the
    // recorder hidden.
    ASSERT_TRUE(processEventsUntil([&] { return f.app().editorWindows().isEmpty(); }));
    f.app().handleLaunchArguments({}, NorvellaApp::LaunchOrigin::laterLaunch);
    EXPECT_TRUE(f.app().recorderWindow()->isVisible());
}
