/*
 * Checks when the application may quit, from the delegate's bare decisions up to whole quit
 * requests. The first two tests drive a delegate with fake dialogs and a fake recorder through
 * tables of states. The rest use the application fixture, where a request passes through the
 * delegate and the fixture counts terminations. Several hold the recorder's stop open, so that the
 * time between asking for a stop and its end can be observed, and then release it.
 */
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "App/AppDelegate.h"
#include "App/AppWindow.h"
#include "AppFakes.h"
#include "AppFixture.h"
#include "Support/TestHome.h"

using Phase = RecorderControl::Phase;
using Reply = AppDelegate::TerminateReply;

// One delegate serves every row and is given a fresh recorder each time, so an answer must come
// from the current recorder's state and not from an earlier row.
TEST(AppDelegateTest, LastWindowRule)
{
    FakeDialogs dialogs;
    AppDelegate delegate(dialogs);
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed()) << "without a recorder";

    struct Case {
        Phase phase;
        bool finishing;
        bool completedFolder;
        bool quits;
    };
    // Only the plain idle row quits. A running phase, a stop still finishing or a completed
    // session waiting for its editor is each enough to keep the application up.
    const Case cases[] = {
        { Phase::idle, false, false, true },
        { Phase::recording, false, false, false },
        { Phase::countingDown, false, false, false },
        { Phase::finishing, true, false, false },
        // Stop returned, its editor not shown yet.
        { Phase::idle, true, true, false },
        { Phase::idle, false, true, false },
        // Handed over to the editor.
        { Phase::idle, true, false, false },
    };
    for (const Case& c : cases) {
        FakeRecorder recorder;
        recorder.setPhase(c.phase);
        recorder.setFinishing(c.finishing);
        if (c.completedFolder)
            recorder.publishCompletedSession(QUrl::fromLocalFile("/tmp/session"));
        delegate.setRecorder(&recorder);
        EXPECT_EQ(delegate.applicationShouldTerminateAfterLastWindowClosed(), c.quits)
            << int(c.phase) << c.finishing << c.completedFolder;
    }
    // The last row's recorder was destroyed with its loop pass and never unset, so the delegate
    // has to notice that by itself and answer as it did without one.
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed()) << "recorder gone";
}

TEST(AppDelegateTest, QuitGuardTable)
{
    using Interaction = AppDelegate::Interaction;
    struct Case {
        const char* name;
        Phase phase;
        Interaction interaction;
        int answer; // 0 Cancel, 1 Stop & Quit
        Reply reply;
        bool alert;
        bool stops;
    };
    // Counting down quits at once here, although it keeps the application up when the last window
    // closes. Only a recording with interaction allowed asks; a signal stops it without asking,
    // and a stop already under way is waited for.
    const Case cases[] = {
        { "idle", Phase::idle, Interaction::allowed, 0, Reply::terminateNow, false, false },
        { "counting down", Phase::countingDown, Interaction::allowed, 0, Reply::terminateNow, false, false },
        { "recording, Cancel", Phase::recording, Interaction::allowed, 0, Reply::cancel, true, false },
        { "recording, Stop & Quit", Phase::recording, Interaction::allowed, 1, Reply::terminateLater, true, true },
        { "recording, signal", Phase::recording, Interaction::notAllowed, 0, Reply::terminateLater, false, true },
        { "finishing", Phase::finishing, Interaction::allowed, 0, Reply::terminateLater, false, false },
    };
    for (const Case& c : cases) {
        FakeDialogs dialogs;
        dialogs.answers = { c.answer };
        FakeRecorder recorder;
        // Keeps the stop from completing, so that the phase can still be seen as finishing after
        // the call returns.
        recorder.holdStop = true;
        recorder.setPhase(c.phase);
        AppDelegate delegate(dialogs);
        delegate.setRecorder(&recorder);
        EXPECT_EQ(delegate.applicationShouldTerminate(c.interaction), c.reply) << c.name;
        // An ASSERT, because the alert is indexed below and a missing one would read past the end
        // of the list.
        ASSERT_EQ(dialogs.alerts.size(), c.alert ? 1u : 0u) << c.name;
        if (c.alert) {
            const AlertRequest& alert = dialogs.alerts[0].request;
            EXPECT_EQ(alert.message, "Recording in progress");
            EXPECT_EQ(alert.informativeText, "Quit anyway? Your recording will be stopped and saved.");
            EXPECT_EQ(alert.buttons, (QStringList { "Cancel", "Stop & Quit" }));
            EXPECT_EQ(alert.style, AlertRequest::Style::warning);
        }
        EXPECT_EQ(recorder.count("stopRecording"), c.stops ? 1 : 0) << c.name;
        EXPECT_EQ(recorder.phase(), c.stops ? Phase::finishing : c.phase) << "the recording goes on: " << c.name;
        // A held stop is let go, so that its task ends before the recorder does.
        emit recorder.stopReleased();
        // Rows that stop nothing expect 0 and pass at once; the others wait for the released stop
        // to run to its end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.count("stopFinished") == (c.stops ? 1 : 0); })) << c.name;
    }

    FakeDialogs dialogs;
    AppDelegate delegate(dialogs);
    EXPECT_EQ(delegate.applicationShouldTerminate(Interaction::allowed), Reply::terminateNow) << "no recorder";
}

// Answering Stop & Quit must not end the application while the stop is running, or the recording
// could be lost before it is saved.
TEST(AppDelegateTest, StopAndQuitTerminatesOnlyOnceTheSessionIsSaved)
{
    AppFixture f;
    FakeRecorder& recorder = f.recorder();
    recorder.holdStop = true;
    recorder.setPhase(Phase::recording);
    f.dialogs->answers = { 1 };

    f.app().requestQuit(NorvellaApp::QuitSource::command);
    // The stop is held, so a termination at this point would have come too early.
    EXPECT_EQ(f.terminations, 0);
    EXPECT_EQ(recorder.phase(), Phase::finishing);
    // A second request while the stop runs neither asks again nor stops twice.
    f.app().requestQuit(NorvellaApp::QuitSource::command);
    EXPECT_EQ(f.dialogs->alerts.size(), 1u);
    EXPECT_EQ(recorder.count("stopRecording"), 1);

    recorder.releaseStop();
    ASSERT_TRUE(processEventsUntil([&] { return f.terminations == 1; }));
    // The stop's end must be the last call the recorder saw, so nothing more was asked of it on
    // the way out.
    EXPECT_EQ(recorder.calls.indexOf("stopFinished"), recorder.calls.size() - 1) << "terminated after the stop";
}

TEST(AppDelegateTest, QuitWhileFinishingWaitsForTheStop)
{
    AppFixture f;
    FakeRecorder& recorder = f.recorder();
    recorder.holdStop = true;
    recorder.setPhase(Phase::recording);
    // The stop was started elsewhere (bubble, tray); then the user quits.
    [](FakeRecorder* r) -> QCoro::Task<> { co_await r->stopRecording(); }(&recorder);
    // The task ran up to the held stop within the call above, so the quit below meets a stop that
    // it did not start.
    ASSERT_EQ(recorder.phase(), Phase::finishing);

    f.app().requestQuit(NorvellaApp::QuitSource::command);
    // There is nothing left to ask, as the recording is already being stopped.
    EXPECT_TRUE(f.dialogs->alerts.empty());
    EXPECT_EQ(f.terminations, 0);
    recorder.releaseStop();
    ASSERT_TRUE(processEventsUntil([&] { return f.terminations == 1; }));
    // The quit waited for the running stop instead of starting a second one.
    EXPECT_EQ(recorder.count("stopRecording"), 1);
}

TEST(AppDelegateTest, TerminationSignalStopsWithoutAsking)
{
    AppFixture f;
    f.recorder().setPhase(Phase::recording);
    f.app().requestQuit(NorvellaApp::QuitSource::terminationSignal);
    EXPECT_TRUE(f.dialogs->alerts.empty());
    EXPECT_EQ(f.recorder().count("stopRecording"), 1);
    // No stop is held here, so the termination is expected by the time requestQuit returns,
    // without running the event loop.
    EXPECT_EQ(f.terminations, 1);
}

TEST(AppDelegateTest, RecorderIsGuardedFromStartEvenDuringOnboarding)
{
    AppFixture::Options options;
    options.underTestHarness = false; // shows onboarding
    options.completedOnboarding = false;
    AppFixture f(options);
    ASSERT_TRUE(f.app().recorderShowsOnboarding());
    // The delegate must know the recorder while onboarding still shows; otherwise the quit below
    // would go through as if there were none.
    EXPECT_EQ(f.app().delegate().recorder(), f.app().recorder());

    // A recording started from the tray while onboarding shows.
    f.recorder().setPhase(Phase::recording);
    // Answer 0 is Cancel, so the alert appears and the application stays.
    f.dialogs->answers = { 0 };
    f.app().requestQuit(NorvellaApp::QuitSource::command);
    EXPECT_EQ(f.dialogs->alerts.size(), 1u);
    EXPECT_EQ(f.terminations, 0);

    // The same recording also outlives the last window, but by the other rule, which shows no
    // alert: the count stays at 1.
    f.app().lastWindowClosed();
    EXPECT_EQ(f.terminations, 0);
    EXPECT_EQ(f.dialogs->alerts.size(), 1u) << "the last-window rule keeps a recording app up without asking";
}

TEST(AppDelegateTest, LastWindowClosedWhileIdleQuitsWithoutAsking)
{
    AppFixture f;
    f.app().lastWindowClosed();
    EXPECT_EQ(f.terminations, 1);
    EXPECT_TRUE(f.dialogs->alerts.empty());
}

TEST(AppDelegateTest, ReopenFrontsAnExistingWindowOrOpensTheRecorderWindow)
{
    AppFixture f;
    const QUrl folder = QUrl::fromLocalFile(f.makeSessionFolder("A"));
    f.app().openEditorWindow(folder);
    // Opening an editor hides the recorder window. It is closed next, so that the editor is the
    // one window left.
    ASSERT_TRUE(processEventsUntil([&] { return !f.app().recorderWindow()->isVisible(); }));
    f.app().recorderWindow()->close(); // deletes it
    ASSERT_TRUE(processEventsUntil([&] { return f.app().recorderWindow() == nullptr; }));
    AppWindow* editor = f.app().editorWindows().value(0);
    // A hidden window still counts as existing, so reopening must show it again and not create
    // another.
    editor->hide();

    f.app().reopen();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(f.app().windows().size(), 1) << "no new window";

    editor->close();
    // With no window left, reopening has to take its other path and make a new recorder window.
    ASSERT_TRUE(processEventsUntil([&] { return f.app().windows().isEmpty(); }));
    f.app().reopen();
    ASSERT_NE(f.app().recorderWindow(), nullptr);
    EXPECT_TRUE(f.app().recorderWindow()->isVisible());
}
