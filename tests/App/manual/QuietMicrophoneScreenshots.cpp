// The recording panel of the application with the real recorder while its
// microphone, a pipe source of the sound server, goes quiet mid-take and
// comes back: the panel before, once the microphone has delivered nothing
// for as long as the stop would call it stopped, and once its sound has come
// again, in light and dark, as PNG files for review ("<appearance>-before",
// "-quiet", "-back"), with what the panel showed printed for each.
// Not a test: run it by hand under Xvfb, with the test sound server, and a
// private HOME:
//   HOME=$(mktemp -d) bash scripts/with-test-services.sh
//       build/tests/App/app_quiet_microphone_screenshots /tmp/shots [quiet seconds]
// (one command line).
// With a number of seconds after the folder, the microphone stays quiet that
// long before its sound comes again (a device that slept), not just until
// the panel marks it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <qcoro/qcorotask.h>

#include "App/NorvellaApp.h"
#include "App/RecorderSceneContent.h"
#include "App/ScreenRecorderControl.h"
#include "ManualAppEnvironment.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/MicLevelBarView.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Support/PipeSource.h"
#include "Support/TestHome.h"

namespace {

// The panel as the X server shows it, with a margin of the screen around it.
bool savePanel(QWidget* panel, const QDir& out, const QString& name)
{
    const QRect onScreen = QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()).adjusted(-12, -12, 12, 12);
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                             .toImage()
                             .scaled(onScreen.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation);
    return image.save(out.filePath(name + QStringLiteral(".png")));
}

// What the X server shows of the level bar: pixels of its fill (green or
// yellow) and of the red mark.
struct Shown {
    int fill = 0;
    int mark = 0;
};

Shown shownOf(QWidget* meter)
{
    const QRect onScreen(meter->mapToGlobal(QPoint(0, 0)), meter->size());
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                             .toImage();
    Shown shown;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            shown.fill += c.green() > 150 && c.blue() < 120;
            shown.mark += c.red() > 200 && c.green() < 90 && c.blue() < 80;
        }
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    const double quietSeconds = argc > 2 ? std::atof(argv[2]) : 0;
    out.mkpath(QStringLiteral("."));

    PipeSource source("quietmic");
    if (!source.ok()) {
        std::fprintf(stderr, "no sound server to load a pipe source on\n");
        return 1;
    }
    ManualAppEnvironment manual;
    NorvellaApp::Environment& env = manual.env;
    env.underTestHarness = true; // straight to the bar
    RecorderSceneOptions options;
    options.fakeCamera = true;
    RecorderSceneContent::install(env, options);
    NorvellaApp app(std::move(env));
    app.start();
    ScreenRecorder& recorder = dynamic_cast<ScreenRecorderControl&>(*app.recorder()).recorder();
    if (!processEventsUntil([&] { return app.recorderWindow() && app.recorderWindow()->isVisible(); }, 60000)) {
        std::fprintf(stderr, "the recorder's window did not show\n");
        return 1;
    }

    int failures = 0;
    for (const char* appearance : { "light", "dark" }) {
        manual.settings.setValue(QStringLiteral("appearancePreference"), QString::fromLatin1(appearance));
        const bool dark = QByteArray(appearance) == "dark";
        if (!processEventsUntil(
                [&] { return (QApplication::palette().color(QPalette::Window).lightness() < 128) == dark; }, 60000)) {
            std::fprintf(stderr, "%s: the appearance did not switch\n", appearance);
            return 1;
        }
        recorder.refreshMicrophones();
        for (const AudioInputDevice& device : recorder.availableMicrophones())
            if (device.uid == "quietmic")
                recorder.setSelectedMicrophone(device);
        recorder.setRecordMicrophone(true);
        recorder.setRecordCamera(false);
        // Sound from before the take, until the feeder is told to stop, then
        // nothing, until told again, then sound to the end.
        PipeSourceFeeder feeder(source,
            { { PipeSourceFeeder::Kind::Tone, std::nullopt }, { PipeSourceFeeder::Kind::Dropout, std::nullopt },
                { PipeSourceFeeder::Kind::Tone, std::nullopt } });
        recorder.startRecording();
        if (!processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::recording; }, 15000)) {
            std::fprintf(stderr, "%s: the take did not start: %s\n", appearance, qPrintable(recorder.status()));
            return 1;
        }
        auto& overlay = dynamic_cast<CameraPiPOverlay&>(recorder.cameraPiP());
        QWidget* panel = overlay.panel();
        MicLevelBarView* meter = overlay.micLevelView();
        if (!panel || !meter) {
            std::fprintf(stderr, "%s: no panel with a level\n", appearance);
            return 1;
        }
        const auto say = [&](const char* stage) {
            std::printf("%s %s: level %.3f, %s\n", appearance, stage, meter->level(),
                meter->isNotRecorded() ? "marked \"Microphone not recorded\"" : "no mark");
        };
        const QString prefix = QString::fromLatin1(appearance) + QLatin1Char('-');
        failures += !processEventsUntil([&] { return meter->level() > 0.05f && !meter->isNotRecorded(); }, 60000);
        failures += !processEventsUntil([&] { return shownOf(meter).fill > 30; }, 60000);
        say("before");
        savePanel(panel, out, prefix + QStringLiteral("before"));

        const auto quiet = std::chrono::steady_clock::now();
        feeder.next();
        failures += !processEventsUntil([&] { return meter->isNotRecorded(); }, 60000);
        std::printf("%s: marked %.2f s after the source went quiet\n", appearance,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - quiet).count());
        failures += !processEventsUntil([&] { return shownOf(meter).mark > 300; }, 60000);
        say("quiet");
        savePanel(panel, out, prefix + QStringLiteral("quiet"));

        // The scenario's length, not a wait for the program: it goes on
        // recording meanwhile.
        processEventsUntil(
            [&] { return std::chrono::steady_clock::now() - quiet > std::chrono::duration<double>(quietSeconds); },
            int(quietSeconds * 1000) + 60000);
        const auto back = std::chrono::steady_clock::now();
        feeder.next();
        failures += !processEventsUntil([&] { return !meter->isNotRecorded() && meter->level() > 0.05f; }, 60000);
        std::printf("%s: cleared %.2f s after the sound came again\n", appearance,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
        failures += !processEventsUntil(
            [&] {
                const Shown shown = shownOf(meter);
                return shown.fill > 30 && shown.mark == 0;
            },
            60000);
        say("back");
        savePanel(panel, out, prefix + QStringLiteral("back"));

        QCoro::waitFor(recorder.stopRecording());
        processEventsUntil([&] { return recorder.phase() == ScreenRecorder::Phase::idle; }, 30000);
        std::printf("%s: %s\n", appearance, qPrintable(recorder.status()));
        const auto editorShown = [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->inherits("EditorWindow"))
                    return window;
            return static_cast<QWidget*>(nullptr);
        };
        while (QWidget* editor = editorShown())
            editor->close();
        processEventsUntil([&] { return editorShown() == nullptr; }, 60000);
    }
    return failures == 0 ? 0 : 1;
}
