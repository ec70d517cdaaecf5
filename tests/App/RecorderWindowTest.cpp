// The application with the real recorder under Xvfb: the recorder window
// shows the recording bar as a floating strip; the capture-target menu's
// pickers, driven with XTest, set the recorder's target; a recording started
// from the bar's "Start Recording" counts down, records, and stopped from the
// camera bubble's stop button leaves a session folder that opens in an editor
// window; a microphone unplugged mid-take is shown in the bubble at once; a
// launch that opens a folder makes the recorder window only when asked for,
// with its devices and meter.
// Without a window manager, the onboarding, the bar that follows it
// and "My Videos" open centred on the screen, without a menu bar. On a full
// disk an editor opens only on a recording whose picture was saved;
// otherwise the alert says that nothing could be saved.
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "App/MenuCommands.h"
#include "App/NorvellaApp.h"
#include "App/RecorderSceneContent.h"
#include "App/ScreenRecorderControl.h"
#include "App/SheetDialog.h"
#include "AppFakes.h"
#include "Editor/AppShortcuts.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MovieFragments.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/MicLevelBarView.h"
#include "RecorderUI/OnboardingView.h"
#include "RecorderUI/RecordingBarModel.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingOverlays.h"
#include "RecorderUI/RecordingView.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Support/PactlModules.h"
#include "Support/PipeSource.h"
#include "Support/SmallDisk.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {

struct RealRecorderApp {
    enum class Start { returning, firstRun };
    explicit RealRecorderApp(
        Start start = Start::returning, NorvellaApp::StartShowing showing = NorvellaApp::StartShowing::recorderWindow)
        : settings(home.filePath(QStringLiteral(".config/Norvella/Norvella.conf")))
    {
        NorvellaApp::Environment env;
        env.settings = &settings;
        env.timers = &TimerSource::system();
        env.dialogs = dialogs;
        env.account = &account;
        env.openExternalUrl = [](const QUrl&) {};
        env.terminate = [] {};
        env.content = SceneContent::placeholders();
        // A first run shows the onboarding, which the test harness skips.
        env.underTestHarness = start == Start::returning;
        env.useSystemTray = false;
        RecorderSceneOptions options;
        options.fakeCamera = true;
        options.setUpUnderTests = true;
        RecorderSceneContent::install(env, options);
        app = std::make_unique<NorvellaApp>(std::move(env));
        app->start(showing);
    }
    ScreenRecorder& recorder() { return dynamic_cast<ScreenRecorderControl&>(*app->recorder()).recorder(); }

    TestHome home;
    SettingsStore settings;
    FakeAccount account;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<NorvellaApp> app;
};

// Clicks the row `id` of the bar's open popover.
void clickRow(RecordingBarView& bar, const QString& id)
{
    BarPopover* popover = bar.popover();
    ASSERT_TRUE(popover);
    const RecordingBarModel::Menu& menu = popover->menu();
    for (int i = 0; i < int(menu.size()); ++i) {
        if (menu[i].id == id) {
            auto* row = qobject_cast<QAbstractButton*>(popover->rowWidget(i));
            ASSERT_TRUE(row);
            QTest::mouseClick(row, Qt::LeftButton);
            return;
        }
    }
    FAIL() << "no row " << qPrintable(id);
}

// A duration from ffprobe, in seconds; negative when it reads nothing.
double probedDuration(const QString& file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type:format=duration"), QStringLiteral("-of"),
            QStringLiteral("default=nw=1"), file });
    if (!probe.waitForFinished(kHangDeadlineMs))
        return -1;
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    if (!out.contains(QStringLiteral("codec_type=video")))
        return -1;
    for (const QString& line : out.split('\n'))
        if (line.startsWith(QStringLiteral("duration=")))
            return line.mid(9).toDouble();
    return -1;
}

} // namespace

TEST(RecorderWindowTest, RecordsFromTheBarAndStopsFromTheBubble)
{
    RealRecorderApp fixture;
    NorvellaApp& app = *fixture.app;
    ScreenRecorder& recorder = fixture.recorder();

    // The recorder window holds the bar and becomes the floating strip.
    AppWindow* window = app.recorderWindow();
    ASSERT_TRUE(window);
    auto* view = qobject_cast<RecordingView*>(window->content());
    ASSERT_TRUE(view);
    RecordingBarView* bar = view->bar();
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible() && RecordingView::isConfigured(window); }));
    EXPECT_FALSE(window->menuWidget() && window->menuWidget()->isVisible());
    EXPECT_EQ(window->size(), bar->size());
    EXPECT_TRUE(WindowPlacement::isOnAllDesktops(window->windowHandle()));

    // The settings menu reaches the shell: its account sheet, the "My Videos"
    // window and the keyboard-shortcuts sheet. The menus' keys work from the strip.
    bar->openAccount();
    EXPECT_TRUE(fixture.account.showingAccountModal());
    ASSERT_TRUE(processEventsUntil([&] { return app.accountSheet() != nullptr; }));
    app.accountSheet()->dismiss();
    EXPECT_FALSE(fixture.account.showingAccountModal());
    bar->openMyVideos();
    ASSERT_TRUE(processEventsUntil([&] { return app.myVideosWindow() != nullptr; }));
    app.myVideosWindow()->close();
    bar->showKeyboardShortcuts();
    ASSERT_TRUE(processEventsUntil([&] { return app.keyboardShortcutsSheet() != nullptr; }));
    app.keyboardShortcutsSheet()->dismiss();
    ASSERT_TRUE(processEventsUntil([&] { return !app.keyboardShortcutsSheet() && !app.showKeyboardShortcuts(); }));
    app.frontRecorderWindow();
    ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }));
    QTest::keySequence(window, AppShortcuts::keyboardShortcuts());
    ASSERT_TRUE(processEventsUntil([&] { return app.keyboardShortcutsSheet() != nullptr; }));
    app.keyboardShortcutsSheet()->dismiss();
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible() && !app.keyboardShortcutsSheet(); }));

    // The bar's permission check finds the display; the camera is the fake one.
    ASSERT_TRUE(processEventsUntil([&] { return bar->recordButton()->isEnabled(); }));
    recorder.setRecordCamera(true);
    ASSERT_TRUE(recorder.selectedCamera().has_value());

    std::set<int> countdown;
    QObject::connect(&recorder, &ScreenRecorder::countdownNumberChanged, [&] {
        if (recorder.countdownNumber())
            countdown.insert(*recorder.countdownNumber());
    });
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::recording; }, 15000))
        << qPrintable(recorder.status());
    EXPECT_TRUE(countdown.count(3) && countdown.count(2) && countdown.count(1));
    // The recorder orders its window out while it records.
    EXPECT_FALSE(window->isVisible());

    // The bubble is on every desktop and carries the stop button.
    QWidget* bubble = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP()).panel();
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(WindowPlacement::isOnAllDesktops(bubble->windowHandle()));
    auto* stop = bubble->findChild<QAbstractButton*>(QStringLiteral("stopButton"));
    ASSERT_TRUE(stop);
    // Two seconds by the recorder's own clock.
    ASSERT_TRUE(processEventsUntil([&] { return recorder.elapsedTimeString() >= QStringLiteral("00:00:02"); }, 15000))
        << qPrintable(recorder.elapsedTimeString());
    QTest::mouseClick(stop, Qt::LeftButton);

    // The saved session opens in an editor window.
    ASSERT_TRUE(processEventsUntil([&] { return !app.editorWindows().isEmpty(); }, 30000))
        << qPrintable(recorder.status());
    EXPECT_EQ(recorder.phase(), ScreenRecorder::Phase::idle);
    const QString folder = app.editorWindows().first()->sessionFolder().toLocalFile();
    EXPECT_TRUE(folder.startsWith(QFileInfo(fixture.home.path()).canonicalFilePath())) << qPrintable(folder);
    const QDir session(folder);
    EXPECT_TRUE(session.exists(QStringLiteral("session.json")));
    const double seconds = probedDuration(session.filePath(QStringLiteral("screen.mov")));
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 6.0);
}

namespace {

// Starts a take from the recorder's own bar with the microphone `uid` and no
// camera, and returns once it records.
void startTakeWithMicrophone(RealRecorderApp& fixture, const QString& uid)
{
    ScreenRecorder& recorder = fixture.recorder();
    AppWindow* window = fixture.app->recorderWindow();
    ASSERT_TRUE(window);
    RecordingBarView* bar = qobject_cast<RecordingView*>(window->content())->bar();
    ASSERT_TRUE(processEventsUntil([&] { return bar->recordButton()->isEnabled(); }));
    recorder.refreshMicrophones();
    for (const AudioInputDevice& device : recorder.availableMicrophones())
        if (device.uid == uid)
            recorder.setSelectedMicrophone(device);
    ASSERT_TRUE(recorder.selectedMicrophone() && recorder.selectedMicrophone()->uid == uid);
    recorder.setRecordMicrophone(true);
    recorder.setRecordCamera(false);
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::recording; }, 15000))
        << qPrintable(recorder.status());
}

} // namespace

// A microphone unplugged during a take (its module unloaded, as a USB headset
// pulled out) is shown in the recording panel at once: read back from the
// screen, the level bar's fill gives way to the red mark saying the
// microphone is not recorded, and the level is nothing, until the stop.
TEST(RecorderWindowTest, AMicrophoneUnpluggedMidTakeIsShownInThePanelAtOnce)
{
    PactlModules headset;
    ASSERT_TRUE(headset.load({ "module-sine-source", "source_name=usbmic", "frequency=1500" }))
        << "no sound server (run under scripts/with-test-services.sh)";
    RealRecorderApp fixture;
    ScreenRecorder& recorder = fixture.recorder();
    ASSERT_NO_FATAL_FAILURE(startTakeWithMicrophone(fixture, "usbmic"));
    auto& panel = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP());
    MicLevelBarView* meter = panel.micLevelView();
    ASSERT_TRUE(meter);
    // The bar as the X server shows it: pixels of its fill (green or yellow)
    // and of the red mark.
    struct Seen {
        int fill = 0;
        int mark = 0;
        int words = 0;
    };
    const auto seen = [&] {
        const QRect onScreen(meter->mapToGlobal(QPoint(0, 0)), meter->size());
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                                 .toImage();
        Seen counted;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                counted.fill += c.green() > 150 && c.blue() < 120;
                counted.mark += c.red() > 200 && c.green() < 90 && c.blue() < 80;
                counted.words += c.lightness() > 230;
            }
        return counted;
    };
    // A second into the take, the level the microphone's stem measures.
    ASSERT_TRUE(processEventsUntil([&] { return recorder.elapsedTimeString() >= QStringLiteral("00:00:01"); }, 15000));
    ASSERT_TRUE(processEventsUntil([&] { return seen().fill > 30; }, kHangDeadlineMs))
        << "the microphone's level before";
    const Seen before = seen();
    EXPECT_EQ(before.mark, 0);

    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(headset.unloadAll());
    ASSERT_TRUE(processEventsUntil([&] { return meter->isNotRecorded(); }, kHangDeadlineMs));
    const double shownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - unplugged).count();
    ASSERT_TRUE(processEventsUntil([&] { return seen().mark > 300; }, kHangDeadlineMs));
    const Seen after = seen();
    EXPECT_EQ(meter->level(), 0.f);
    EXPECT_EQ(after.fill, 0);
    EXPECT_GT(after.words, 20) << "the icon and the words on the mark";
    std::printf("before: %d fill pixels, %d mark; after: %d fill, %d mark, %d white; shown %.0f ms after the "
                "unload returned\n",
        before.fill, before.mark, after.fill, after.mark, after.words, shownAfter * 1000);
    // It stays until the stop, whatever levels still come.
    processEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(meter->isNotRecorded());
    EXPECT_EQ(meter->level(), 0.f);

    auto* stop = panel.panel()->findChild<QAbstractButton*>(QStringLiteral("stopButton"));
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::idle; }, 30000));
}

// A microphone that stays plugged in but stops delivering sound (a pipe
// source whose sender stopped) is shown in the panel once it has delivered
// nothing for as long as the stop would call it stopped: the level falls and
// the red mark shows; both clear when its sound comes again.
TEST(RecorderWindowTest, AMicrophoneThatGoesQuietMidTakeIsShownInThePanelUntilItsSoundComesAgain)
{
    PipeSource source("quietmic");
    ASSERT_TRUE(source.ok()) << "no sound server (run under scripts/with-test-services.sh)";
    PipeSourceFeeder feeder(source,
        { { PipeSourceFeeder::Kind::Tone, std::nullopt }, { PipeSourceFeeder::Kind::Dropout, std::nullopt },
            { PipeSourceFeeder::Kind::Tone, std::nullopt } });
    RealRecorderApp fixture;
    ScreenRecorder& recorder = fixture.recorder();
    ASSERT_NO_FATAL_FAILURE(startTakeWithMicrophone(fixture, "quietmic"));
    MicLevelBarView* meter = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP()).micLevelView();
    ASSERT_TRUE(meter);
    ASSERT_TRUE(processEventsUntil([&] { return meter->level() > 0.05f; }, 10000)) << "the level before";
    EXPECT_FALSE(meter->isNotRecorded());

    const auto quiet = std::chrono::steady_clock::now();
    feeder.next();
    ASSERT_TRUE(processEventsUntil([&] { return meter->isNotRecorded(); }, 30000));
    const double shownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - quiet).count();
    EXPECT_EQ(meter->level(), 0.f);
    // The last sound lies where it was heard, which may be a little before
    // the feeder was told to stop.
    EXPECT_GT(shownAfter, kStoppedDeliveringSeconds - 0.25) << "a pause the stop would not tell is not shown";

    const auto back = std::chrono::steady_clock::now();
    feeder.next();
    ASSERT_TRUE(processEventsUntil([&] { return !meter->isNotRecorded() && meter->level() > 0.05f; }, 30000));
    const double clearedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    std::printf("marked %.2f s after the source went quiet, cleared %.2f s after its sound came again\n", shownAfter,
        clearedAfter);

    auto* stop = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP())
                     .panel()
                     ->findChild<QAbstractButton*>(QStringLiteral("stopButton"));
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::idle; }, 30000));
}

// A launch that opens a session folder shows its editor alone. The recorder
// window is made when the person goes to it, and comes with what it shows
// when made at the start: the permissions and devices checked, the camera's
// bubble with the microphone's level moving.
TEST(RecorderWindowTest, ALaunchThatOpensAFolderMakesTheRecorderWindowWhenAskedFor)
{
    RealRecorderApp fixture(RealRecorderApp::Start::returning, NorvellaApp::StartShowing::launchFolders);
    ScreenRecorder& recorder = fixture.recorder();
    auto& bubble = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP());
    const QString session = fixture.home.filePath(QStringLiteral("Videos/Norvella/2026-01-05_10-00-00"));
    QDir().mkpath(session);
    QFile manifest(session + QStringLiteral("/session.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    manifest.close();
    fixture.app->handleLaunchArguments({ session }, NorvellaApp::LaunchOrigin::thisProcess);
    ASSERT_EQ(fixture.app->editorWindows().size(), 1);
    EXPECT_TRUE(fixture.app->editorWindows()[0]->isVisible());
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(fixture.app->recorderWindow(), nullptr);
    EXPECT_FALSE(bubble.hasPanel()) << "no camera preview before the recorder is asked for";

    recorder.setRecordCamera(true);
    recorder.setRecordMicrophone(true);
    // A later launch with nothing to open: the recorder comes forward.
    fixture.app->handleLaunchArguments({}, NorvellaApp::LaunchOrigin::laterLaunch);
    AppWindow* window = fixture.app->recorderWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fixture.app->windowsFrontToBack().value(0), window);
    auto* view = qobject_cast<RecordingView*>(window->content());
    ASSERT_TRUE(view) << "the recording bar, not the onboarding";
    ASSERT_TRUE(processEventsUntil([&] { return view->bar()->recordButton()->isEnabled(); }, kHangDeadlineMs))
        << "the permissions and displays were checked";
    EXPECT_FALSE(recorder.availableMicrophones().empty());
    ASSERT_TRUE(processEventsUntil(
        [&] { return bubble.micLevelView() && bubble.micLevelView()->level() > 0; }, kHangDeadlineMs))
        << "the microphone's meter runs";
}

TEST(RecorderWindowTest, PickersOfTheCaptureTargetMenuSetTheTarget)
{
    X11TestDriver driver;
    ASSERT_TRUE(driver.ok());
    RealRecorderApp fixture;
    ScreenRecorder& recorder = fixture.recorder();
    auto* view = qobject_cast<RecordingView*>(fixture.app->recorderWindow()->content());
    ASSERT_TRUE(view);
    RecordingBarView* bar = view->bar();
    ASSERT_TRUE(processEventsUntil([&] { return bar->recordButton()->isEnabled(); }));
    auto settle = [&] { EXPECT_TRUE(driver.settleQt()); };

    // "Select Area...": a dragged rectangle becomes the area target, framed.
    bar->setShowSourcePopover(true);
    clickRow(*bar, RecordingBarModel::kSelectArea);
    ASSERT_TRUE(processEventsUntil([&] { return bar->areaSelectionPicker() != nullptr; }));
    settle();
    driver.drag({ 300, 200 }, { 500, 300 }, { 700, 450 }, settle);
    ASSERT_TRUE(processEventsUntil(
        [&] { return recorder.captureMode() && recorder.captureMode()->kind() == CaptureMode::Kind::area; }));
    EXPECT_EQ(recorder.captureMode()->rect(), QRectF(300, 200, 400, 250));
    EXPECT_EQ(bar->sourceButton()->label().value_or(QString()), QStringLiteral("Area (400\u00d7250)"));

    // "Select Window...": the clicked window of another application.
    const uint32_t target = driver.createWindow(QRect(100, 250, 500, 400), QColor(30, 60, 230),
        X11TestDriver::Owner::OtherProcess, QStringLiteral("Report"), QStringLiteral("Editor"));
    settle();
    bar->setShowSourcePopover(true);
    clickRow(*bar, RecordingBarModel::kSelectWindow);
    ASSERT_TRUE(processEventsUntil([&] { return bar->windowClickPicker() != nullptr; }));
    settle();
    driver.movePointer({ 350, 450 });
    settle();
    driver.click(1);
    const bool picked = processEventsUntil(
        [&] { return recorder.captureMode() && recorder.captureMode()->kind() == CaptureMode::Kind::window; });
    driver.destroyWindow(target);
    ASSERT_TRUE(picked);
    EXPECT_EQ(recorder.captureMode()->window()->id, target);
    const QString label = bar->sourceButton()->label().value_or(QString());
    EXPECT_TRUE(label.contains(QStringLiteral("Report"))) << qPrintable(label);
}

// Where no window manager places windows: each opens centred in the work
// area of the screen that holds the pointer, as the X server shows it, and
// only the editor carries the menu bar.
TEST(RecorderWindowTest, WindowsOpenCentredWithoutAMenuBarTheyDoNotNeed)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    x11.movePointer(QPoint(200, 150));
    RealRecorderApp fixture(RealRecorderApp::Start::firstRun);
    NorvellaApp& app = *fixture.app;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto shownCentred = [&](AppWindow* window, const char* name) {
        ASSERT_TRUE(processEventsUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }))
            << name;
        QRect shown;
        ASSERT_TRUE(processEventsUntil([&] {
            x11.settleQt();
            // The native window, which the bar's styling re-creates.
            shown = x11.geometryOf(uint32_t(window->windowHandle()->winId()));
            return !shown.isEmpty();
        })) << name
            << " is not on the screen";
        EXPECT_EQ(shown.size(), window->size()) << name;
        EXPECT_NEAR(shown.center().x(), area.center().x(), 1) << name << " at " << shown.x() << "," << shown.y();
        EXPECT_NEAR(shown.center().y(), area.center().y(), 1) << name << " at " << shown.x() << "," << shown.y();
        EXPECT_FALSE(window->menuWidget() && window->menuWidget()->isVisible()) << name << " shows a menu bar";
    };

    AppWindow* window = app.recorderWindow();
    ASSERT_TRUE(app.recorderShowsOnboarding());
    shownCentred(window, "the onboarding");
    auto* onboarding = qobject_cast<OnboardingView*>(window->content());
    ASSERT_TRUE(onboarding);
    ASSERT_TRUE(processEventsUntil([&] { return onboarding->getStartedButton()->isEnabled(); }));
    x11.movePointer(onboarding->getStartedButton()->mapToGlobal(onboarding->getStartedButton()->rect().center()));
    x11.settleQt();
    x11.click(1);
    ASSERT_TRUE(processEventsUntil([&] { return qobject_cast<RecordingView*>(window->content()) != nullptr; }));
    ASSERT_TRUE(processEventsUntil([&] { return RecordingView::isConfigured(window); }));
    shownCentred(window, "the recording bar");

    // The microphone switched off and on again from its menu changes the
    // bar's width; the bar stays centred.
    RecordingBarView* bar = qobject_cast<RecordingView*>(window->content())->bar();
    for (const char* name : { "the bar after a microphone switch", "the bar after switching back" }) {
        const int width = window->width();
        // With no window manager nothing gives the bar's window the focus,
        // and the focus its old native window had leaves for good when the
        // styling makes it anew: Qt takes that, 400 ms on, as the
        // application going inactive and closes its popovers then, the one
        // just opened included. The focus is given as a manager would.
        window->activateWindow();
        x11.setInputFocus(uint32_t(window->windowHandle()->winId()));
        ASSERT_TRUE(processEventsUntil([&] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive
                && QGuiApplication::focusWindow() == window->windowHandle();
        })) << name
            << ": the bar's window never had the focus";
        QWidget* micButton = bar->microphoneButton();
        x11.movePointer(micButton->mapToGlobal(micButton->rect().center()));
        x11.settleQt();
        x11.click(1);
        ASSERT_TRUE(processEventsUntil([&] { return bar->popover() != nullptr; })) << name;
        x11.settleQt();
        ASSERT_NE(bar->popover(), nullptr) << name << ": the menu closed by itself";
        const RecordingBarModel::Menu& menu = bar->popover()->menu();
        QWidget* toggle = nullptr;
        for (int i = 0; i < int(menu.size()); ++i)
            if (menu[i].id == RecordingBarModel::kInputSwitch)
                toggle = bar->popover()->rowWidget(i);
        ASSERT_NE(toggle, nullptr) << name;
        x11.movePointer(toggle->mapToGlobal(toggle->rect().center()));
        x11.settleQt();
        x11.click(1);
        ASSERT_TRUE(processEventsUntil([&] { return window->width() != width; })) << name << ": the width stayed";
        shownCentred(window, name);
        bar->setShowMicPopover(false);
        ASSERT_TRUE(processEventsUntil([&] { return bar->popover() == nullptr; })) << name;
    }

    app.openMyVideosWindow();
    ASSERT_TRUE(app.myVideosWindow());
    shownCentred(app.myVideosWindow(), "My Videos");
    // The menus' keys still work from a window without the bar.
    EXPECT_TRUE(app.myVideosWindow()->actions().contains(app.menuCommands()->action(QStringLiteral("newRecording"))));

    const QString folder = QDir(fixture.home.path()).filePath(QStringLiteral("Session"));
    QDir().mkpath(folder);
    app.openEditorWindow(QUrl::fromLocalFile(folder));
    ASSERT_EQ(app.editorWindows().size(), 1);
    EXPECT_TRUE(processEventsUntil([&] { return app.editorWindows().front()->menuWidget()->isVisible(); }));
}

// The recorder on a disk with a few kilobytes free (room for the first
// fragments of some stems, or of none) and on one that fills two seconds into
// the take. The screen stem is the recording: an editor opens only on a folder
// whose "screen.mov" opens, with every whole fragment that was on the disk,
// and the alert says what was kept; without a picture, nothing is left on the
// disk and the alert says that nothing could be saved, and why.
TEST(RecorderWindowTest, AFullDiskOpensAnEditorOnlyOnARecordingWithItsPicture)
{
    struct Case {
        const char* name;
        qint64 freeBytes;
        bool fillsLater;
    };
    for (const Case& c : { Case { "8 KB free", 8 * 1024, false }, Case { "16 KB free", 16 * 1024, false },
             Case { "filled mid-take", 6 * 1024 * 1024, true } }) {
        SCOPED_TRACE(c.name);
        RealRecorderApp fixture;
        NorvellaApp& app = *fixture.app;
        ScreenRecorder& recorder = fixture.recorder();
        const QString recordings = Paths::recordingsFolder();
        const SmallDisk disk(recordings, "norvella-app-full-disk", "8m", c.freeBytes);
        std::map<QString, QByteArray> whole; // of each stem once a disk that fills mid-take is full
        if (!disk.mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
        ASSERT_TRUE(processEventsUntil([&] { return recorder.hasPermission(); }));
        recorder.setRecordCamera(true);
        recorder.setRecordSystemAudio(true);
        recorder.startRecording();
        ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::recording; }, 15000))
            << qPrintable(recorder.status());
        if (c.fillsLater) {
            // Not before two seconds by the recorder's own clock and the
            // picture's first fragment on the disk, at a moment when a stem's
            // next fragment header would be cut (or after 20 s): the moment
            // the disk fills is what this case is about.
            const QString folder = *recorder.sessionFolderPath();
            const std::string screen = QDir(folder).filePath("screen.mov").toStdString();
            QElapsedTimer live;
            live.start();
            ASSERT_TRUE(processEventsUntil(
                [&] {
                    return recorder.elapsedTimeString() >= QStringLiteral("00:00:02")
                        && MovieFragments::wholeFragmentsEnd(screen).value_or(0) > 0
                        && (SmallDisk::stemWhoseNextHeaderWouldBeCut(folder) || live.elapsed() >= 20000);
                },
                40000));
            disk.fill();
            whole = SmallDisk::wholeFragments(folder);
        }
        ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::idle; }, 60000))
            << "the recording went on although the disk is full";
        ASSERT_TRUE(processEventsUntil([&] { return !fixture.dialogs->alerts.empty(); }));
        const AlertRequest& told = fixture.dialogs->alerts.back().request;
        // The stop opens the editor of a saved recording before it raises
        // the alert: whether one opened is known once the alert is there.
        const bool editorOpened = !app.editorWindows().isEmpty();
        std::printf("%s: %s\n  told: %s: %s\n", c.name, editorOpened ? "an editor opened" : "no editor",
            qUtf8Printable(told.message), qUtf8Printable(QString(told.informativeText).replace('\n', ' ')));
        EXPECT_TRUE(told.informativeText.contains("No space left on device")) << qPrintable(told.informativeText);
        if (editorOpened) {
            const QString folder = app.editorWindows().first()->sessionFolder().toLocalFile();
            EXPECT_TRUE(MediaAsset::open(QDir(folder).filePath("screen.mov").toStdString()).has_value())
                << "an editor opened on a recording without its picture";
            EXPECT_TRUE(SmallDisk::lostFragments(folder, whole).isEmpty())
                << "whole fragments lost: " << SmallDisk::lostFragments(folder, whole).join(", ").toStdString();
            EXPECT_EQ(told.message, "Recording Stopped");
            EXPECT_TRUE(told.informativeText.endsWith("What was recorded until then is saved."));
        } else {
            EXPECT_FALSE(c.fillsLater) << "what was recorded before the disk filled is lost";
            EXPECT_EQ(told.message, "Nothing Could Be Saved");
            EXPECT_TRUE(told.informativeText.endsWith("so nothing was saved.")) << qPrintable(told.informativeText);
            const QStringList left = QDir(recordings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            EXPECT_TRUE(std::ranges::all_of(left, &SmallDisk::isFiller)) << left.join(' ').toStdString();
        }
    }
}
