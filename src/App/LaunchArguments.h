// What the application acts on among the arguments of a launch (its own, or
// those a second launch handed over): "norvella:" URLs (the browser's sign-in
// callback) and local paths (a session to open, given as a path or a "file:"
// URL). Options, Qt's own with their values, and URLs of other schemes are
// ignored. The arguments may come from any process of the user, so they are
// treated as untrusted and never logged.
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct LaunchRequest {
    QList<QUrl> callbackUrls;
    // Absolute, cleaned paths, whether or not a session folder is there:
    // one that is not gets told (whyNotASessionFolder).
    QStringList paths;

    bool isEmpty() const { return callbackUrls.isEmpty() && paths.isEmpty(); }
};

namespace LaunchArguments {
inline constexpr int kMaxArguments = 16;
inline constexpr int kMaxArgumentLength = 8192;

// Relative paths become absolute against `workingFolder`, so that a second
// launch can hand its arguments to a process with another working folder.
// Options and the values of Qt's options stay as they are.
QStringList absolutized(const QStringList& arguments, const QString& workingFolder);

LaunchRequest parse(const QStringList& arguments);

// Why `path` is not a session folder that opens, as the "Invalid Session
// Folder" alert says it; none when it is one (a folder with "session.json").
std::optional<QString> whyNotASessionFolder(const QString& path);

// One line for stderr about a path that is not a session folder, for a
// process that has no window to show the alert in; characters that would
// act on a terminal are written as "?".
QString invalidFolderLine(const QString& path, const QString& why);

// "-h"/"--help" and "--version" are answered by the launching process itself,
// before it looks for a running instance or a display; either wins over
// everything else given. Other arguments (Qt's own options included) run the
// application.
enum class Answer { run, help, version };
Answer answer(const QStringList& arguments);
// What "--help" prints.
QString usage();
} // namespace LaunchArguments
