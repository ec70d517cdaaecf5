// norvella-dev share <folder> [--preset uploadOptimized|balanced|fullQuality]
// [--api-origin URL] [--token T]: shares a session folder as the editor's
// "Export & Share" does. The session is loaded as the editor loads it (a
// silent timeline player) and the sheet's starting options are taken from it,
// changed only by --preset; the run renders "export.mp4" into the folder while
// its parts upload, records "shared_video" and prints the link. The token is
// the stored sign-in unless --token gives one (for tests without a keyring).
// Progress goes to stdout; SIGINT cancels as the sheet's "Cancel" does; a
// failure prints one line and exits non-zero. It writes into the folder, so
// a session another window or program has open for writing is refused with
// the editor's message, as "edit" refuses it.
#include <cstdio>

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include "Auth/AuthManager.h"
#include "Compositor/ZoomClickCompositor.h"
#include "DevCommand.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportRunController.h"
#include "Export/ExportSheetInputs.h"
#include "Platform/Media/FakePlayer.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FakeSecretStore.h"
#include "Platform/System/SecretStore.h"
#include "Platform/System/TerminationSignals.h"
#include "Recording/Engine/SessionManager.h"
#include "Timeline/SessionTitle.h"
#include "Timeline/TimelinePlayer.h"

namespace {

int usage(const char* message)
{
    std::fprintf(stderr, "share: %s\n", message);
    return 2;
}

// Progress lines: every 5 % of the render, then the upload's finishing steps.
void printProgress(const ExportRunController& run, int& lastPercent)
{
    const ExportState state = run.exportState();
    if (!state.isBusy())
        return;
    const int percent = static_cast<int>(state.progress * 100);
    if (percent / 5 == lastPercent / 5)
        return;
    lastPercent = percent;
    std::printf("%s %3d%%  %llu bytes uploaded\n", state.kind == ExportState::Kind::exporting ? "export" : "upload",
        percent, static_cast<unsigned long long>(run.uploadedBytes()));
    std::fflush(stdout);
}

int share(const QStringList& args)
{
    QString folder;
    std::optional<ExportPreset> preset;
    std::optional<QString> token;
    ServiceOrigins origins = ServiceOrigins::production();
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        const auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (arg == QLatin1String("--preset")) {
            const QString name = value();
            for (ExportPreset candidate : allCases<ExportPreset>()) {
                static const char* const names[] = { "uploadOptimized", "balanced", "fullQuality" };
                if (name == QLatin1String(names[static_cast<int>(candidate)]))
                    preset = candidate;
            }
            if (!preset)
                return usage("--preset takes uploadOptimized, balanced or fullQuality");
        } else if (arg == QLatin1String("--token")) {
            token = value();
        } else if (arg == QLatin1String("--api-origin")) {
            const auto origin = ServiceOrigins::parseOrigin(value());
            if (!origin)
                return usage("--api-origin takes https://host, or http://<loopback address>:<port>");
            origins.api = *origin;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usage("unknown option");
        } else if (folder.isEmpty()) {
            folder = arg;
        } else {
            return usage("one session folder only");
        }
    }
    if (folder.isEmpty())
        return usage("usage: share <folder> [--preset uploadOptimized|balanced|fullQuality] [--api-origin URL] "
                     "[--token T]");

    // The session as the editor opens it, without sound.
    TimelinePlayerServices playerServices = DevCommand::playerServices();
    playerServices.makePlayer = [] { return std::make_unique<FakePlayer>(); };
    TimelinePlayer player(std::move(playerServices));
    // Progress and the outcome are the tool's own lines; the log keeps its
    // warnings and errors.
    QLoggingCategory::setFilterRules(QStringLiteral("digital.zarne.norvella.*.info=false"));
    QCoro::waitFor(player.loadSession(folder.toStdString()));
    if (!player.isLoaded()) {
        std::fprintf(stderr, "share: cannot open the session in \"%s\"\n", qPrintable(folder));
        return 1;
    }
    // Sharing writes "export.mp4" and the shared link into the folder.
    if (DevCommand::refusedAsOpenElsewhere("share", player))
        return 1;
    while (player.isRebuilding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QString folderName = QString::fromStdString(player.sessionInfo()->folderURL.filename().string());
    const std::optional<ExportSheetInputs> inputs
        = ExportSheetInputs::from(player, ExportContext::upload, sessionDisplayTitle(folderName, QLocale::system()));
    if (!inputs) {
        std::fprintf(stderr, "share: cannot open the session in \"%s\"\n", qPrintable(folder));
        return 1;
    }
    ExportOptions options = exportOptionsFrom(*inputs);
    if (preset)
        options.selectPreset(preset);
    if (options.isOverUploadLimit()) {
        std::fprintf(stderr, "share: Exceeds 2 GB upload limit. Reduce resolution, quality, or frame rate.\n");
        return 1;
    }

    // The sign-in: the stored one, or the given token held in memory.
    KeychainSecretStore keychain;
    FakeSecretStore given;
    if (token)
        given.setValue(AccountControl::kSessionTokenKey, token->toUtf8());
    QNetworkAccessManager network;
    AuthManager::Services authServices;
    authServices.secrets = token ? static_cast<SecretStore*>(&given) : &keychain;
    authServices.network = &network;
    authServices.origins = origins;
    authServices.clock = &Clock::system();
    AuthManager account(authServices);

    ExportRunController::Services runServices;
    runServices.account = &account;
    runServices.origins = origins;
    runServices.timers = &TimerSource::system();
    runServices.clock = &Clock::system();
    runServices.makeExporter = [config = player.compositorConfig()](const SessionInfo& session) {
        return std::make_shared<EffectsExporter>(
            session, Clock::system(), config, ZoomClickCompositor::factory(&DevCommand::cursorImages()));
    };
    runServices.writeSharedVideo = &SessionManager::writeSharedVideo;
    ExportRunController run(runServices);

    std::printf("Sharing \"%s\": %s, %s\n", qPrintable(options.uploadTitle), options.exportSettings().summary().c_str(),
        qPrintable(QStringLiteral("~") + ExportOptions::byteCountText(options.likelyFileSize())));
    std::fflush(stdout);
    int lastPercent = -5;
    QObject::connect(&run, &ExportRunController::exportStateChanged, &run, [&] { printProgress(run, lastPercent); });
    bool interrupted = false;
    TerminationSignals interrupts;
    QObject::connect(&interrupts, &TerminationSignals::terminationRequested, &run, [&](int) {
        interrupted = true;
        run.cancel();
    });
    const QString shareFile
        = QString::fromStdString((player.sessionInfo()->folderURL / EffectsExporter::kShareFileName).string());
    run.performStreamingUpload(
        *player.sessionInfo(), options.uploadTitle, options.inputs().defaultTitle,
        [&options] { return options.exportSettings(); }, shareFile);
    bool thumbnailDone = false;
    QObject::connect(&run, &ExportRunController::thumbnailFinished, &run, [&] { thumbnailDone = true; });
    while (run.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // The thumbnail goes in the background; the tool waits for it to end.
    while (run.exportState().kind == ExportState::Kind::shared && !thumbnailDone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);

    const ExportState state = run.exportState();
    switch (state.kind) {
    case ExportState::Kind::shared:
        std::printf("Shared in %.1f s\n%s\n", state.elapsed, qPrintable(state.url));
        return 0;
    case ExportState::Kind::failed:
        std::fprintf(stderr, "share: %s\n", qPrintable(state.message));
        return 1;
    default:
        if (interrupted) {
            std::fprintf(stderr, "share: cancelled\n");
            return 130;
        }
        // The run ended before the upload was created: no usable sign-in.
        std::fprintf(stderr, "share: not signed in (sign in with the application, or pass --token)\n");
        return 1;
    }
}

} // namespace

NORVELLA_DEV_COMMAND("share",
    "<folder> [--preset uploadOptimized|balanced|fullQuality] [--api-origin URL] [--token T]  share a session", share);
