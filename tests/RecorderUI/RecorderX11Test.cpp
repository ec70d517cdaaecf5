// The recorder's own windows on the real X server (Xvfb: no compositing
// manager, no window manager), read back from the screen and driven with
// XTest: what an area recording leaves visible around the area, the camera
// menu with no camera, the area picker's still picture of the screen after
// the capture-target menu, the bar drawn whole when it shrinks, and a real
// take that records the application's own window but not its bubble.
#include <cstdlib>
#include <utility>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Capture/X11ScreenGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/RecordingBarModel.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingOverlays.h"
#include "RecorderUI/RecordingOverlaysPresenter.h"
#include "RecorderUI/RecordingView.h"
#include "Recording/Engine/EngineFakes.h"
#include "Recording/Engine/ScreenRecorderServices.h"
#include "Recording/Trackers/CaptureMode.h"
#include "ScreenPixels.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {

// A window of one colour standing for the recording controls (the stop strip).
class Swatch final : public QWidget {
public:
    Swatch(const QRect& geometry, const QColor& color)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
        , m_color(color)
    {
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

class SignedIn final : public AccountStatus {
public:
    bool isAuthenticated() const override { return true; }
    void showAccount() override { }
    void signOut() override { }
};

// What a bar needs besides its recorder, as the application hands it over.
struct BarServices {
    BarServices(RecorderFixture& fixture, ScreenRecorder& recorder)
    {
        context.recorder = &recorder;
        context.overlays = &overlays;
        context.content = &fixture.content;
        context.account = &account;
        context.lid = fixture.lid.get();
    }
    ManualClock clock;
    RecordingOverlays overlays { clock, clock, RecordingOverlays::Fades::off };
    SignedIn account;
    RecordingBarView::Context context;
};

class RecorderX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        if (WindowPlacement::hasCompositingManager())
            GTEST_SKIP() << "a compositing manager blends the panels";
        ASSERT_TRUE(driver.ok());
        desktop
            = driver.createWindow(QRect(QPoint(0, 0), driver.screenSize()), kDesk, X11TestDriver::Owner::OtherProcess);
        settle();
    }
    void TearDown() override
    {
        if (desktop)
            driver.destroyWindow(desktop);
    }
    void settle() { EXPECT_TRUE(driver.settleQt()); }
    // Clicks `tile` of `bar` and waits for its menu; null when none shows.
    BarPopover* openMenu(RecordingBarView& bar, QWidget* tile)
    {
        driver.movePointer(tile->mapToGlobal(tile->rect().center()));
        settle();
        driver.click(1);
        settle();
        if (!processEventsUntil([&] { return bar.popover() && bar.popover()->isVisible(); }))
            return nullptr;
        return QTest::qWaitForWindowExposed(bar.popover(), kHangDeadlineMs) ? bar.popover() : nullptr;
    }

    static inline const QColor kDesk { 200, 120, 40 };
    X11TestDriver driver;
    uint32_t desktop = 0;
};

} // namespace

// Nothing can dim a live screen without a compositing manager: the area is
// framed, everything around it stays as it is, and so do the controls. A
// picture of the display leaves the frame out.
TEST_F(RecorderX11Test, AreaRecordingLeavesTheScreenAndItsControlsVisible)
{
    const QColor green(40, 190, 90);
    Swatch controls(QRect(1500, 950, 240, 60), green);
    controls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls, kHangDeadlineMs));
    ManualClock clock;
    RecordingOverlays overlays(clock, clock, RecordingOverlays::Fades::off);
    DisplayInfo display;
    display.id = 1;
    display.frame = QRectF(0, 0, 1920, 1080);
    const CaptureMode mode = CaptureMode::area(display, QRectF(400, 300, 600, 400)); // root space
    overlays.updateAreaBorder(mode);
    overlays.showForRecording(mode, WindowPlacement::screenFrames().front());
    ASSERT_NE(overlays.areaDimPanel(), nullptr);
    settle();

    EXPECT_TRUE(screenShows({ 100, 100 }, kDesk)) << "outside the area";
    EXPECT_TRUE(screenShows({ 1200, 800 }, kDesk)) << "outside the area";
    EXPECT_TRUE(screenShows({ 700, 500 }, kDesk)) << "inside the area";
    EXPECT_TRUE(screenShows({ 1620, 980 }, green)) << "the recording controls";
    EXPECT_TRUE(screenShows({ 398, 500 }, PickerPanels::accentColor())) << "the frame of the area";
    EXPECT_TRUE(screenShows({ 700, 298 }, PickerPanels::accentColor())) << "the frame of the area";

    // A picture of the display has none of the panels, and the controls.
    auto content = X11CaptureContent().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    auto grabber
        = X11ScreenGrabber::create({ X11ScreenGrabber::Target::Kind::Display, content->displays.front().id, {}, 0 });
    ASSERT_TRUE(grabber.has_value());
    const QSize size = driver.screenSize();
    std::vector<uint32_t> picture(size_t(size.width()) * size.height());
    ASSERT_TRUE((*grabber)->grab(
        reinterpret_cast<uint8_t*>(picture.data()), size.width(), size.height(), size_t(size.width()) * 4));
    const auto pictured
        = [&](const QPoint& p) { return QColor::fromRgb(picture[size_t(p.y()) * size.width() + p.x()]); };
    for (const QPoint& p : { QPoint(398, 500), QPoint(700, 298), QPoint(1001, 500), QPoint(700, 701) })
        EXPECT_EQ(pictured(p), kDesk) << p.x() << "," << p.y();
    EXPECT_EQ(pictured({ 1620, 980 }), green);

    overlays.hideAreaDim();
    overlays.hideAreaBorder();
}

// With no camera the camera menu says so, and switching the camera on keeps
// the menu whole where it was.
TEST_F(RecorderX11Test, CameraMenuWithoutACameraSaysSoAndStaysWhole)
{
    TestHome home;
    RecorderFixture fixture { home.path() };
    fixture.cameras.unplug("cam-ext");
    fixture.cameras.unplug("cam-int");
    fixture.permissions.camera = { CaptureDeviceAccess::State::noneConnected, {} };
    fixture.services.setUpAtConstruction = false;
    ScreenRecorder recorder(fixture.services);
    recorder.refreshCameras();
    recorder.refreshMicrophones();
    recorder.setRecordCamera(false);
    ASSERT_TRUE(recorder.availableCameras().empty());
    BarServices services(fixture, recorder);
    const RecordingBarView::Context& context = services.context;
    RecordingBarView bar(context);
    bar.move(700, 200);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, kHangDeadlineMs));
    settle();

    BarPopover* popover = openMenu(bar, bar.cameraButton());
    ASSERT_NE(popover, nullptr);
    QStringList notices;
    for (const QLabel* label : popover->findChildren<QLabel*>())
        if (label->isVisible())
            notices.append(label->text());
    EXPECT_TRUE(notices.contains(QStringLiteral("No camera connected"))) << notices.join(", ").toStdString();
    const QRect before = popover->panelGeometry();
    const QColor panelColor
        = popover->palette().color(QPalette::Window).lightness() < 128 ? QColor(44, 44, 46) : QColor(245, 245, 245);
    const QPoint belowNotice(before.center().x(), before.bottom() - 3);
    EXPECT_TRUE(screenShows(belowNotice, panelColor));

    auto* toggle = qobject_cast<ToggleSwitch*>(popover->rowWidget(0));
    ASSERT_NE(toggle, nullptr);
    driver.movePointer(toggle->mapToGlobal(toggle->rect().center()));
    settle();
    driver.click(1);
    settle();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.recordCamera(); }));
    settle();

    ASSERT_EQ(bar.popover(), popover) << "the menu stays open";
    EXPECT_EQ(popover->panelGeometry(), before);
    EXPECT_GE(popover->geometry().height(), before.height() + BarPopover::kArrowHeight);
    EXPECT_TRUE(screenShows(belowNotice, panelColor)) << "the panel, not a bare arrow";
    popover->hide();
}

// Without a compositing manager the area picker draws a still picture of the
// screen beneath its dimming. Taken once the capture-target menu is gone, it
// shows the window of ours that lay under the menu, not the menu's pixels
// that the X server leaves on it until it draws again.
TEST_F(RecorderX11Test, TheAreaPickersPictureHoldsNoTraceOfTheMenu)
{
    TestHome home;
    RecorderFixture fixture { home.path() };
    fixture.services.setUpAtConstruction = false;
    ScreenRecorder recorder(fixture.services);
    BarServices services(fixture, recorder);
    const RecordingBarView::Context& context = services.context;
    const QColor green(40, 190, 90);
    Swatch under(QRect(300, 150, 1200, 700), green);
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under, kHangDeadlineMs));
    RecordingBarView bar(context);
    bar.move(700, 200);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, kHangDeadlineMs));
    settle();

    BarPopover* popover = openMenu(bar, bar.sourceButton());
    ASSERT_NE(popover, nullptr);
    settle();
    const QRect menu = popover->panelGeometry();
    int selectArea = -1;
    for (int i = 0; i < int(popover->menu().size()); ++i)
        if (popover->menu()[std::size_t(i)].id == RecordingBarModel::kSelectArea)
            selectArea = i;
    ASSERT_GE(selectArea, 0);
    QWidget* row = popover->rowWidget(selectArea);
    driver.movePointer(row->mapToGlobal(row->rect().center()));
    settle();
    driver.click(1);
    ASSERT_TRUE(processEventsUntil([&] { return bar.areaSelectionPicker() != nullptr; }));
    settle();

    // The menu's last row, below the bar: the green window under the dimming.
    const QColor dimmedGreen(
        int(green.red() * 0.7 + 0.5), int(green.green() * 0.7 + 0.5), int(green.blue() * 0.7 + 0.5));
    EXPECT_TRUE(screenShows(QPoint(menu.center().x(), menu.bottom() - 6), dimmedGreen));
    EXPECT_TRUE(screenShows(QPoint(menu.left() + 10, menu.bottom() - 6), dimmedGreen));
    driver.key(XK_Escape, true);
    driver.key(XK_Escape, false);
    ASSERT_TRUE(processEventsUntil([&] { return bar.areaSelectionPicker() == nullptr; }));
}

// The bar in its own window, as the application shows it, shrinks when the
// microphone's long name gives way to "Microphone": what the screen then
// shows is the bar as a full repaint draws it, without stale rows of the
// wider bar (stripes of its Start button) showing through its material.
TEST_F(RecorderX11Test, AShrunkBarIsDrawnWhole)
{
    // Away from the bar: a hovered button animates between the two pictures.
    driver.movePointer({ 5, 5 });
    TestHome home;
    RecorderFixture fixture { home.path() };
    fixture.services.setUpAtConstruction = false;
    ScreenRecorder recorder(fixture.services);
    recorder.refreshMicrophones();
    recorder.setRecordMicrophone(true);
    BarServices services(fixture, recorder);
    const RecordingBarView::Context& context = services.context;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RecordingView(context));
    window.move(600, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kHangDeadlineMs));
    ASSERT_TRUE(processEventsUntil([&] { return RecordingView::isConfigured(&window); }));
    settle();
    const int wide = window.width();

    recorder.setRecordMicrophone(false);
    ASSERT_TRUE(processEventsUntil([&] { return window.width() < wide; }));
    settle();
    // What the screen shows there once it holds still.
    const auto shown = [&] {
        const auto grab = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                .toImage();
        };
        QImage last = grab();
        QImage now;
        EXPECT_TRUE(processEventsUntil([&] {
            now = grab();
            return std::exchange(last, now) == now;
        }));
        return now;
    };
    const QImage shrunk = shown();
    window.repaint();
    settle();
    const QImage whole = shown();
    ASSERT_EQ(shrunk.size(), whole.size());
    // The row of the Start button, margins and all, where the stale rows
    // showed; the tiles above it may still be fading to their new look.
    QAbstractButton* start = nullptr;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Start Recording"))
            start = button;
    ASSERT_NE(start, nullptr);
    const int top = start->mapTo(&window, QPoint(0, 0)).y() - 4;
    int differing = 0;
    for (int y = top; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            differing += shrunk.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// A take of the whole screen with one of the application's windows open (an
// editor, say) under the camera bubble's controls: the stem shows that
// window, also where the bubble stood over it, and nothing of the bubble.
TEST_F(RecorderX11Test, ATakeRecordsTheApplicationsWindowsButNotItsBubble)
{
    const QColor purple(120, 50, 170);
    const QRect editorFrame(960, 0, 960, 1080); // the right half, under the bubble's corner
    Swatch editor(editorFrame, purple);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, kHangDeadlineMs));
    ASSERT_TRUE(screenShows(editorFrame.center(), purple));

    TestHome home;
    SystemScreenRecorderServices system({});
    ScreenRecorderServices services = system.services();
    services.setUpAtConstruction = true;
    services.settingsFolder = QDir(home.path()).filePath(QStringLiteral(".norvella"));
    services.recordingsFolder = QDir(home.path()).filePath(QStringLiteral("Videos/Norvella"));
    RecordingOverlays overlays;
    RecordingOverlaysPresenter overlayPresenter(overlays);
    CameraPiPOverlay bubble;
    services.overlays = &overlayPresenter;
    services.cameraBubble = &bubble;
    ScreenRecorder recorder(services);
    recorder.setRecordScreen(true);
    recorder.setRecordMicrophone(false);
    recorder.setRecordSystemAudio(false);
    recorder.setRecordCamera(false);
    QCoro::waitFor(recorder.checkPermissions());
    ASSERT_TRUE(recorder.hasPermission()) << recorder.status().toStdString();

    QCoro::waitFor(recorder.startRecording());
    ASSERT_TRUE(recorder.isRecording()) << recorder.status().toStdString();
    // The controls-only bubble stands over the editor, and the screen shows it.
    ASSERT_NE(bubble.panel(), nullptr);
    const QRect bubbleFrame = bubble.panel()->frameGeometry();
    ASSERT_TRUE(editorFrame.contains(bubbleFrame)) << bubbleFrame.x() << "," << bubbleFrame.y();
    const QPoint bubbleCentre = bubbleFrame.center();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const QColor seen = shownAt(bubbleCentre);
            return std::abs(seen.red() - purple.red()) + std::abs(seen.blue() - purple.blue()) > 60;
        },
        3000))
        << "the bubble is not on the screen";
    QElapsedTimer recorded;
    recorded.start();
    processEventsUntil([&] { return recorded.elapsed() >= 1000; }, 2000);
    QCoro::waitFor(recorder.stopRecording());
    ASSERT_TRUE(processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::idle; }));
    ASSERT_FALSE(recorder.completedSessionFolder().isEmpty()) << recorder.status().toStdString();

    const QString stem = QDir(recorder.completedSessionFolder().toLocalFile()).filePath(QStringLiteral("screen.mov"));
    auto asset = MediaAsset::open(stem.toStdString());
    ASSERT_TRUE(asset.has_value()) << stem.toStdString();
    const QSize screen = driver.screenSize();
    auto reader = MediaReader::openVideo(
        *asset, (*asset)->firstTrack(MediaType::Video)->trackID, { screen.width(), screen.height() });
    ASSERT_TRUE(reader.has_value());
    int frames = 0;
    const auto colourAt = [](const VideoFrame& frame, const QPoint& p) {
        const uint8_t* pixel = frame.image.row(p.y()) + p.x() * 4;
        return QColor(pixel[2], pixel[1], pixel[0]);
    };
    const auto near = [](const QColor& seen, const QColor& expected) {
        return std::abs(seen.red() - expected.red()) <= 16 && std::abs(seen.green() - expected.green()) <= 16
            && std::abs(seen.blue() - expected.blue()) <= 16;
    };
    while (auto frame = (*reader)->nextVideoFrame()) {
        ++frames;
        for (const QPoint& p : { editorFrame.center(), bubbleCentre, bubbleFrame.topLeft() + QPoint(8, 8),
                 bubbleFrame.bottomRight() - QPoint(8, 8) }) {
            const QColor seen = colourAt(*frame, p);
            ASSERT_TRUE(near(seen, purple))
                << "frame " << frames << " at (" << p.x() << ", " << p.y() << ") shows " << seen.name().toStdString();
        }
        EXPECT_TRUE(near(colourAt(*frame, { 100, 100 }), kDesk)) << "frame " << frames << ": the desktop";
    }
    EXPECT_GT(frames, 10);
}
