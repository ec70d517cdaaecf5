// norvella-dev record: one recording with the application's recording
// controller on the current X display, through the real permission check,
// countdown, start and stop, without the recorder window. Prints one line
// on stderr the moment the recording goes live ("norvella-dev: live,
// recording into <folder>"), so that a caller can wait for it before it
// feeds input, and the session folder on stdout when it is saved; the final
// status goes to stderr when something went wrong or a source was not
// recorded as asked, followed by what the person is told of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "DevCommand.h"
#include "Platform/Capture/CaptureContent.h"
#include "Platform/Capture/DisplayServer.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Recording/Engine/ScreenRecorderServices.h"
#include "Recording/Trackers/CaptureMode.h"

namespace {

// The recording that runs, for finishAfterLostDisplay(): Qt's X11 platform
// ends the process with exit(1) the moment its display goes away, from
// inside the event loop, so the recording is finished on the way out.
ScreenRecorder* g_runningRecorder = nullptr;

void finishRecordingOnExit()
{
    ScreenRecorder* recorder = std::exchange(g_runningRecorder, nullptr);
    if (!recorder || recorder->phase() == ScreenRecorder::Phase::idle || DisplayServer::reach())
        return;
    const std::optional<QString> sentence = recorder->finishAfterLostDisplay();
    if (!sentence)
        return;
    std::printf("%s\n", qUtf8Printable(recorder->completedSessionFolder().toLocalFile()));
    std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(*sentence));
    for (const QString& note : recorder->sourceNotes())
        std::fprintf(stderr, "norvella-dev: (%s)\n", qUtf8Printable(note));
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing else runs: what would tear down the rest talks to the display.
    std::_Exit(1);
}

struct RecordOptions {
    double seconds = 3;
    std::optional<uint32_t> windowId;
    std::optional<QRectF> area;
    bool fakeCamera = false;
    bool microphone = true;
    bool systemAudio = false;
    bool keystrokes = false;
    bool echoCancellation = false;
    bool waitBeforeStart = false;
};

std::optional<RecordOptions> parse(const QStringList& args, QString& error)
{
    RecordOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == "--seconds") {
            bool ok = false;
            const auto v = value();
            options.seconds = v ? v->toDouble(&ok) : 0;
            if (!ok || options.seconds <= 0) {
                error = "--seconds needs a positive number";
                return std::nullopt;
            }
        } else if (arg == "--window") {
            bool ok = false;
            const auto v = value();
            const uint32_t id = v ? v->toUInt(&ok, 0) : 0;
            if (!ok) {
                error = "--window needs a window id";
                return std::nullopt;
            }
            options.windowId = id;
        } else if (arg == "--area") {
            const auto v = value();
            const QStringList parts = v ? v->split(',') : QStringList();
            bool ok = parts.size() == 4;
            double n[4] = {};
            for (int k = 0; ok && k < 4; ++k)
                n[k] = parts[k].toDouble(&ok);
            if (!ok || n[2] < 2 || n[3] < 2) {
                error = "--area needs X,Y,W,H (points, at least 2 x 2)";
                return std::nullopt;
            }
            options.area = QRectF(n[0], n[1], n[2], n[3]);
        } else if (arg == "--camera") {
            const auto v = value();
            if (!v || *v != "fake") {
                error = "--camera takes \"fake\"";
                return std::nullopt;
            }
            options.fakeCamera = true;
        } else if (arg == "--no-mic") {
            options.microphone = false;
        } else if (arg == "--system-audio") {
            options.systemAudio = true;
        } else if (arg == "--keystrokes") {
            options.keystrokes = true;
        } else if (arg == "--echo-cancellation") {
            options.echoCancellation = true;
        } else if (arg == "--wait-before-start") {
            options.waitBeforeStart = true;
        } else {
            error = "unknown argument " + arg;
            return std::nullopt;
        }
    }
    if (options.windowId && options.area) {
        error = "--window and --area exclude each other";
        return std::nullopt;
    }
    return options;
}

QCoro::Task<int> run(RecordOptions options)
{
    // Settings of this run stay out of the user's own "~/.norvella".
    QTemporaryDir settingsFolder;
    SystemScreenRecorderServices system({ .fakeCamera = options.fakeCamera });
    ScreenRecorderServices services = system.services();
    services.settingsFolder = settingsFolder.path();
    services.setUpAtConstruction = true;
    ScreenRecorder recorder(services);

    recorder.setRecordScreen(true);
    recorder.setRecordMicrophone(options.microphone);
    recorder.setRecordSystemAudio(options.systemAudio);
    recorder.setRecordCamera(options.fakeCamera);
    recorder.setRecordKeystrokes(options.keystrokes);
    recorder.setEchoCancellation(options.echoCancellation);
    recorder.setRealtimeSegmentation(options.fakeCamera);
    if (options.fakeCamera && !recorder.availableCameras().empty())
        recorder.setSelectedCamera(recorder.availableCameras().front());

    co_await recorder.checkPermissions();
    if (!recorder.hasPermission()) {
        std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(recorder.status()));
        co_return 1;
    }
    auto content = services.captureContent->shareableContent();
    if (!content) {
        std::fprintf(stderr, "norvella-dev: %s\n", content.error().message().c_str());
        co_return 1;
    }
    if (options.windowId) {
        std::optional<WindowInfo> window;
        for (const WindowInfo& listed : content->windows)
            if (listed.id == *options.windowId)
                window = listed;
        if (!window) {
            std::fprintf(stderr, "norvella-dev: no on-screen window 0x%x\n", *options.windowId);
            co_return 1;
        }
        recorder.setCaptureMode(CaptureMode::window(*window));
    } else if (options.area) {
        std::optional<DisplayInfo> display;
        for (const DisplayInfo& d : content->displays)
            if (d.frame.contains(options.area->topLeft()))
                display = d;
        if (!display) {
            std::fprintf(stderr, "norvella-dev: the area is on no display\n");
            co_return 1;
        }
        recorder.setCaptureMode(CaptureMode::area(*display, *options.area));
    }

    // As a person with the recorder open before the take: its microphone is
    // chosen and metered, and the devices may change before the start.
    if (options.waitBeforeStart) {
        const std::optional<AudioInputDevice>& microphone = recorder.selectedMicrophone();
        std::fprintf(
            stderr, "norvella-dev: ready, microphone “%s”\n", microphone ? qUtf8Printable(microphone->name) : "");
        std::fflush(stderr);
        auto line = QtConcurrent::run([] {
            char text[256];
            return std::fgets(text, sizeof text, stdin) != nullptr;
        });
        co_await line;
    }

    // What the person would be told after a saved recording (a source not
    // recorded as asked), said by this command too.
    QStringList told;
    QObject::connect(&recorder, &ScreenRecorder::recordingFailed, &recorder,
        [&told](const QString&, const QString& detail) { told += detail.split(QStringLiteral("\n\n")); });
    co_await recorder.startRecording();
    if (!recorder.isRecording()) {
        std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(recorder.status()));
        co_return 1;
    }
    // The countdown is over and every stem takes what comes from here on:
    // callers wait for this line, so it is written at once and only once.
    std::fprintf(stderr, "norvella-dev: live, recording into %s\n", qUtf8Printable(*recorder.sessionFolderPath()));
    std::fflush(stderr);
    static const bool finishingOnExit = std::atexit(finishRecordingOnExit) == 0;
    if (finishingOnExit)
        g_runningRecorder = &recorder;
    // A precise timer: QCoro::sleepFor's coarse one may end a recording up to
    // 5 % early or late, which skews every measurement made with this command.
    QTimer length;
    length.setTimerType(Qt::PreciseTimer);
    length.setSingleShot(true);
    length.start(std::chrono::milliseconds(qint64(options.seconds * 1000)));
    // The recording may also end on its own (a stem that cannot be written,
    // a capture that stopped): then its own stop is waited for.
    QEventLoop waiting;
    QObject::connect(&length, &QTimer::timeout, &waiting, &QEventLoop::quit);
    QObject::connect(&recorder, &ScreenRecorder::isRecordingChanged, &waiting, [&] {
        if (!recorder.isRecording())
            waiting.quit();
    });
    if (recorder.isRecording())
        waiting.exec();
    if (recorder.isRecording())
        co_await recorder.stopRecording();
    while (recorder.phase() != ScreenRecorder::Phase::idle)
        co_await qCoro(&recorder, &ScreenRecorder::phaseChanged);
    g_runningRecorder = nullptr;
    if (recorder.completedSessionFolder().isEmpty()) {
        std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(recorder.status()));
        co_return 1;
    }
    std::printf("%s\n", qUtf8Printable(recorder.completedSessionFolder().toLocalFile()));
    // A source not recorded as asked (off, without echo cancellation, silent
    // from some moment on) is said, also when the recording is saved.
    if (recorder.hasError() || !recorder.sourceNotes().isEmpty())
        std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(recorder.status()));
    if (!recorder.hasError()) {
        for (const QString& sentence : told)
            std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(sentence));
    }
    co_return recorder.hasError() ? 1 : 0;
}

int record(const QStringList& args)
{
    QString error;
    const auto options = parse(args, error);
    if (!options) {
        std::fprintf(stderr, "norvella-dev: %s\n", qUtf8Printable(error));
        return 2;
    }
    return QCoro::waitFor(run(*options));
}

} // namespace

NORVELLA_DEV_COMMAND("record",
    "--seconds N [--window ID | --area X,Y,W,H] [--camera fake] [--no-mic] [--echo-cancellation] "
    "[--system-audio] [--keystrokes] [--wait-before-start]  record the X display; says \"live, recording into "
    "FOLDER\" on stderr when it goes live and prints the session folder when it is saved; with "
    "--wait-before-start, says \"ready, microphone “NAME”\" once set up and starts at a line on stdin",
    record);
