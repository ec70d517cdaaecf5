/*
 * Loads a session folder into a new TimelinePlayer and hands it to the caller, blocking until the
 * asynchronous load has finished.
 */
#include <cstdio>

#include <qcoro/qcorotask.h>

#include "DevCommand.h"
#include "EditorSession.h"
#include "Platform/Media/FakePlayer.h"
#include "Timeline/TimelinePlayer.h"

namespace EditorSession {

std::unique_ptr<TimelinePlayer> open(const QString& folder, const char* command, SessionAccess access)
{
    TimelinePlayerServices services = DevCommand::playerServices();
    services.access = access;
    services.makePlayer = [] { return std::make_unique<FakePlayer>(); }; // no preview on screen
    services.presets = nullptr; // as stored: no last-used styling
    auto player = std::make_unique<TimelinePlayer>(std::move(services));
    QCoro::waitFor(player->loadSession(folder.toStdString()));
    // The wait returns nothing to test, so a failed load is recognised by the empty sessionInfo();
    // the player is destroyed on that return.
    if (!player->sessionInfo()) {
        std::fprintf(stderr, "%s: no readable session.json in %s\n", command, qPrintable(folder));
        return nullptr;
    }
    return player;
}

} // namespace EditorSession
