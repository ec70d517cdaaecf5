// norvella-dev catalog <kind> list|activate <id>|deactivate [--api-origin URL]:
// the asset catalogs from outside the application, against the service (or a
// loopback fake with --api-origin http://127.0.0.1:PORT), with the user's own
// cache folders and settings (point HOME and XDG_* elsewhere to keep them
// apart). Kinds: backgrounds, cursor-packs, click-sound-packs, sound-packs.
//
//   list        the list as JSON: [{"id":..,"name":..,"active":..}] (for
//               backgrounds "active" says the full image is cached)
//   activate    waits for the activation and prints the active id; for
//               backgrounds downloads the full image and prints its path
//   deactivate  packs only: no active pack
#include <cstdio>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <qcoro/qcorotask.h>

#include "Assets/BackgroundCatalog.h"
#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "Compositor/CursorImageCache.h"
#include "DevCommand.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"

namespace {

// The catalogs report their failures to the log; the command keeps them
// instead of printing them as they come. Only a failed list is told by its
// logged line: an activation returns its own, which names what it activated.
QString g_lastCatalogMessage;
QtMessageHandler g_previousHandler = nullptr;

void keepCatalogMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (QByteArray(context.category) == "digital.zarne.norvella.Export") {
        if (type == QtCriticalMsg)
            g_lastCatalogMessage = message;
        return;
    }
    g_previousHandler(type, context, message);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "norvella-dev catalog: %s\n", qUtf8Printable(message.simplified()));
    return 1;
}

int listFailed()
{
    QString line = QStringLiteral("the list could not be fetched");
    if (!g_lastCatalogMessage.isEmpty())
        line += QStringLiteral(" (%1)").arg(g_lastCatalogMessage);
    return fail(line);
}

void printJson(const Json& json)
{
    std::printf("%s\n", json.dump().c_str());
}

// Runs the event loop until `done` or the deadline.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// `settle` waits for what the list fetch started in the background, so that
// its failures are not taken for the activation's.
template <class Catalog, class Pack>
int runPacks(
    Catalog& catalog, const QString& action, std::optional<qint64> id, const std::function<void()>& settle = {})
{
    if (!QCoro::waitFor(catalog.fetchPacks()))
        return listFailed();
    if (settle)
        settle();
    if (action == QLatin1String("list")) {
        Json list = Json::array();
        for (const Pack& pack : catalog.packs())
            list.push_back(
                { { "id", pack.id }, { "name", pack.name }, { "active", catalog.activePackId() == pack.id } });
        printJson(list);
        return 0;
    }
    if (action == QLatin1String("deactivate")) {
        catalog.deactivate();
        std::printf("null\n");
        return 0;
    }
    const auto found = std::find_if(
        catalog.packs().begin(), catalog.packs().end(), [&](const Pack& pack) { return pack.id == *id; });
    if (found == catalog.packs().end())
        return fail(QStringLiteral("no pack %1 in the list").arg(*id));
    // An id already stored as active stays active when its download fails:
    // only what this activation reported tells whether it worked.
    const std::optional<QString> problem = QCoro::waitFor(catalog.activate(*found));
    if (problem)
        return fail(QStringLiteral("pack %1 was not downloaded (%2)").arg(*id).arg(*problem));
    if (catalog.activePackId() != *id)
        return fail(QStringLiteral("pack %1 did not become active").arg(*id));
    std::printf("%lld\n", static_cast<long long>(*catalog.activePackId()));
    return 0;
}

int runBackgrounds(BackgroundCatalog& catalog, const QString& action, std::optional<qint64> id)
{
    if (action == QLatin1String("deactivate"))
        return fail(QStringLiteral("backgrounds have no active pack"));
    if (!QCoro::waitFor(catalog.fetchCatalog()))
        return listFailed();
    // The thumbnails download in the background: wait for each to end.
    waitUntil([&] { return catalog.pendingThumbnails() == 0; });
    if (action == QLatin1String("list")) {
        Json list = Json::array();
        for (const RemoteBackground& background : catalog.backgrounds())
            list.push_back({ { "id", background.id }, { "name", background.name },
                { "active", QFileInfo::exists(catalog.localImageURL(background)) } });
        printJson(list);
        return 0;
    }
    const auto found = std::find_if(catalog.backgrounds().begin(), catalog.backgrounds().end(),
        [&](const RemoteBackground& background) { return background.id == *id; });
    if (found == catalog.backgrounds().end())
        return fail(QStringLiteral("no background %1 in the list").arg(*id));
    const auto path = QCoro::waitFor(catalog.downloadImage(*found));
    if (!path)
        return fail(QStringLiteral("background %1: %2").arg(*id).arg(path.error));
    std::printf("%s\n", qUtf8Printable(*path));
    return 0;
}

int catalogCommand(const QStringList& args)
{
    const QString usage = QStringLiteral(
        "usage: catalog <backgrounds|cursor-packs|click-sound-packs|sound-packs> list|activate <id>|deactivate "
        "[--api-origin URL]");
    QStringList rest;
    std::optional<QString> apiOrigin;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--api-origin") && i + 1 < args.size())
            apiOrigin = args[++i];
        else
            rest << args[i];
    }
    if (rest.size() < 2)
        return fail(usage);
    const QString kind = rest[0];
    const QString action = rest[1];
    std::optional<qint64> id;
    if (action == QLatin1String("activate")) {
        bool ok = false;
        id = rest.size() == 3 ? rest[2].toLongLong(&ok) : 0;
        if (!ok)
            return fail(usage);
    } else if ((action != QLatin1String("list") && action != QLatin1String("deactivate")) || rest.size() != 2) {
        return fail(usage);
    }

    ServiceOrigins origins = ServiceOrigins::production();
    if (apiOrigin) {
        const std::optional<QString> parsed = ServiceOrigins::parseOrigin(*apiOrigin);
        if (!parsed)
            return fail(QStringLiteral("not an https origin, nor http to a loopback address: %1").arg(*apiOrigin));
        origins.api = *parsed;
    }
    g_previousHandler = qInstallMessageHandler(&keepCatalogMessages);
    QNetworkAccessManager network;
    SettingsStore& settings = SettingsStore::standard();
    AssetCatalogServices services { &settings, Paths::applicationDataFolder(), AssetFetcher(&network, origins),
        kind == QLatin1String("cursor-packs") ? &DevCommand::cursorImages() : nullptr };

    if (kind == QLatin1String("backgrounds")) {
        BackgroundCatalog catalog(services);
        return runBackgrounds(catalog, action, id);
    }
    if (kind == QLatin1String("cursor-packs")) {
        CursorPackCatalog catalog(services);
        const auto previewsDone = [&] { waitUntil([&] { return catalog.pendingPreviews() == 0; }); };
        const int status = runPacks<CursorPackCatalog, RemoteCursorPack>(catalog, action, id, previewsDone);
        previewsDone();
        return status;
    }
    if (kind == QLatin1String("click-sound-packs")) {
        ClickSoundPackCatalog catalog(services);
        return runPacks<ClickSoundPackCatalog, RemoteClickSoundPack>(catalog, action, id);
    }
    if (kind == QLatin1String("sound-packs")) {
        SoundPackCatalog catalog(services);
        return runPacks<SoundPackCatalog, RemoteSoundPack>(catalog, action, id);
    }
    return fail(usage);
}

} // namespace

NORVELLA_DEV_COMMAND("catalog",
    "<backgrounds|cursor-packs|click-sound-packs|sound-packs> list|activate <id>|deactivate [--api-origin URL]  "
    "the asset catalogs",
    catalogCommand);
