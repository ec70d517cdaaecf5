// norvella-dev export <folder> <out.mp4> [options]: opens a session folder as
// the editor does and exports it as the export sheet does from the editor's
// starting choices (zoom where zoom ranges are on, the session's keystroke
// sounds, the track mutes and volumes), printing progress; exits non-zero
// with the error message when the export fails.
//   --resolution native|1080p|720p   (default 1080p)
//   --fps 30|60                      (default 60)
//   --quality standard|high|maximum  (default high)
//   --speed S                        global playback speed (replaces the edit document's)
//   --click-indicators               the cursor page's switch: click indicators and their sounds
//   --click-sounds, --keystroke-sounds
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include "Compositor/ZoomClickCompositor.h"
#include "DevCommand.h"
#include "EditorSession.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportOptions.h"
#include "Export/ExportSheetInputs.h"
#include "Platform/System/Clock.h"
#include "Timeline/TimelinePlayer.h"

namespace {

// Returns 2 so that a bad command line can be told from a failed export, which exits with 1.
int usage(const char* message)
{
    std::fprintf(stderr, "export: %s\n", message);
    return 2;
}

// Parses the whole command line before touching the session, so a wrong option costs no load. The
// sheet's options are then built from the opened player, the command's choices are laid over them,
// and the export runs on a worker thread while this thread turns an event loop.
int exportSession(const QStringList& args)
{
    QStringList positional;
    // The tool's own defaults for the sheet's format choices.
    ExportResolution resolution = ExportResolution::hd1080p;
    ExportFrameRate frameRate = ExportFrameRate::fps60;
    ExportQuality quality = ExportQuality::high;
    bool clickIndicators = false;
    bool clickSounds = false;
    bool keystrokeSounds = false;
    // Stays empty when the option is not given, which keeps the session's own playback speed.
    std::optional<double> speed;
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        // Moves i onto the value, so the loop does not read it again as an argument. When the
        // option comes last, it gives an empty string and leaves i alone.
        const auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (arg == "--resolution") {
            const QString v = value();
            // Only the spelling "native" is mapped, to "Native"; other text is looked up as typed,
            // so "1080p" goes through unchanged.
            const auto picked = fromRawValue<ExportResolution>(v == "native" ? "Native" : v.toStdString());
            if (!picked) {
                const bool larger = v == "1440p" || v == "2160p";
                std::fprintf(stderr, "export: %s is not an export resolution (%s)\n", qPrintable(v),
                    larger ? "exports are Native, 1080p or 720p; Native keeps a larger recording's size"
                           : "native, 1080p or 720p");
                return 2;
            }
            resolution = *picked;
        } else if (arg == "--fps") {
            const auto rate = exportFrameRateFromRawValue(value().toInt());
            if (!rate)
                return usage("--fps takes 30 or 60");
            frameRate = *rate;
        } else if (arg == "--quality") {
            // Raises the first letter alone, so "high" is looked up as "High". The empty check
            // comes first because an empty string has no v[0] to change.
            QString v = value();
            if (!v.isEmpty())
                v[0] = v[0].toUpper();
            const auto picked = fromRawValue<ExportQuality>(v.toStdString());
            if (!picked)
                return usage("--quality takes standard, high or maximum");
            quality = *picked;
        } else if (arg == "--speed") {
            bool ok = false;
            speed = value().toDouble(&ok);
            if (!ok || !std::isfinite(*speed) || *speed <= 0)
                return usage("--speed takes a number above 0");
        } else if (arg == "--click-indicators") {
            clickIndicators = true;
        } else if (arg == "--click-sounds") {
            clickSounds = true;
        } else if (arg == "--keystroke-sounds") {
            keystrokeSounds = true;
        } else if (arg.startsWith("--")) {
            return usage(qPrintable("unknown option " + arg));
        } else {
            // Options may stand before, between or after the two paths; only the order of the
            // paths counts, folder first.
            positional << arg;
        }
    }
    if (positional.size() != 2)
        return usage("usage: export <folder> <out.mp4> [--resolution native|1080p|720p] [--fps 30|60] "
                     "[--quality standard|high|maximum] [--speed S] [--click-indicators] [--click-sounds] "
                     "[--keystroke-sounds]");

    const std::unique_ptr<TimelinePlayer> player = EditorSession::open(positional[0], "export", SessionAccess::reader);
    if (!player)
        return 1;
    // Has to come before ExportSheetInputs::from, which takes its inputs from the player as it
    // stands at that call.
    player->setShowClickIndicators(clickIndicators);
    // What the editor hands the sheet, and the sheet's settings from it.
    const std::optional<ExportSheetInputs> inputs
        = ExportSheetInputs::from(*player, ExportContext::localExport, QFileInfo(positional[1]).completeBaseName());
    if (!inputs) {
        std::fprintf(stderr, "export: cannot open the session in %s\n", qPrintable(positional[0]));
        return 1;
    }
    ExportOptions options = exportOptionsFrom(*inputs);
    // These overrides must precede exportSettings(), whose result is what the exporter and the
    // printed summary use.
    options.resolution = resolution;
    options.frameRate = frameRate;
    options.quality = quality;
    // The switches can only add sounds: without them, whatever the sheet's starting options
    // include is kept.
    options.includeClickSounds = options.includeClickSounds || clickSounds;
    options.includeKeystrokeSounds = options.includeKeystrokeSounds || keystrokeSounds;
    const ExportSettings settings = options.exportSettings();
    SessionInfo session = inputs->sessionInfo;
    // Changes the local copy that is given to the exporter, not the player's session.
    if (speed)
        session.editState.playbackSpeed = *speed;

    EffectsExporter exporter(session, Clock::system(), {}, ZoomClickCompositor::factory(&DevCommand::cursorImages()));
    std::printf("Exporting %s: %s\n", qPrintable(positional[1]), settings.summary().c_str());
    std::fflush(stdout);

    QEventLoop loop;
    std::optional<std::expected<double, ExportRunError>> result;
    // Starts below 0 but in the same step as 0, because -1 / 5 is 0 in integer division; nothing
    // is printed before 5%.
    int lastPercent = -1;
    // Captures locals by reference, which holds only because the thread is joined before this
    // function returns.
    std::thread worker([&] {
        auto r = exporter.exportTo(positional[1].toStdString(), settings, [&](float progress) {
            const int percent = int(progress * 100);
            // Prints once per step of five: after 5, a 9 is still step 1 and stays quiet, while 10
            // is step 2 and prints. Progress of 1.0 or more prints regardless of the step.
            if (percent / 5 != lastPercent / 5 || progress >= 1.0f) {
                lastPercent = percent;
                std::printf("%3d%%\n", percent);
                std::fflush(stdout);
            }
        });
        // Queued to the loop's thread, so result is written and quit() called there rather than on
        // the worker. An export that ends before exec() starts is not missed, as the call waits in
        // the queue until the loop runs.
        QMetaObject::invokeMethod(
            &loop,
            [&, r = std::move(r)] {
                result = r;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    // The loop can quit while the worker is still returning from its last call, and destroying a
    // thread that has not been joined would end the program.
    worker.join();
    // Progress posted before the result arrives runs first; drain what is left.
    QCoreApplication::processEvents();

    // The first * opens the optional and the ! tests the expected inside it; on success, **result
    // is the number of seconds printed below.
    if (!*result) {
        std::fprintf(stderr, "export: %s\n", result->error().localizedDescription().c_str());
        return 1;
    }
    std::printf("Exported %s in %.1f s\n", qPrintable(positional[1]), **result);
    return 0;
}

} // namespace

NORVELLA_DEV_COMMAND("export",
    "<folder> <out.mp4> [--resolution native|1080p|720p] [--fps 30|60] [--quality standard|high|maximum] "
    "[--speed S] [--click-indicators] [--click-sounds] [--keystroke-sounds]  export a session as the editor's "
    "export sheet does",
    exportSession);
