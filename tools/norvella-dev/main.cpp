// norvella-dev: developer subcommands for tests, benchmarks and checks from
// outside the application. The application itself has no command line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkAccessManager>

#include "Assets/UserAssets.h"
#include "Compositor/CursorImageCache.h"
#include "DevCommand.h"
#include "Platform/Capture/DisplayServer.h"
#include "Platform/Capture/XcursorTheme.h"
#include "Platform/System/BrokenPipes.h"
#include "Platform/System/DesktopPicture.h"
#include "Platform/System/SessionLock.h"
#include "Platform/System/SettingsStore.h"
#include "Timeline/TimelinePlayer.h"
#include "Timeline/TimelinePlayerServices.h"

namespace DevCommand {
std::map<std::string, Entry>& registry()
{
    static std::map<std::string, Entry> commands;
    return commands;
}

bool add(const std::string& name, const std::string& help, Function run)
{
    Entry& entry = registry()[name];
    entry.help = help;
    entry.run = std::move(run);
    return true;
}

bool addDetails(const std::string& name, std::function<void()> printDetails)
{
    registry()[name].printDetails = std::move(printDetails);
    return true;
}

bool refusedAsOpenElsewhere(const char* command, const TimelinePlayer& player)
{
    if (player.isReadOnly())
        std::fprintf(stderr, "norvella-dev %s: %s\n", command,
            SessionLockError { SessionLockError::Kind::heldElsewhere, 0, player.sessionHolder().toStdString() }
                .message()
                .c_str());
    return player.isReadOnly();
}
} // namespace DevCommand

static int version(const QStringList&)
{
    std::printf("norvella-dev %s\n", NORVELLA_VERSION);
    return 0;
}
NORVELLA_DEV_COMMAND("version", "print the version", version);

static void usage()
{
    std::fprintf(stderr, "usage: norvella-dev <command> [arguments]\n\ncommands:\n");
    for (const auto& [name, entry] : DevCommand::registry())
        std::fprintf(stderr, "  %-16s %s\n", name.c_str(), entry.help.c_str());
}

UserAssets& DevCommand::userAssets()
{
    static QNetworkAccessManager* network = new QNetworkAccessManager(QCoreApplication::instance());
    static UserAssets* assets
        = new UserAssets(AssetCatalogServices::forUser(SettingsStore::standard(), network, &cursorImages()));
    return *assets;
}

CursorImageCache& DevCommand::cursorImages()
{
    // Rendered frames draw the recorded cursor with the desktop's cursor theme.
    static CursorImageCache* images = new CursorImageCache(XcursorTheme::fromDesktop());
    return *images;
}

TimelinePlayerServices DevCommand::playerServices()
{
    TimelinePlayerServices services = TimelinePlayerServices::system(userAssets());
    services.cursorImages = &cursorImages();
    services.desktopPicture = DesktopPicture::standard();
    // The stored cursor pack goes into the cursor images before the first frame.
    userAssets().cursorPacks();
    return services;
}

int main(int argc, char** argv)
{
    ignoreBrokenPipes();
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage();
        return argc < 2 ? 2 : 0;
    }
    auto it = DevCommand::registry().find(argv[1]);
    if (it == DevCommand::registry().end()) {
        std::fprintf(stderr, "norvella-dev: unknown command \"%s\"\n", argv[1]);
        usage();
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: norvella-dev %s %s\n", argv[1], it->second.help.c_str());
            if (it->second.printDetails)
                it->second.printDetails();
            return 0;
        }
    }
    // Rendering commands need QImage/QPainter with fonts, which want a
    // QGuiApplication; the offscreen platform needs no display. Without a
    // display that answers (none set, or one that is not there, where Qt's
    // X11 platform would end the process) every command runs on it: those
    // that need no display work as they do anywhere, and "record" says that
    // it cannot reach the display.
    std::optional<DisplayServer::Connection> probe; // until Qt has its own connection
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (auto reached = DisplayServer::reach())
            probe = std::move(*reached);
        else
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt sees only the program's name: its parser would take the commands'
    // own options for its own ("--title" is an X11 option) and drop them.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    probe.reset();
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVELLA_VERSION)); // a recorded manifest's "app_version"
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return it->second.run(args);
}
