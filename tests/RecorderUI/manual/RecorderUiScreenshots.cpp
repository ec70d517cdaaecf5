// Renders the recorder interface's views to PNG files for review: the tiles,
// each menu popover, the window list, the area picker's overlay and the
// recording panel with its microphone recorded and not, in the light and dark
// appearance. Not a test: run it by hand with an output folder.
//   QT_QPA_PLATFORM=offscreen build/tests/RecorderUI/recorderui_screenshots /tmp/shots
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/Pickers/WindowListPicker.h"
#include "RecorderUI/RecordingBarModel.h"
#include "Support/ScreenshotBackdrop.h"

namespace {

// Grabs the widget as it is now and paints it over a backdrop matching the appearance. The margin
// is added on all four sides in logical pixels: a 220 x 100 widget with the default 30 asks for a
// 280 x 160 backdrop. The path's extension decides the image format.
void save(QWidget* widget, const QString& path, bool dark, int margin = 30)
{
    // A widget that was never shown, such as the row of tiles, has not been polished yet; this
    // applies its style and font before its pixels are taken.
    widget->ensurePolished();
    const QPixmap grabbed = widget->grab();
    // The pixmap's size is in device pixels, so it is divided by the pixel ratio first. At ratio 2
    // a 440 x 200 grab counts as 220 x 100, and the margin is then added in the same unit.
    QImage out = screenshotBackdrop(grabbed.size() / grabbed.devicePixelRatio() + QSize(2 * margin, 2 * margin), dark);
    QPainter p(&out);
    p.drawPixmap(margin, margin, grabbed);
    p.end();
    out.save(path);
}

// Builds a window record with its frame at the origin. The id matters beyond identity: the capture
// callbacks below derive the thumbnail's colour from it and pick by it the window whose capture
// fails.
WindowInfo window(uint32_t id, QString title, QString app, QSizeF size)
{
    WindowInfo w;
    w.id = id;
    w.title = std::move(title);
    w.applicationName = std::move(app);
    w.frame = QRectF(QPointF(0, 0), size);
    w.processId = 1;
    return w;
}

// Draws a page-like picture at the size asked for: a strip on top, an accent block in the left
// third and grey lines beside it. At 160 x 100 the block starts at x 8 and is 53 wide and 70 high,
// and seven lines of width 80 start at x 69, from y 24 to y 84.
QImage fakeThumbnail(QSize size, QColor accent)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage made from a size and format holds uninitialised pixels, so it must be filled before
    // anything is drawn on part of it.
    image.fill(QColor(248, 248, 250));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width(), 12), QColor(225, 225, 230));
    p.fillRect(QRect(8, 22, size.width() / 3, size.height() - 30), accent.lighter(160));
    for (int y = 24; y < size.height() - 10; y += 10)
        p.fillRect(QRect(size.width() / 3 + 16, y, size.width() / 2, 4), QColor(200, 200, 205));
    return image;
}

// Draws the views once in one appearance. The theme is applied before the first widget is built,
// and the suffix keeps the light and the dark pass from overwriting each other's pictures in the
// same folder.
void render(const QString& folder, bool dark)
{
    Theme::apply(dark ? Appearance::dark : Appearance::light);
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

    // The five tiles.
    QWidget tiles;
    // Leaves the gaps between the tiles transparent in the grab, so the backdrop shows through
    // them.
    tiles.setAttribute(Qt::WA_TranslucentBackground);
    // The layout belongs to the tiles widget and hands it the buttons as children, so they are
    // deleted with it when the function ends.
    auto* row = new QHBoxLayout(&tiles);
    row->setSpacing(6);
    row->addWidget(new InputButton(QStringLiteral("display"), QStringLiteral("Full Screen"), true, false));
    row->addWidget(new InputButton(QStringLiteral("camera"), QStringLiteral("FaceTime HD Camera"), true, false));
    row->addWidget(new InputButton(QStringLiteral("mic.slash"), QStringLiteral("Microphone"), false, false));
    row->addWidget(new InputButton(QStringLiteral("speaker.wave.2"), QStringLiteral("System Audio"), true, false));
    row->addWidget(new InputButton(QStringLiteral("keyboard"), QStringLiteral("Keystrokes"), true, true));
    // The row is never shown, so no show event lays it out; without this the grab would not have
    // the size the layout asks for.
    tiles.adjustSize();
    save(&tiles, folder + QStringLiteral("/tiles") + suffix, dark);

    // The menus, each in its popover.
    using namespace RecordingBarModel;
    // One set of values feeds the capture target, camera and microphone menus: screen and
    // microphone permission are missing, camera permission is given. Shots that need another state
    // change a copy of it.
    RecorderValues values;
    values.hasPermission = false;
    values.availableDisplays = { DisplayInfo { 1, QStringLiteral("DP-1"), QRectF(0, 0, 2560, 1440), 1, true },
        DisplayInfo { 2, QStringLiteral("HDMI-1"), QRectF(2560, 0, 1920, 1080), 1, false } };
    values.selectedDisplay = values.availableDisplays[0];
    values.target = Target::area;
    values.recordCamera = true;
    values.availableCameras
        = { CameraDevice { QStringLiteral("a"), QStringLiteral("FaceTime HD Camera"), QStringLiteral("a"), true },
              CameraDevice { QStringLiteral("b"), QStringLiteral("Logitech BRIO"), QStringLiteral("b"), false } };
    values.selectedCamera = values.availableCameras[1];
    values.realtimeSegmentation = true;
    values.hasCameraPermission = true;
    values.recordMicrophone = true;
    values.availableMicrophones
        = { AudioInputDevice { 1, QStringLiteral("Built-in Microphone"), QStringLiteral("m1"), true },
              AudioInputDevice { 2, QStringLiteral("USB Microphone"), QStringLiteral("m2"), false } };
    values.selectedMicrophone = values.availableMicrophones[0];
    values.hasMicrophonePermission = false;
    values.clamshellClearedMic = false;
    // Only DP-1 has an entry, so the capture target menu is built from one display with a readable
    // name and one, HDMI-1, without.
    const QList<ScreenName> screens { { QStringLiteral("DP-1"), QStringLiteral("DELL U2720Q"),
        QRectF(0, 0, 2560, 1440) } };
    // The name becomes the file name between folder and suffix; width and padding go to the
    // popover. The menu is built while the array is filled, so later changes to the values would
    // not reach it.
    struct Shot {
        const char* name;
        Menu menu;
        int width;
        int padding;
    };
    const Shot shots[] = {
        { "menu-capture-target", captureTargetMenu(values, screens), 240, 0 },
        { "menu-camera", cameraMenu(values, false), 220, 0 },
        { "menu-microphone", microphoneMenu(values, false), 220, 0 },
        { "menu-camera-lid",
            [&] {
                // Works on a copy although the lambda captures by reference: setting the flag on
                // the shared values would carry over into the camera shots built after this one.
                RecorderValues lid = values;
                lid.clamshellClearedCamera = true;
                return cameraMenu(lid, true);
            }(),
            220, 0 },
        { "menu-camera-refused",
            [&] {
                // A camera whose device node this user may not open.
                RecorderValues refused = values;
                // The list and the selection are cleared together, otherwise the menu would get a
                // selected camera that its list does not contain.
                refused.availableCameras.clear();
                refused.selectedCamera.reset();
                refused.hasCameraPermission = false;
                refused.cameraAccessAdvice = QStringLiteral(
                    "Your user may not open /dev/video0: add your user to the group \u201Cvideo\u201D, "
                    "then log out and in again.");
                return cameraMenu(refused, false);
            }(),
            220, 0 },
        { "menu-camera-none",
            [&] {
                // Camera permission stays true from the shared values. That is what sets this
                // shot, with no camera present, apart from the refused one above, where the list
                // is empty too.
                RecorderValues none = values;
                none.availableCameras.clear();
                none.selectedCamera.reset();
                return cameraMenu(none, false);
            }(),
            220, 0 },
        { "menu-settings", settingsMenu(false, true), 220, 4 },
    };
    for (const Shot& shot : shots) {
        // Each shot gets its own host and popover. The popover is declared after the host and so
        // destroyed before it; in the other order a host that owned it as a child would try to
        // delete an object living on the stack.
        QWidget anchorHost;
        anchorHost.resize(300, 60);
        auto* anchor = new QWidget(&anchorHost);
        // Centres the anchor in the 300 wide host: 130 plus half of 40 is 150.
        anchor->setGeometry(130, 0, 40, 40);
        anchorHost.show();
        BarPopover popover(shot.width, shot.padding, &anchorHost);
        popover.setMenu(shot.menu);
        popover.showUnder(anchor);
        save(&popover, folder + u'/' + QLatin1String(shot.name) + suffix, dark, 20);
    }

    // The window list.
    WindowPickerServices services;
    // The picker reaches the system through these callbacks, so the list is the same on whatever
    // machine draws it. The third window has no title, which shows how such a row is labelled.
    services.fetchContent = [] {
        ShareableContent content;
        content.windows = { window(1, QStringLiteral("Quarterly Report.pdf"), QStringLiteral("Preview"), { 1440, 900 }),
            window(2, QStringLiteral("norvella — zsh"), QStringLiteral("Terminal"), { 900, 600 }),
            window(3, QString(), QStringLiteral("Calculator"), { 230, 400 }),
            window(4, QStringLiteral("Inbox (3)"), QStringLiteral("Mail"), { 1280, 800 }) };
        return std::expected<ShareableContent, CaptureError>(content);
    };
    services.captureImage = [](const WindowInfo& w, QSize size) -> std::expected<QImage, CaptureError> {
        // One capture fails on purpose, to show a row whose thumbnail could not be taken. The
        // other ids give different hues: 1 gives 70, 2 gives 140 and 4 gives 280.
        if (w.id == 3)
            return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, {} });
        return fakeThumbnail(size, QColor::fromHsv(int(w.id * 70) % 360, 160, 220));
    };
    services.hasScreenCapturePermission = [] { return true; };
    services.applicationIcon = [](const WindowInfo&) { return QIcon(); };
    WindowPicker picker(
        services, [](const WindowInfo&) {}, [] {});
    // Makes the picker paint its own background; otherwise the backdrop could show through between
    // its contents.
    picker.setAutoFillBackground(true);
    picker.show();
    // The list loads after the picker is shown, so the grab has to wait for the end of loading.
    // The timer ends the wait after three seconds if the signal does not come, so the tool cannot
    // hang here.
    QEventLoop loop;
    QObject::connect(picker.viewModel(), &WindowPickerViewModel::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    // Delivers what loading left in the event queue, such as pending layout and paint requests,
    // before the picture is taken.
    QCoreApplication::processEvents();
    save(&picker, folder + QStringLiteral("/window-list") + suffix, dark);

    // The area picker's overlay over a part of a screen, with a selection.
    QWidget screen;
    screen.resize(640, 400);
    screen.setAttribute(Qt::WA_TranslucentBackground);
    auto* overlay = new AreaOverlayView(&screen);
    overlay->setGeometry(screen.rect());
    // The screen frame has the widget's own origin and size, so no offset or scale lies between
    // the selection's screen coordinates and the widget's.
    overlay->setScreenFrame(QRectF(0, 0, 640, 400));
    overlay->setSelectionRect(QRectF(140, 90, 340, 210));
    auto* hint = new PickerHintPanel(QStringLiteral("Drag to select recording area  \u00B7  Esc to cancel"), 300);
    screen.show();
    // Composed by hand instead of through save(), because two grabs are layered here and the
    // picture has no margin.
    QImage out = screenshotBackdrop(QSize(640, 400), dark);
    QPainter p(&out);
    p.drawPixmap(0, 0, screen.grab());
    // The hint is 300 wide, so its left edge belongs at 320 - 150 = 170, with its top at 30. The
    // grab includes the shadow around the panel, hence the step back by the shadow margin in both
    // directions.
    p.drawPixmap(320 - 150 - PickerHintPanel::kShadowMargin, 30 - PickerHintPanel::kShadowMargin, hint->grab());
    p.end();
    out.save(folder + QStringLiteral("/area-picker") + suffix);
    // The hint was made without a parent, so nothing else deletes it.
    delete hint;

    // The recording panel with its microphone level, and once the microphone
    // is no longer recorded: the controls only, and the camera bubble.
    for (const bool camera : { false, true }) {
        // A new panel for each pass: the first one ends with its microphone marked as not
        // recorded, and that state must not reach the second.
        CameraPiPOverlay panel;
        const QRectF screenFrame(0, 0, 640, 400);
        if (camera)
            panel.showForRecording(nullptr, QPointF(0.5, 0.5), screenFrame);
        else
            panel.showControlsOnly(true, screenFrame);
        panel.showElapsedTime(QStringLiteral("00:00:07"));
        for (int i = 0; i < 10; ++i)
            panel.showMicLevel(0.18f);
        // Two passes with two pictures each give four files per appearance, for example
        // "controls-only-mic-recorded-light.png".
        const QString name = folder + (camera ? QStringLiteral("/camera-bubble") : QStringLiteral("/controls-only"));
        save(panel.panel(), name + QStringLiteral("-mic-recorded") + suffix, dark, 20);
        panel.showMicrophoneNotRecorded(true);
        panel.showMicLevel(0.3f); // measured before it went, come late: not shown
        save(panel.panel(), name + QStringLiteral("-mic-not-recorded") + suffix, dark, 20);
        panel.close();
    }
}

// The window list, with windows and with none, left open across a switch of
// appearance: "window-list[-empty]-<built>-then-<shown>.png".
void renderWindowListAcrossASwitch(const QString& folder)
{
    // Four combinations with two pictures each. An empty list built light gives
    // "window-list-empty-light.png", then "window-list-empty-light-then-dark.png".
    for (const bool empty : { false, true }) {
        for (const bool startsDark : { false, true }) {
            Theme::apply(startsDark ? Appearance::dark : Appearance::light);
            WindowPickerServices services;
            services.fetchContent = [empty] {
                ShareableContent content;
                // An empty list is still returned as a success, so the picker shows its state for
                // no windows and not the one for a failed fetch.
                if (!empty)
                    content.windows
                        = { window(1, QStringLiteral("Quarterly Report.pdf"), QStringLiteral("Preview"), { 1440, 900 }),
                              window(2, QString(), QStringLiteral("Calculator"), { 230, 400 }) };
                return std::expected<ShareableContent, CaptureError>(content);
            };
            services.captureImage = [](const WindowInfo& w, QSize size) -> std::expected<QImage, CaptureError> {
                if (w.id == 2)
                    return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, {} });
                return fakeThumbnail(size, QColor::fromHsv(int(w.id * 70) % 360, 160, 220));
            };
            services.hasScreenCapturePermission = [] { return true; };
            services.applicationIcon = [](const WindowInfo&) { return QIcon(); };
            WindowPicker picker(
                services, [](const WindowInfo&) {}, [] {});
            picker.setAutoFillBackground(true);
            picker.show();
            QEventLoop loop;
            QObject::connect(picker.viewModel(), &WindowPickerViewModel::loadFinished, &loop, &QEventLoop::quit);
            loop.exec();
            QCoreApplication::processEvents();
            const QString name
                = folder + (empty ? QStringLiteral("/window-list-empty-") : QStringLiteral("/window-list-"));
            const QString built = startsDark ? QStringLiteral("dark") : QStringLiteral("light");
            const QString shown = startsDark ? QStringLiteral("light") : QStringLiteral("dark");
            // The backdrop follows the appearance in force at each grab: startsDark here, its
            // opposite after the switch.
            save(&picker, name + built + QStringLiteral(".png"), startsDark);
            // Switches while the same picker stays open, so colours fixed when it was built would
            // show up in the second picture. Events are processed before that grab so that posted
            // change and repaint requests take effect.
            Theme::apply(startsDark ? Appearance::light : Appearance::dark);
            QCoreApplication::processEvents();
            save(&picker, name + built + QStringLiteral("-then-") + shown + QStringLiteral(".png"), !startsDark);
        }
    }
}

} // namespace

// Fonts are registered after the application object exists, as Qt's font database needs it, and
// before the first view measures its text. Without an argument the pictures go to a folder under
// the working directory; mkpath also creates missing parents and accepts a folder that exists.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Fonts::registerBundledFonts();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("recorderui-screenshots");
    QDir().mkpath(folder);
    render(folder, false);
    render(folder, true);
    renderWindowListAcrossASwitch(folder);
    return 0;
}
