// The recording bar over a recording controller with faked services: the
// start button, the tiles, the popovers under their buttons, the menus'
// actions and the capture-target flow.
#include <utility>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Platform/System/Clock.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/RecordingBarModel.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingOverlays.h"
#include "RecorderUI/RecordingOverlaysPresenter.h"
#include "Recording/Engine/EngineFakes.h"
#include "Support/TestHome.h"
#include "Support/TextContrast.h"

namespace {

// The controller with its long operations counted instead of run.
class SpyRecorder final : public ScreenRecorder {
public:
    using ScreenRecorder::ScreenRecorder;
    // QCoro runs a task's body as soon as it is called, up to its first suspension. This one never
    // suspends, so the count has risen by the time the call returns and a test needs no event loop
    // to see it.
    QCoro::Task<> startRecording() override
    {
        ++starts;
        co_return;
    }
    // The four overrides below only log their names, in call order, so a test can check that a
    // stop came before a start. No device is opened.
    void startCameraPreview() override { calls.push_back(QStringLiteral("startCameraPreview")); }
    void stopCameraPreview() override { calls.push_back(QStringLiteral("stopCameraPreview")); }
    void startMicLevelMeter() override { calls.push_back(QStringLiteral("startMicLevelMeter")); }
    void stopMicLevelMeter() override { calls.push_back(QStringLiteral("stopMicLevelMeter")); }
    int starts = 0;
    // Fills from construction on, so it also holds what SetUp() caused. A test that wants an exact
    // log of one step clears it first.
    std::vector<QString> calls;
};

// An account that begins signed in; signing out is the one change it makes by itself.
class SignedIn final : public AccountStatus {
public:
    bool isAuthenticated() const override { return signedIn; }
    void showAccount() override { ++accountSheets; }
    void signOut() override
    {
        // The flag changes before the signal, so a slot that asks isAuthenticated() gets the new
        // answer.
        signedIn = false;
        emit isAuthenticatedChanged();
    }
    bool signedIn = true;
    int accountSheets = 0;
};

// Wires a real bar to the spy recorder, with one set of overlays shared by both. Each test gets a
// fresh set. The tests drive either side, by clicks and bar methods or by the recorder's setters,
// and check the other.
class RecordingBarViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services are settled before the recorder is built from them: changes to these two
        // fields belong above its construction.
        fixture.services.setUpAtConstruction = false;
        // The presenter wraps the same overlays that the bar's context gets below, so a panel is
        // found in one place whichever side asked for it.
        fixture.services.overlays = &presenter;
        recorder = std::make_unique<SpyRecorder>(fixture.services);
        // Fills the device lists by hand; the camera test takes the front of availableCameras(),
        // which must not be empty.
        recorder->refreshCameras();
        recorder->refreshMicrophones();
        RecordingBarView::Context context;
        context.recorder = recorder.get();
        context.overlays = &overlays;
        context.content = &fixture.content;
        context.account = &account;
        context.lid = fixture.lid.get();
        // Both callbacks capture the fixture, which outlives the bar that calls them.
        context.shell.openPreviousSession = [this] { ++previousSessions; };
        context.shell.showKeyboardShortcuts = [this] { ++shortcutSheets; };
        bar = std::make_unique<RecordingBarView>(context);
        bar->show();
        // The bar checks the permissions when it is shown; a test changes
        // them only once that check is over.
        ASSERT_TRUE(processEventsUntil([this] { return !recorder->availableDisplays().empty(); }));
    }
    // Giving the permission needs no event loop: the fake changes first, then the recorder reads
    // it again, and the bar has followed when this returns.
    void grantScreen()
    {
        fixture.permissions.screen = true;
        recorder->refreshPermissionFlags();
    }

    // Declaration order matters from here on: the fixture takes its path from home, the overlays
    // take the clock and the presenter takes the overlays. Destruction runs in reverse, so the bar
    // goes before the recorder and account it points to.
    TestHome home;
    RecorderFixture fixture { home.path() };
    ManualClock overlayClock;
    // The one manual clock serves as both clocks. No test here advances it, so whatever they
    // expect of a panel must hold at once.
    RecordingOverlays overlays { overlayClock, overlayClock, RecordingOverlays::Fades::off };
    RecordingOverlaysPresenter presenter { overlays };
    SignedIn account;
    std::unique_ptr<SpyRecorder> recorder;
    std::unique_ptr<RecordingBarView> bar;
    int previousSessions = 0;
    int shortcutSheets = 0;
};

} // namespace

TEST_F(RecordingBarViewTest, StartRecordingNeedsScreenPermissionAndStartsOnce)
{
    // A granted permission is only taken back by a full check.
    fixture.permissions.screen = false;
    bool checked = false;
    // The lambda captures nothing on purpose. It is a temporary that dies at the end of this
    // statement, while the coroutine may still be suspended; parameters are kept in the
    // coroutine's frame, captures would die with the lambda. The flag is passed by reference, so
    // it has to outlive the coroutine.
    [](ScreenRecorder* r, bool& done) -> QCoro::Task<> {
        co_await r->checkPermissions();
        done = true;
    }(recorder.get(), checked);
    ASSERT_TRUE(processEventsUntil([&] { return checked; }));
    ASSERT_FALSE(recorder->hasPermission());
    EXPECT_FALSE(bar->recordButton()->isEnabled());
    // Qt gives a disabled widget no mouse input, so the click must leave the count at zero.
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(bar->sourceButton()->needsPermission());

    grantScreen();
    EXPECT_TRUE(bar->recordButton()->isEnabled());
    EXPECT_FALSE(bar->sourceButton()->needsPermission());
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    EXPECT_EQ(recorder->starts, 1);
}

// White on red that reads, and the tiles' captions, on and off: measured from
// the bar's pixels in light, in dark and in light again after a switch at run
// time.
TEST_F(RecordingBarViewTest, ItsWordsReadInBothAppearances)
{
    // The record button is enabled only with the permission, so its words are measured in their
    // enabled colours.
    grantScreen();
    // The palette belongs to the application and outlives this test, so it is kept here and put
    // back at the end.
    const QPalette before = QGuiApplication::palette();
    const std::vector<InputButton*> tiles
        = { bar->cameraButton(), bar->microphoneButton(), bar->systemAudioButton(), bar->keystrokesButton() };
    const auto switchAll = [&](bool on) {
        recorder->setRecordCamera(on);
        recorder->setRecordMicrophone(on);
        recorder->setRecordSystemAudio(on);
        recorder->setRecordKeystrokes(on);
    };
    // Two switch states times three appearances make six pictures, with four captions read in
    // each. Light comes twice to catch colours left over from dark.
    for (const bool on : { false, true }) {
        switchAll(on);
        for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
            Theme::apply(appearance);
            // Until the tiles' bounces are over: two pictures alike.
            QImage shown;
            // std::exchange stores the new picture and returns the one before. The first pass
            // compares against a null image and so fails, which means at least two grabs; the wait
            // ends when two in a row are equal. The settled picture stays in shown for the caption
            // readings below.
            ASSERT_TRUE(processEventsUntil([&] {
                const QImage now = bar->grab().toImage();
                return std::exchange(shown, now) == now;
            }));
            const char* name = appearance == Appearance::dark ? "dark" : "light";
            const std::vector<TextContrast::Reading> faint = TextContrast::unreadable(bar.get());
            EXPECT_TRUE(faint.empty()) << name << ":\n" << TextContrast::describe(faint);
            // A caption lies under its tile's symbol, in the tile's lower half.
            for (InputButton* tile : tiles) {
                // Stops here if a tile has no label, because the label is dereferenced in the
                // message below.
                ASSERT_TRUE(tile->label()) << tile->icon().toStdString();
                // The tile's lower half in the bar's coordinates. A tile 60 high gives a top of 31
                // and a height of 29, so rows 31 to 59, ending on the tile's last row.
                const QRect lower(tile->mapTo(bar.get(), QPoint(0, tile->height() / 2 + 1)),
                    QSize(tile->width(), tile->height() / 2 - 1));
                // The grabbed picture is in device pixels, the rectangle in widget units. At a
                // ratio of 2, a corner at (10, 31) is read at (20, 62) and a size of 50 by 29
                // becomes 100 by 58.
                const double scale = bar->devicePixelRatioF();
                const TextContrast::Reading caption
                    = TextContrast::read(shown, QRect(lower.topLeft() * scale, lower.size() * scale));
                EXPECT_GE(caption.contrast, TextContrast::kReadable)
                    << name << (on ? ", on: \u201C" : ", off: \u201C") << tile->label()->toStdString() << "\u201D "
                    << caption.ink.name().toStdString() << " on " << caption.ground.name().toStdString();
            }
        }
    }
    QGuiApplication::setPalette(before);
}

TEST_F(RecordingBarViewTest, TilesFollowTheRecorder)
{
    EXPECT_EQ(bar->sourceButton()->label(), QStringLiteral("Full Screen"));
    EXPECT_EQ(bar->sourceButton()->icon(), QStringLiteral("display"));
    // Switched off first, so the click has a known start and must end in on, whatever the default
    // is.
    recorder->setRecordSystemAudio(false);
    QTest::mouseClick(bar->systemAudioButton(), Qt::LeftButton);
    EXPECT_TRUE(recorder->recordSystemAudio());
    EXPECT_EQ(bar->systemAudioButton()->icon(), QStringLiteral("speaker.wave.2"));
    recorder->setRecordKeystrokes(false);
    QTest::mouseClick(bar->keystrokesButton(), Qt::LeftButton);
    EXPECT_TRUE(recorder->recordKeystrokes());
    // The other direction: no click, only the recorder's setter, and the tile must change its
    // symbol and show the general caption.
    recorder->setRecordMicrophone(false);
    EXPECT_EQ(bar->microphoneButton()->icon(), QStringLiteral("mic.slash"));
    EXPECT_EQ(bar->microphoneButton()->label(), QStringLiteral("Microphone"));
}

TEST_F(RecordingBarViewTest, EachPopoverOpensUnderItsButtonAndCloses)
{
    struct Case {
        const char* name;
        QWidget* button;
        int width;
        // A function, not a bool, because the flag is read twice: after the click and again after
        // the popover has closed.
        std::function<bool()> flag;
    };
    const Case cases[] = {
        { "source", bar->sourceButton(), 240, [this] { return bar->showSourcePopover(); } },
        { "camera", bar->cameraButton(), 220, [this] { return bar->showCameraPopover(); } },
        { "microphone", bar->microphoneButton(), 220, [this] { return bar->showMicPopover(); } },
        { "settings", bar->settingsButton(), 220, [this] { return bar->showGearPopover(); } },
    };
    for (const Case& c : cases) {
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(c.button->width() / 2, c.button->height() / 2));
        ASSERT_TRUE(c.flag()) << c.name;
        // Fetched anew for each button, since the bar drops its popover on every close.
        BarPopover* popover = bar->popover();
        ASSERT_TRUE(popover) << c.name;
        EXPECT_TRUE(popover->isVisible()) << c.name;
        const QRect panel = popover->panelGeometry();
        EXPECT_EQ(panel.width(), c.width) << c.name;
        // The middle of the button's lower edge in global coordinates, the space in which the
        // panel and the arrow's tip are compared.
        const QPoint buttonBottom = c.button->mapToGlobal(QPoint(c.button->width() / 2, c.button->height()));
        EXPECT_EQ(popover->arrowTip(), QPoint(buttonBottom.x(), panel.top() - BarPopover::kArrowHeight)) << c.name;
        // The panel may not cover the button, but it need not be centred under it: it is enough
        // that the button's middle lies between the panel's left and right edges.
        EXPECT_GE(panel.top(), buttonBottom.y()) << c.name;
        EXPECT_LE(panel.left(), buttonBottom.x()) << c.name;
        EXPECT_GE(panel.right(), buttonBottom.x()) << c.name;
        popover->hide(); // a click outside
        EXPECT_FALSE(c.flag()) << c.name;
        EXPECT_EQ(bar->popover(), nullptr) << c.name;
    }
}

TEST_F(RecordingBarViewTest, CameraMenuActionsDriveThePreview)
{
    const CameraDevice external = recorder->availableCameras().front();
    // Off first, so that choosing a camera has to switch recording on as well as select the
    // device.
    recorder->setRecordCamera(false);
    bar->selectCamera(external);
    EXPECT_TRUE(recorder->recordCamera());
    EXPECT_EQ(recorder->selectedCamera(), external);
    // The controller may restart its meter on its own; the preview restarts.
    std::vector<QString> preview;
    // The log was not cleared before, so the expected pair also shows that neither SetUp() nor
    // switching the camera off touched the preview.
    for (const QString& call : recorder->calls)
        if (call.contains(QLatin1String("CameraPreview")))
            preview.push_back(call);
    EXPECT_EQ(
        preview, (std::vector<QString> { QStringLiteral("stopCameraPreview"), QStringLiteral("startCameraPreview") }));
    recorder->calls.clear();
    bar->setCameraEnabled(false);
    // Compared unfiltered: switching the camera off stops the preview and leaves the level meter
    // alone.
    EXPECT_EQ(recorder->calls, (std::vector<QString> { QStringLiteral("stopCameraPreview") }));
    EXPECT_EQ(bar->cameraButton()->label(), QStringLiteral("Camera"));
    recorder->calls.clear();
    bar->setMicrophoneEnabled(false);
    // The meter is stopped and then started again even though the microphone is now off.
    EXPECT_EQ(recorder->calls,
        (std::vector<QString> { QStringLiteral("stopMicLevelMeter"), QStringLiteral("startMicLevelMeter") }));
    EXPECT_FALSE(recorder->recordMicrophone());
}

TEST_F(RecordingBarViewTest, CaptureTargetsSetModeLabelAndBorder)
{
    grantScreen();
    DisplayInfo display = fixture.content.content.displays.front();
    // The fractions show that the label cuts and does not round: 800.9 would round to 801, but the
    // label says 800.
    bar->areaSelectionFinished(display, QRectF(10, 20, 800.9, 450.2));
    ASSERT_TRUE(recorder->captureMode());
    EXPECT_EQ(recorder->captureMode()->kind(), CaptureMode::Kind::area);
    EXPECT_EQ(bar->captureSourceLabel(), QStringLiteral("Area (800\u00D7450)"));
    EXPECT_EQ(bar->sourceButton()->icon(), QStringLiteral("rectangle.dashed.badge.record"));
    EXPECT_NE(overlays.areaBorderPanel(), nullptr);

    // Cancelling the window list in area mode keeps the area label.
    bar->windowPickerDismissed();
    EXPECT_EQ(bar->captureSourceLabel(), QStringLiteral("Area (800\u00D7450)"));

    WindowInfo window;
    window.id = 42;
    window.applicationName = QStringLiteral("Editor");
    window.title = QStringLiteral("Report");
    // Picking a window replaces the area in one step: the mode, the label made of application name
    // and title, and the border, which is gone without any clock step.
    bar->applyPickedWindow(window);
    EXPECT_EQ(recorder->captureMode()->kind(), CaptureMode::Kind::window);
    EXPECT_EQ(bar->captureSourceLabel(), QStringLiteral("Editor - Report"));
    EXPECT_EQ(overlays.areaBorderPanel(), nullptr);

    // An ended picker without a window changes nothing.
    bar->windowClickPickerFinished(std::nullopt);
    EXPECT_EQ(bar->captureSourceLabel(), QStringLiteral("Editor - Report"));
    bar->switchToFullScreen();
    // Full screen is the absence of a capture mode, not a mode of its own here.
    EXPECT_FALSE(recorder->captureMode());
    EXPECT_EQ(bar->captureSourceLabel(), QStringLiteral("Full Screen"));
}

TEST_F(RecordingBarViewTest, SettingsMenuRows)
{
    bar->setShowGearPopover(true);
    ASSERT_TRUE(bar->popover());
    // The rows are compared as a whole with the model's, so a changed row, text or order shows up
    // here.
    EXPECT_EQ(bar->popover()->menu(), RecordingBarModel::settingsMenu(true, false));
    bar->requestSignOut();
    EXPECT_FALSE(bar->showGearPopover());
    EXPECT_FALSE(account.isAuthenticated());
    // Signing out has closed the popover, so it is opened again to get rows built for the
    // signed-out account.
    bar->setShowGearPopover(true);
    EXPECT_EQ(bar->popover()->menu().front().text, QStringLiteral("Sign In..."));
    bar->openAccount();
    EXPECT_EQ(account.accountSheets, 1);
    bar->showKeyboardShortcuts();
    EXPECT_EQ(shortcutSheets, 1);
    // The folder button ends in the shell callback set in SetUp().
    QTest::mouseClick(bar->folderButton(), Qt::LeftButton);
    EXPECT_EQ(previousSessions, 1);
}
