// Registry of norvella-dev subcommands. Each subcommand lives in its own file:
//
//   static int sessionDump(const QStringList& args);
//   NORVELLA_DEV_COMMAND("session-dump", "<folder>  print a session as JSON", sessionDump);
//
// The command gets its own arguments (without the subcommand name), writes its
// result to stdout, a one-line error to stderr, and returns the exit status.
// A QCoreApplication exists while it runs. "--help" among the arguments
// never reaches it: the tool prints "usage: norvella-dev <name> <help>" (and
// the command's details, when it registered any) and exits with 0.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <QStringList>

class CursorImageCache;
class TimelinePlayer;
struct TimelinePlayerServices;
class UserAssets;

namespace DevCommand {
using Function = std::function<int(const QStringList& args)>;
struct Entry {
    std::string help;
    Function run;
    std::function<void()> printDetails; // more of the usage, after the line; may be empty
};
std::map<std::string, Entry>& registry();
bool add(const std::string& name, const std::string& help, Function run);
// What `--help` prints below the usage line of command `name`.
bool addDetails(const std::string& name, std::function<void()> printDetails);
// For a command that writes a session: true, after printing
// "norvella-dev <command>: This recording is open in another window" (or "is
// in use by" the program that holds it), when the session `player` loaded is
// held by another window or program.
bool refusedAsOpenElsewhere(const char* command, const TimelinePlayer& player);
// The user's presets and asset catalogs, made at the first call (main thread).
UserAssets& userAssets();
// The recorded cursor's images over the desktop's cursor theme, made at the
// first call (main thread).
CursorImageCache& cursorImages();
// The editor's real player services over the two above.
TimelinePlayerServices playerServices();
} // namespace DevCommand

#define NORVELLA_DEV_CONCAT_INNER(a, b) a##b
#define NORVELLA_DEV_CONCAT(a, b) NORVELLA_DEV_CONCAT_INNER(a, b)
#define NORVELLA_DEV_COMMAND(name, help, fn)                                                                           \
    static const bool NORVELLA_DEV_CONCAT(kRegistered_, __LINE__) = DevCommand::add(name, help, fn)
