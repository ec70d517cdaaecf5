// The editor window over the real player and composition builder (real
// decoding, GL compositing on the test display) and the real filesystem:
// broken session files, a folder that refuses writes, a folder deleted while
// open, an editor read-only beside another writer until it lets go (the
// strip naming a program that holds it), and
// windows closed while loading or trimming. Dialogs are recorded by the fake presenter.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "Editor/SaveIndicator.h"
#include "Editor/SessionNoticeBar.h"
#include "EditorFakes.h"
#include "Platform/System/SessionLock.h"
#include "PreviewSession.h"
#include "Support/FrozenFolder.h"
#include "Support/LockHolder.h"
#include "Support/TestUserAssets.h"
#include "Support/Wait.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayerServices.h"

namespace fs = std::filesystem;

namespace {

struct EditorRealPlayerTest : ::testing::Test {
    TestHome home;
    TestUserAssets assets { home.path() };
    EditorHarness editor;

    void SetUp() override { editor.realPlayer = TimelinePlayerServices::system(assets.assets); }

    // A copy of the recorded fixture session under a recorder-style name.
    fs::path session()
    {
        const fs::path folder = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
        fs::create_directories(folder.parent_path());
        fs::copy(fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", folder,
            fs::copy_options::recursive);
        return folder;
    }
};

} // namespace

TEST_F(EditorRealPlayerTest, ACorruptSessionFileShowsTheErrorAndACorruptEditFileIsReportedOnce)
{
    const fs::path broken = session();
    std::ofstream(broken / "session.json", std::ios::trunc) << "{ \"version\": ";
    TimelineView& failed = editor.open(broken);
    ASSERT_TRUE(failed.loadError().has_value());
    EXPECT_FALSE(failed.loadError()->isEmpty());
    EXPECT_FALSE(failed.player().isLoaded());
    EXPECT_TRUE(editor.dialogs.alerts.empty());

    EditorHarness second;
    second.realPlayer = TimelinePlayerServices::system(assets.assets);
    const fs::path other = fs::path(home.path().toStdString()) / "Videos" / "Other";
    fs::copy(
        fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", other, fs::copy_options::recursive);
    std::ofstream(other / "edits.json", std::ios::trunc) << "{ not json";
    TimelineView& recovered = second.open(other);
    ASSERT_TRUE(recovered.player().isLoaded());
    ASSERT_TRUE(processEventsUntil([&] { return !second.dialogs.alerts.empty(); }));
    EXPECT_FALSE(processEventsUntil([&] { return second.dialogs.alerts.size() > 1; }, 300));
    EXPECT_EQ(second.dialogs.alerts.front().request.message, "Edit History Couldn't Be Loaded");
}

TEST_F(EditorRealPlayerTest, AFolderThatRefusesWritesKeepsShowingNotSaved)
{
    const fs::path folder = session();
    TimelineView& view = editor.open(folder);
    ASSERT_TRUE(view.player().isLoaded());
    view.player().waitForSaves();
    const FrozenFolder frozen(folder);
    if (!frozen.frozen)
        GTEST_SKIP() << "this machine cannot make a folder refuse writes";
    view.player().addZoomRange(1, 2);
    ASSERT_TRUE(processEventsUntil([&] { return !view.player().lastSaveError().isEmpty(); }));
    EXPECT_EQ(view.saveIndicator()->text(), "Not saved");
    editor.clock.advance(10);
    EXPECT_EQ(view.saveIndicator()->text(), "Not saved");
}

TEST_F(EditorRealPlayerTest, ClosingWhileLoadingOrTrimmingLeavesTheNormalPointer)
{
    const fs::path folder = session();
    // Closed before the session has loaded: the load's end finds no window.
    auto* early = new TimelineView(folder, editor.services(), EditorSlots::standIns(), editor.window.get());
    editor.window->setCentralWidget(early);
    editor.window->show();
    editor.window.reset();
    // The load ends within this window, with no window left to find: that it
    // leaves no pointer behind is the point.
    EXPECT_FALSE(processEventsUntil([] { return false; }, 500));
    EXPECT_FALSE(QGuiApplication::overrideCursor());

    EditorHarness trimming;
    trimming.realPlayer = TimelinePlayerServices::system(assets.assets);
    TimelineView& view = trimming.open(folder);
    ASSERT_TRUE(view.player().isLoaded());
    view.player().enterTrimMode();
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    trimming.window.reset();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

// The folder of an open session deleted by someone else: the strip says so,
// the preview goes on without a crash, and a later edit neither makes the
// folder again (a half folder with only "edits.json" in it) nor shows saved.
TEST_F(EditorRealPlayerTest, AFolderDeletedWhileOpenIsShownAndNothingIsSavedInItsPlace)
{
    const fs::path folder = session();
    const std::string failure
        = PreviewSession::makeStems(folder, 640, 400, QStringLiteral("testsrc=size=320x180"), true);
    ASSERT_TRUE(failure.empty()) << failure;
    TimelineView& view = editor.open(folder);
    ASSERT_TRUE(view.player().isLoaded());
    view.player().waitForSaves();
    EXPECT_TRUE(view.sessionNotice()->isHidden());

    fs::remove_all(folder);
    ASSERT_TRUE(processEventsUntil([&] { return !view.sessionNotice()->isHidden(); }));
    EXPECT_TRUE(view.player().sessionFolderMissing());
    EXPECT_EQ(view.sessionNotice()->title(), QStringLiteral("This recording\u2019s folder was deleted"));

    // Plays for a while and saves with the folder gone: that nothing makes
    // the folder again, then or within the window after, is the point.
    view.player().seek(1.0);
    view.player().play();
    EXPECT_FALSE(processEventsUntil([&] { return fs::exists(folder); }, 500));
    view.player().pause();
    view.player().addZoomRange(1, 2);
    view.player().waitForSaves();
    EXPECT_FALSE(processEventsUntil([&] { return fs::exists(folder); }, 300));
    EXPECT_FALSE(view.player().lastSaveError().isEmpty());
    EXPECT_EQ(view.saveIndicator()->text(), "Not saved");
}

// An editor opened while another writer holds the session shows it read-only
// with the strip saying so; once that writer lets go the window becomes the
// writer without being reopened: the strip goes, what the other writer saved
// is shown, and edits made here are saved.
TEST_F(EditorRealPlayerTest, AReadOnlyEditorBecomesTheWriterOnceTheOtherLetsGo)
{
    const fs::path folder = session();
    std::optional<SessionLock> other(*SessionLock::acquire(folder));
    TimelineView& view = editor.open(folder);
    ASSERT_TRUE(view.player().isLoaded());
    EXPECT_TRUE(view.player().isReadOnly());
    EXPECT_FALSE(view.sessionNotice()->isHidden());
    EXPECT_EQ(view.sessionNotice()->title(), QStringLiteral("This recording is open in another window"));

    EditState theirs = SessionLoader::loadEditState(folder, 12.5).editState;
    theirs.playbackSpeed = 1.5;
    ASSERT_TRUE(SessionLoader::saveEditState(theirs, folder));
    other.reset();
    ASSERT_TRUE(processEventsUntil(
        [&] { return !view.player().isReadOnly() && view.player().isLoaded() && view.sessionNotice()->isHidden(); }));
    EXPECT_EQ(view.player().playbackSpeed(), 1.5);

    view.player().commitPlaybackSpeed(2);
    ASSERT_TRUE(view.player().waitForSaves());
    EXPECT_TRUE(view.player().lastSaveError().isEmpty()) << view.player().lastSaveError().toStdString();
    EXPECT_EQ(SessionLoader::loadEditState(folder, 12.5).editState.playbackSpeed, 2);
}

// While "norvella-dev share" holds the session (here held still, its service
// never answering) no window holds it: the strip and the tool's own refusal
// name what does. Once the tool is gone, the window is the writer.
TEST_F(EditorRealPlayerTest, TheReadOnlyStripNamesTheProgramThatHoldsTheSession)
{
    const fs::path folder = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
    ASSERT_TRUE(PreviewSession::make(folder, 640, 400));
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QProcess share;
    share.start(QStringLiteral(NORVELLA_DEV_BINARY),
        { "share", QString::fromStdString(folder.string()), "--api-origin",
            QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), "--token", "T" });
    ASSERT_TRUE(share.waitForStarted(kHangDeadlineMs));
    // Stopped only once it holds the session and waits on the service: past
    // its load, which saves the last-used styling under the settings file's
    // lock, a lock a stopped holder would keep from the editor for good.
    const bool held = processEventsUntil(
        [&] {
            return (lockHolder(folder) == share.processId() && silent.hasPendingConnections())
                || share.state() == QProcess::NotRunning;
        },
        60000);
    ASSERT_TRUE(held && share.state() == QProcess::Running) << share.readAllStandardError().toStdString();
    ::kill(pid_t(share.processId()), SIGSTOP);

    TimelineView& view = editor.open(folder);
    ASSERT_TRUE(view.player().isLoaded());
    EXPECT_TRUE(view.player().isReadOnly());
    EXPECT_EQ(view.sessionNotice()->title().toStdString(), "This recording is in use by norvella-dev share");
    EXPECT_EQ(view.sessionNotice()->detail().toStdString(),
        "You can watch it here but not change it. Once norvella-dev share is done with it, you can edit it here.");
    QProcess edit;
    edit.start(QStringLiteral(NORVELLA_DEV_BINARY),
        { "edit", QString::fromStdString(folder.string()), "commitPlaybackSpeed", "1.5" });
    ASSERT_TRUE(edit.waitForFinished(60000));
    EXPECT_NE(edit.exitCode(), 0);
    EXPECT_TRUE(
        edit.readAllStandardError().contains("norvella-dev edit: This recording is in use by norvella-dev share"));

    share.kill();
    ASSERT_TRUE(share.waitForFinished(kHangDeadlineMs));
    EXPECT_TRUE(processEventsUntil([&] { return !view.player().isReadOnly() && view.sessionNotice()->isHidden(); }));
}
