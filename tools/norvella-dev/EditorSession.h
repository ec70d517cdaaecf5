// A session folder opened for a command the way the editor opens it: the
// editor's timeline player, with its composition built, its compositor
// settings and its starting choices, but no preview on screen and none of
// the person's last-used styling (the session is taken as stored). What the
// tool renders, exports or generates from it is then what the editor would.
#pragma once

#include <memory>

#include <QString>

#include "Timeline/TimelinePlayerServices.h"

class TimelinePlayer;

namespace EditorSession {

// The loaded player, or none (with a one-line reason on stderr, prefixed by
// `command`) when the folder holds no session the editor can open. Opening a
// session writes to it as the editor's first open does (zoom ranges made
// from the clicks, the key presses, the lanes shown): a writer's player
// saves that into the folder and holds its lock, a reader's keeps all of it
// in memory, takes no lock and leaves the folder as it was.
std::unique_ptr<TimelinePlayer> open(const QString& folder, const char* command, SessionAccess access);

} // namespace EditorSession
