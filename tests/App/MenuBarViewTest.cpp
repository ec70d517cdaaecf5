#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include "App/AppWindow.h"
#include "App/MenuBarView.h"
#include "App/SheetDialog.h"
#include "AppFixture.h"

using Phase = RecorderControl::Phase;

TEST(MenuBarViewTest, ItemsInOrder)
{
    AppFixture f;
    MenuBarView& view = *f.app().menuBarView();
    QStringList shown;
    for (QAction* item : view.items()) {
        // A null entry stands for a separator, so it must be tested before the item is used.
        // Hidden items are left out, which makes the expected list the signed-out, idle menu.
        if (!item)
            shown << "-";
        else if (item->isVisible())
            shown << item->text() + (item->shortcut().isEmpty() ? QString() : " [" + item->shortcut().toString() + "]");
    }
    EXPECT_EQ(shown,
        (QStringList { "Norvella", "-", "Start Recording", "-", "Open Session... [Ctrl+O]", "Show Norvella [Ctrl+S]",
            "My Videos...", "Sign In...", "-", "Quit [Ctrl+Q]" }));
    EXPECT_FALSE(view.action("status")->isEnabled()) << "a line of text, not a command";
    f.account.setIsAuthenticated(true);
    EXPECT_EQ(view.action("account")->text(), "Account...");
    EXPECT_TRUE(view.action("myVideos")->isVisible()) << "offered signed in or not";
}

TEST(MenuBarViewTest, LabelAndMenuPerRecorderState)
{
    AppFixture f;
    MenuBarView& view = *f.app().menuBarView();
    FakeRecorder& recorder = f.recorder();
    struct Case {
        const char* name;
        Phase phase;
        bool permitted;
        const char* status;
        const char* command;
        bool enabled;
        const char* symbol;
        const char* toolTip;
    };
    // Only the recording phase changes the texts and the symbol. The first two rows differ in
    // permission alone, which turns the command from disabled to enabled; losing permission while
    // recording must leave "Stop Recording" usable.
    const Case cases[] = {
        { "idle, not permitted", Phase::idle, false, "Norvella", "Start Recording", false, "record.circle",
            "Norvella" },
        { "idle", Phase::idle, true, "Norvella", "Start Recording", true, "record.circle", "Norvella" },
        { "counting down", Phase::countingDown, true, "Norvella", "Start Recording", true, "record.circle",
            "Norvella" },
        { "recording", Phase::recording, true, "Recording: 00:01:05", "Stop Recording", true, "record.circle.fill",
            "Recording: 00:01:05" },
        { "recording, permission lost", Phase::recording, false, "Recording: 00:01:05", "Stop Recording", true,
            "record.circle.fill", "Recording: 00:01:05" },
        { "finishing", Phase::finishing, true, "Norvella", "Start Recording", true, "record.circle", "Norvella" },
    };
    // Set once before the loop, so the rows outside the recording phase also prove that a leftover
    // time is not shown.
    recorder.setElapsed("00:01:05");
    for (const Case& c : cases) {
        recorder.setHasPermission(c.permitted);
        recorder.setPhase(c.phase);
        EXPECT_EQ(view.action("status")->text(), c.status) << c.name;
        EXPECT_EQ(view.action("startStop")->text(), c.command) << c.name;
        EXPECT_EQ(view.action("startStop")->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(view.labelSymbol(), c.symbol) << c.name;
        EXPECT_EQ(view.labelToolTip(), c.toolTip) << c.name;
        EXPECT_FALSE(view.labelIcon().isNull()) << c.name;
    }
    // The elapsed time follows the recorder.
    recorder.setPhase(Phase::recording);
    // The phase is already recording here, so the new time alone has to refresh both the item and
    // the tool tip.
    recorder.setElapsed("00:01:06");
    EXPECT_EQ(view.action("status")->text(), "Recording: 00:01:06");
    EXPECT_EQ(view.labelToolTip(), "Recording: 00:01:06");
}

TEST(MenuBarViewTest, StartAndStopGoToTheRecorder)
{
    AppFixture f;
    MenuBarView& view = *f.app().menuBarView();
    view.action("startStop")->trigger();
    EXPECT_EQ(f.recorder().calls, QStringList { "startRecording" });
    f.recorder().setPhase(Phase::countingDown);
    view.action("startStop")->trigger();
    // The log is not cleared in between: one call came from idle, the second from the countdown.
    EXPECT_EQ(f.recorder().count("startRecording"), 2) << "the recorder decides about a second start";
    f.recorder().setPhase(Phase::recording);
    view.action("startStop")->trigger();
    EXPECT_EQ(f.recorder().count("stopRecording"), 1);
    // The test sets no phase after the stop, so the text must have changed by the time trigger()
    // returns.
    EXPECT_EQ(view.action("startStop")->text(), "Start Recording") << "idle form as soon as the stop begins";
}

TEST(MenuBarViewTest, ShowNorvellaAndAccountLeaveARecordingAlone)
{
    AppFixture f;
    MenuBarView& view = *f.app().menuBarView();
    FakeRecorder& recorder = f.recorder();
    // With the camera on, showing the window again has a preview to start, which the exact call
    // list below expects first.
    recorder.setRecordCamera(true);

    f.app().recorderWindow()->hide();
    view.action("showNorvella")->trigger();
    EXPECT_TRUE(f.app().recorderWindow()->isVisible());
    EXPECT_EQ(recorder.calls, (QStringList { "startCameraPreview", "stopMicLevelMeter", "startMicLevelMeter" }))
        << "keeps the capture target, starts no permission check";

    recorder.calls.clear();
    recorder.setPhase(Phase::recording);
    f.app().recorderWindow()->hide();
    view.action("showNorvella")->trigger();
    EXPECT_TRUE(f.app().recorderWindow()->isVisible());
    EXPECT_TRUE(recorder.calls.isEmpty());

    // The log is still empty from the recording part, so whatever the account item asked of the
    // recorder would show up.
    recorder.setPhase(Phase::idle);
    view.action("account")->trigger();
    EXPECT_TRUE(recorder.calls.isEmpty()) << "no capture-target reset, no preview or meter restart";
    EXPECT_TRUE(f.account.showingAccountModal());
    EXPECT_NE(f.app().accountSheet(), nullptr);
}

TEST(MenuBarViewTest, QuitAndOpenSessionUseTheSharedOperations)
{
    AppFixture f;
    MenuBarView& view = *f.app().menuBarView();
    f.recorder().setPhase(Phase::recording);
    // The scripted answer 0 declines to quit: the alert is raised once and no termination follows.
    f.dialogs->answers = { 0 };
    view.action("quit")->trigger();
    ASSERT_EQ(f.dialogs->alerts.size(), 1u);
    EXPECT_EQ(f.dialogs->alerts[0].request.message, "Recording in progress");
    EXPECT_EQ(f.terminations, 0);

    view.action("openSession")->trigger();
    EXPECT_EQ(f.dialogs->folderPanels, 0) << "the panel runs after the menu action has returned";
    ASSERT_TRUE(processEventsUntil([&] { return f.dialogs->folderPanels == 1; }));
}
