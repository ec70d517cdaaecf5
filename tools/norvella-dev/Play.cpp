// norvella-dev play: plays a session through the editor's real preview player
// to the default PulseAudio sink for a number of seconds, with the key sounds
// "edits.json" asks for and, with --click-indicators, the click sounds.
//
//   norvella-dev play <folder> --seconds N [--click-indicators]
#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "DevCommand.h"
#include "Timeline/TimelinePlayer.h"

namespace {

int play(const QStringList& args)
{
    QString folder;
    double seconds = -1;
    bool clickIndicators = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            bool ok = false;
            seconds = args[++i].toDouble(&ok);
            if (!ok)
                seconds = -1;
        } else if (args[i] == QLatin1String("--click-indicators")) {
            clickIndicators = true;
        } else if (folder.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            folder = args[i];
        } else {
            std::fprintf(stderr, "norvella-dev play: unexpected argument \"%s\"\n", qPrintable(args[i]));
            return 2;
        }
    }
    if (folder.isEmpty() || !(seconds > 0)) {
        std::fprintf(stderr, "norvella-dev play: need a folder and --seconds N (N > 0)\n");
        return 2;
    }
    // The session is played as stored: it takes no last-used styling, and
    // playing it writes nothing into it.
    TimelinePlayerServices services = DevCommand::playerServices();
    services.access = SessionAccess::reader;
    services.presets = nullptr;
    TimelinePlayer player(std::move(services));
    QCoro::waitFor(player.loadSession(folder.toStdString()));
    if (!player.isLoaded() || !player.videoPlayer()) {
        std::fprintf(stderr, "norvella-dev play: cannot play the session in \"%s\"\n", qPrintable(folder));
        return 1;
    }
    player.setShowClickIndicators(clickIndicators);
    player.seek(0);
    player.play();
    QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    player.pause();
    player.tearDown();
    std::printf("%.3f\n", player.currentTime());
    return 0;
}
NORVELLA_DEV_COMMAND("play", "<folder> --seconds N [--click-indicators]  play a session to the default sink", play);

} // namespace
