// Renders the application's windows as it runs them, with the real recorder
// on the X display, to PNG files for review: the bar (light and dark), each
// popover under its button, the window list, the keyboard-shortcuts sheet and
// the menus, the "About Norvella" alert, the area and window pickers,
// onboarding, and an area recording with the camera bubble. Each shot is saved
// twice where it matters: "<name>.png" composited over a desktop-like backdrop
// (what a compositing desktop shows) and "<name>-screen.png", the screen as
// the X server has it.
// Not a test: run it by hand under Xvfb with a private HOME:
//   HOME=$(mktemp -d) xvfb-run -s "-screen 0 1920x1080x24" build/tests/App/app_screenshots /tmp/shots
// With --system-camera after the folder, the machine's own cameras are used
// (to see the views on a machine without a camera).
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "App/NorvellaApp.h"
#include "App/RecorderSceneContent.h"
#include "App/ScreenRecorderControl.h"
#include "App/SheetDialog.h"
#include "App/WidgetDialogPresenter.h"
#include "Auth/AuthManager.h"
#include "ManualAppEnvironment.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FakeSecretStore.h"
#include "Platform/System/SettingsStore.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/OnboardingView.h"
#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingView.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Support/ScreenshotBackdrop.h"

namespace {

QDir g_out;

void settle(int ms = 400)
{
    QTest::qWait(ms);
}

// The widgets at their global places, composited over a backdrop: the
// rectangle that holds them all plus a margin.
void saveComposited(const QList<QWidget*>& widgets, const QString& name, bool dark, int margin = 30)
{
    QRect bounds;
    for (QWidget* w : widgets)
        bounds |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    bounds.adjust(-margin, -margin, margin, margin);
    QImage out = screenshotBackdrop(bounds.size(), dark);
    QPainter p(&out);
    for (QWidget* w : widgets)
        p.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - bounds.topLeft(), w->grab());
    p.end();
    out.save(g_out.filePath(name + QStringLiteral(".png")));
}

// The X server's picture of a region (the whole screen when empty).
void saveScreen(const QString& name, QRect region = {})
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap shot = screen->grabWindow(0);
    if (!region.isEmpty())
        shot = shot.copy(region.adjusted(-40, -40, 40, 40).intersected(shot.rect()));
    shot.save(g_out.filePath(name + QStringLiteral("-screen.png")));
}

QRect unionOf(const QList<QWidget*>& widgets)
{
    QRect bounds;
    for (QWidget* w : widgets)
        bounds |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return bounds;
}

// Another application's window for the window list (a child process).
int showDummyWindow(const QString& title, const QString& colour)
{
    QWidget window;
    window.setWindowTitle(title);
    window.resize(640, 420);
    window.setStyleSheet(QStringLiteral("background:%1").arg(colour));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(title, &window);
    QFont font = label->font();
    font.setPixelSize(28);
    label->setFont(font);
    layout->addWidget(label, 0, Qt::AlignCenter);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    if (argc >= 4 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--window"))
        return showDummyWindow(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshots <output folder> [--system-camera]\n");
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1]));
    // The machine's own cameras (none on a machine without one) instead of the fake.
    const bool systemCamera = argc >= 3 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--system-camera");
    g_out.mkpath(QStringLiteral("."));

    // Two other applications' windows for the window list.
    QList<QProcess*> others;
    const QList<QStringList> dummies { { QStringLiteral("Notes — Ideas.txt"), QStringLiteral("#f6e7a8") },
        { QStringLiteral("Terminal"), QStringLiteral("#2b2b33") } };
    for (const QStringList& dummy : dummies) {
        auto* process = new QProcess(&qt);
        process->start(QCoreApplication::applicationFilePath(), { QStringLiteral("--window"), dummy[0], dummy[1] });
        others.append(process);
    }
    settle(1500);

    ManualAppEnvironment manual;
    SettingsStore& settings = manual.settings;
    NorvellaApp::Environment& env = manual.env;
    env.underTestHarness = true; // straight to the bar
    RecorderSceneOptions options;
    options.fakeCamera = !systemCamera;
    RecorderSceneContent::install(env, options);
    NorvellaApp app(std::move(env));
    app.start();
    settle(1500);

    AppWindow* window = app.recorderWindow();
    auto* view = qobject_cast<RecordingView*>(window->content());
    RecordingBarView* bar = view->bar();
    ScreenRecorder& recorder = dynamic_cast<ScreenRecorderControl&>(*app.recorder()).recorder();
    window->move(600, 200);
    settle();

    for (const char* appearance : { "light", "dark" }) {
        const bool dark = QByteArray(appearance) == "dark";
        settings.setValue(QStringLiteral("appearancePreference"), QString::fromLatin1(appearance));
        settle();
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(appearance);
        saveComposited({ window }, QStringLiteral("bar") + suffix, dark);
        saveScreen(QStringLiteral("bar") + suffix, unionOf({ window }));
        const QList<std::pair<QString, std::function<void(bool)>>> popovers {
            { QStringLiteral("popover-source"), [bar](bool on) { bar->setShowSourcePopover(on); } },
            { QStringLiteral("popover-camera"), [bar](bool on) { bar->setShowCameraPopover(on); } },
            { QStringLiteral("popover-microphone"), [bar](bool on) { bar->setShowMicPopover(on); } },
            { QStringLiteral("popover-settings"), [bar](bool on) { bar->setShowGearPopover(on); } },
        };
        for (const auto& [name, show] : popovers) {
            show(true);
            settle();
            if (BarPopover* popover = bar->popover()) {
                saveComposited({ window, popover }, name + suffix, dark);
                saveScreen(name + suffix, unionOf({ window, popover }));
            }
            // The camera menu again after its switch was flipped in it.
            if (name == QStringLiteral("popover-camera") && bar->popover()) {
                if (auto* toggle = qobject_cast<ToggleSwitch*>(bar->popover()->rowWidget(0))) {
                    QTest::mouseClick(toggle, Qt::LeftButton);
                    settle();
                    if (BarPopover* popover = bar->popover()) {
                        saveComposited({ window, popover }, name + QStringLiteral("-switched") + suffix, dark);
                        saveScreen(name + QStringLiteral("-switched") + suffix, unionOf({ window, popover }));
                    }
                    if (bar->popover())
                        QTest::mouseClick(qobject_cast<ToggleSwitch*>(bar->popover()->rowWidget(0)), Qt::LeftButton);
                    settle(200);
                }
            }
            show(false);
            settle(200);
        }
        app.setShowKeyboardShortcuts(true);
        settle();
        if (SheetDialog* sheet = app.keyboardShortcutsSheet()) {
            saveComposited({ sheet }, QStringLiteral("shortcuts-sheet") + suffix, dark);
            sheet->dismiss();
        }
        settle();
        for (QAction* entry : window->menuBar()->actions()) {
            QMenu* menu = entry->menu();
            menu->popup(QPoint(0, 0));
            settle(200);
            saveComposited({ menu }, QStringLiteral("menu-") + entry->text() + suffix, dark, 0);
            menu->hide();
        }
        // An alert, activated as a click into it would: it stays up until its
        // button is chosen. "About Norvella", then a warning (a folder without
        // a session chosen to open).
        const auto saveNextAlert = [suffix, dark](const QString& name) {
            QTimer::singleShot(300, [name, suffix, dark] {
                QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                box->activateWindow();
                settle(600);
                if (!box || !box->isVisible()) {
                    std::fprintf(stderr, "app_screenshots: the alert closed as it was activated\n");
                    return;
                }
                saveComposited({ box }, name + suffix, dark);
                box->defaultButton()->click();
            });
        };
        saveNextAlert(QStringLiteral("alert-about"));
        app.showAbout();
        settle();
        saveNextAlert(QStringLiteral("alert-warning"));
        app.openSessionFolder(QDir::tempPath());
        settle();
        bar->showWindowList();
        settle(1500);
        if (QDialog* sheet = bar->windowListSheet()) {
            saveComposited({ sheet }, QStringLiteral("window-list") + suffix, dark);
            saveScreen(QStringLiteral("window-list") + suffix);
            sheet->reject();
        }
        settle();
    }

    // An area dragged from (300, 250) to (1100, 700) with the area picker;
    // `whileDragging` runs before the button is let go.
    const auto dragArea = [bar](const std::function<void()>& whileDragging) {
        bar->startAreaSelection();
        settle(600);
        if (QWidget* top = QApplication::widgetAt(QPoint(300, 300))) {
            QWindow* target = top->window()->windowHandle();
            const auto at = [top](QPoint p) { return top->window()->mapFromGlobal(p); };
            QTest::mousePress(target, Qt::LeftButton, {}, at(QPoint(300, 250)));
            QTest::mouseMove(target, at(QPoint(700, 450)));
            QTest::mouseMove(target, at(QPoint(1100, 700)));
            settle(300);
            whileDragging();
            QTest::mouseRelease(target, Qt::LeftButton, {}, at(QPoint(1100, 700)));
            settle(600);
        }
    };

    // The pickers, in both appearances and back to light after a run-time
    // switch: the area picker with a rectangle being dragged, the window
    // picker with a window under the pointer.
    for (const char* appearance : { "light", "dark", "light-again" }) {
        const QString name = QString::fromLatin1(appearance);
        settings.setValue(QStringLiteral("appearancePreference"),
            name.startsWith(QStringLiteral("light")) ? QStringLiteral("light") : name);
        settle();
        dragArea([name] { saveScreen(QStringLiteral("area-picker-dragging-") + name); });
        if (bar->areaSelectionPicker())
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
        settle();
        saveScreen(QStringLiteral("after-area-") + name);

        bar->startWindowClickPicker();
        settle(600);
        saveScreen(QStringLiteral("window-picker-") + name);
        if (QWidget* top = QApplication::widgetAt(QPoint(900, 500))) {
            QWidget* target = top->window();
            for (const QPoint p : { QPoint(20, 20), QPoint(200, 150), QPoint(330, 260) })
                QTest::mouseMove(target->windowHandle(), target->mapFromGlobal(p));
            settle(300);
            saveScreen(QStringLiteral("window-picker-highlight-") + name);
        }
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
        settle();
    }
    settings.setValue(QStringLiteral("appearancePreference"), QStringLiteral("light"));
    settle();
    // The area chosen last is recorded below.
    dragArea([] {});
    saveComposited({ window }, QStringLiteral("bar-after-area"), false);
    saveScreen(QStringLiteral("after-area"));

    // Onboarding, in a window of its own.
    {
        QWidget holder;
        holder.setWindowTitle(QStringLiteral("Onboarding"));
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        SignedOutAccount signedOut;
        layout->addWidget(new OnboardingView(
            recorder, signedOut, [] {}, &holder));
        holder.show();
        settle(800);
        saveComposited({ &holder }, QStringLiteral("onboarding-light"), false, 0);
        settings.setValue(QStringLiteral("appearancePreference"), QStringLiteral("dark"));
        settle();
        saveComposited({ &holder }, QStringLiteral("onboarding-dark"), true, 0);
        settings.setValue(QStringLiteral("appearancePreference"), QStringLiteral("light"));
        settle();
        saveComposited({ &holder }, QStringLiteral("onboarding-light-again"), false, 0);
    }

    // A recording with the camera: the countdown, then the bubble.
    recorder.setRecordCamera(true);
    recorder.startCameraPreview();
    settle(800);
    saveScreen(QStringLiteral("camera-preview"));
    QObject::connect(&recorder, &ScreenRecorder::countdownNumberChanged, [&recorder] {
        if (recorder.countdownNumber() == 2 && dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP()).panel()) {
            QTest::qWait(300);
            saveComposited({ dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP()).panel() },
                QStringLiteral("bubble-countdown"), false);
        }
    });
    bar->startRecording();
    for (int i = 0; i < 100 && recorder.phase() != ScreenRecorder::Phase::recording; ++i)
        settle(100);
    settle(1500);
    if (QWidget* bubble = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP()).panel()) {
        saveComposited({ bubble }, QStringLiteral("bubble-recording"), false);
        saveScreen(QStringLiteral("bubble-recording"), unionOf({ bubble }));
    }
    saveScreen(QStringLiteral("recording"));
    bool stopped = false;
    [](ScreenRecorder& r, bool& done) -> QCoro::Task<> {
        co_await r.stopRecording();
        done = true;
    }(recorder, stopped);
    for (int i = 0; i < 300 && !stopped; ++i)
        settle(100);
    settle(1000);
    saveScreen(QStringLiteral("after-recording"));
    bar->switchToFullScreen();

    for (QProcess* process : others) {
        process->kill();
        process->waitForFinished(2000);
    }
    std::printf("saved to %s\n", qPrintable(g_out.absolutePath()));
    return 0;
}
