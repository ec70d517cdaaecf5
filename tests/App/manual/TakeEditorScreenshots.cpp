// The application around a take as a returning person meets it, with the
// real recorder, editor and alerts on the X display (no window manager): the
// recording panel of a take whose microphone could not start (marked "not
// recorded"), the alert about it over the take's editor, and the editor with
// its floating transport bar paused and playing. In light and dark, and each
// again after the appearance switched while it was open, as the X server
// shows the screen: "<appearance>-<view>[-switched].png".
// Not a test: run it by hand with the test sound server, without its sine
// source (so that no other input takes the microphone's place), and a private
// HOME:
//   HOME=$(mktemp -d) bash scripts/with-test-services.sh bash -c 'pactl unload-module module-sine-source;
//       scripts/with-own-display.sh build/tests/App/app_take_screenshots /tmp/shots'
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "App/AppWindow.h"
#include "App/EditorSceneContent.h"
#include "App/NorvellaApp.h"
#include "App/RecorderSceneContent.h"
#include "App/ScreenRecorderControl.h"
#include "App/WidgetDialogPresenter.h"
#include "Assets/UserAssets.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Editor/TimelineView.h"
#include "ManualAppEnvironment.h"
#include "Platform/System/Clock.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/MicLevelBarView.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Support/PactlModules.h"
#include "Support/TestHome.h"
#include "Support/Wait.h"
#include "Timeline/TimelinePlayer.h"

namespace {

QDir g_out;

// Every wait here is for the app on its display, which only a hang keeps
// longer. One that runs out says what it waited for: a run's failures are
// read from its output, long after the screen it showed is gone.
bool waitFor(const char* what, const std::function<bool()>& done)
{
    if (processEventsUntil(done, kHangDeadlineMs))
        return true;
    std::fprintf(stderr, "waited %d s in vain: %s\n", kHangDeadlineMs / 1000, what);
    return false;
}

QImage screenOf(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// `area` of the screen as the X server shows it.
void save(const QRect& area, const QString& name)
{
    const QString path = g_out.filePath(name + QStringLiteral(".png"));
    screenOf(area).save(path);
    std::printf("%s\n", qPrintable(path));
}

QRect frameOf(const QWidget* widget, int margin = 0)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).adjusted(-margin, -margin, margin, margin);
}

bool isDark()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Switches the person's appearance and waits until `area` shows it: the
// palette switched and the screen there changed.
bool switchAppearance(SettingsStore& settings, bool dark, const QRect& area)
{
    const QImage before = screenOf(area);
    settings.setValue(QStringLiteral("appearancePreference"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
    return waitFor(dark ? "the palette to turn dark" : "the palette to turn light", [&] { return isDark() == dark; })
        && waitFor(dark ? "the screen to show the dark appearance" : "the screen to show the light appearance",
            [&] { return screenOf(area) != before; });
}

// The real alerts; each, once up over an editor that has settled, is saved,
// saved again after the appearance switched while it is open, and answered.
class ShotAlerts final : public DialogPresenter {
public:
    std::function<void(QMessageBox&)> onShown;
    int shown = 0;

    int runAlert(const AlertRequest& request, QWidget* parent) override
    {
        std::printf("alert over %s: \"%s\" %s\n", parent ? parent->metaObject()->className() : "nothing",
            qPrintable(request.message), qPrintable(request.informativeText));
        QTimer::singleShot(0, [this] {
            QPointer<QMessageBox> box;
            if (!waitFor("the alert to show", [&] {
                    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    return box && box->isVisible();
                }))
                return;
            ++shown;
            if (onShown)
                onShown(*box);
            if (box)
                box->accept();
        });
        return m_real.runAlert(request, parent);
    }
    std::optional<QString> chooseFolder(const QString&, const QString&, QWidget*) override { return std::nullopt; }

private:
    WidgetDialogPresenter m_real;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1]));
    g_out.mkpath(QStringLiteral("."));

    const PreparedCanvasRenderer::MakingsEndedAtExit rendererMakingsEnded; // goes after the app
    ManualAppEnvironment manual;
    NorvellaApp::Environment& env = manual.env;
    auto alerts = std::make_shared<ShotAlerts>();
    env.dialogs = alerts;
    env.clock = &Clock::system();
    env.underTestHarness = true; // straight to the bar
    env.assets = std::make_shared<UserAssets>(
        AssetCatalogServices { &manual.settings, manual.scratch.filePath(QStringLiteral("assets")), {}, nullptr });
    RecorderSceneOptions options;
    options.fakeCamera = true;
    RecorderSceneContent::install(env, options);
    EditorSceneContent::install(env, EditorSceneContent::standardSlots(env));
    NorvellaApp app(std::move(env));
    app.start();
    ScreenRecorder& recorder = dynamic_cast<ScreenRecorderControl&>(*app.recorder()).recorder();
    if (!waitFor(
            "the recorder's window to show", [&] { return app.recorderWindow() && app.recorderWindow()->isVisible(); }))
        return 1;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto editor = [&]() -> AppWindow* {
        const QList<AppWindow*> editors = app.editorWindows();
        return editors.isEmpty() ? nullptr : editors.front();
    };
    const auto view = [&]() -> TimelineView* { return editor() ? editor()->findChild<TimelineView*>() : nullptr; };

    int failures = 0;
    for (const bool dark : { false, true }) {
        const QString prefix = QString::fromLatin1(dark ? "dark-" : "light-");
        manual.settings.setValue(
            QStringLiteral("appearancePreference"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        if (!waitFor("the appearance to switch", [&] { return isDark() == dark; }))
            return 1;
        // A microphone chosen and then unplugged before the take: it cannot
        // start, the panel marks it from the first moment and the stop says so.
        {
            PactlModules headset;
            if (!headset.load({ "module-sine-source", "source_name=shotmic", "frequency=900",
                    "source_properties=device.description=\"Desk\\ Mic\"" })) {
                std::fprintf(stderr, "no sound server (run under scripts/with-test-services.sh)\n");
                return 1;
            }
            recorder.refreshMicrophones();
            for (const AudioInputDevice& device : recorder.availableMicrophones())
                if (device.uid == "shotmic")
                    recorder.setSelectedMicrophone(device);
            recorder.setRecordMicrophone(true);
            recorder.setRecordCamera(false);
        }
        recorder.startRecording();
        if (!waitFor("the take to start", [&] { return recorder.phase() == ScreenRecorder::Phase::recording; })) {
            std::fprintf(stderr, "the recorder says: %s\n", qPrintable(recorder.status()));
            return 1;
        }
        auto& overlay = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP());
        QWidget* panel = overlay.panel();
        failures += !waitFor("the panel to mark the microphone not recorded",
            [&] { return overlay.micLevelView() && overlay.micLevelView()->isNotRecorded(); });
        failures += !waitFor("the take's clock to reach 2 s",
            [&] { return recorder.elapsedTimeString() >= QStringLiteral("00:00:02"); });
        if (panel) {
            save(frameOf(panel, 12), prefix + QStringLiteral("panel"));
            failures += !switchAppearance(manual.settings, !dark, frameOf(panel, 12));
            save(frameOf(panel, 12), prefix + QStringLiteral("panel-switched"));
            failures += !switchAppearance(manual.settings, dark, frameOf(panel, 12));
        }
        failures += !waitFor("the take's clock to reach 4 s",
            [&] { return recorder.elapsedTimeString() >= QStringLiteral("00:00:04"); });

        const int alertsBefore = alerts->shown;
        QRect alertArea;
        QImage alertShown;
        alerts->onShown = [&](QMessageBox& box) {
            // Once the editor has its first frame and the recorder's hiding
            // brought it forward.
            failures += !waitFor("the editor's first frame behind the alert, the recorder hidden", [&] {
                return view() && view()->player().isLoaded() && !app.recorderWindow()->isVisible() && box.isVisible();
            });
            save(screen, prefix + QStringLiteral("alert"));
            failures += !switchAppearance(manual.settings, !dark, frameOf(&box));
            save(screen, prefix + QStringLiteral("alert-switched"));
            failures += !switchAppearance(manual.settings, dark, frameOf(&box));
            alertArea = frameOf(&box);
            alertShown = screenOf(alertArea);
        };
        recorder.stopRecording();
        failures += !waitFor("the alert after the stop to be shown and answered",
            [&] { return alerts->shown > alertsBefore && !QApplication::activeModalWidget(); });
        std::printf("%s\n", qPrintable(recorder.status()));
        // The editor has painted where the alert was.
        failures += !waitFor("the editor to paint where the alert was",
            [&] { return alertArea.isEmpty() || screenOf(alertArea) != alertShown; });

        TimelineView* timeline = view();
        if (!timeline) {
            std::fprintf(stderr, "no editor after the take\n");
            return 1;
        }
        TimelinePlayer& player = timeline->player();
        const QRect window = frameOf(editor());
        failures
            += !waitFor("the take to load in the editor", [&] { return player.isLoaded() && player.duration() > 0; });
        save(window, prefix + QStringLiteral("editor-paused"));
        player.play();
        failures += !waitFor(
            "the editor to play past 0.5 s", [&] { return player.isPlaying() && player.currentTime() > 0.5; });
        save(window, prefix + QStringLiteral("editor-playing"));
        failures += !switchAppearance(manual.settings, !dark, window);
        save(window, prefix + QStringLiteral("editor-playing-switched"));
        // The transport's first button, play or pause, at the bar's left end.
        const QRect button(window.left() + 20, window.bottom() - 60, 50, 50);
        const QImage pauseShown = screenOf(button);
        player.pause();
        failures += !waitFor("the pause to show on the transport's button",
            [&] { return !player.isPlaying() && screenOf(button) != pauseShown; });
        const double at = player.currentTime();
        save(window, prefix + QStringLiteral("editor-paused-switched"));
        std::printf("paused at %.2f s\n", at);
        failures += !switchAppearance(manual.settings, dark, window);
        editor()->close();
        failures += !waitFor("the editor to close", [&] { return editor() == nullptr || !editor()->isVisible(); });
        app.showRecorderWindow();
        failures += !waitFor("the recorder's window to show again",
            [&] { return app.recorderWindow() && app.recorderWindow()->isVisible(); });
    }
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
