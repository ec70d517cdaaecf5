// What the application acts on among the arguments of a launch (its own, or
// those a second launch handed over): "norvella:" URLs (the browser's sign-in
// callback) and existing local folders (a session to open, given as a path or
// a "file:" URL). Everything else is ignored. The arguments may come from any
// process of the user, so they are treated as untrusted and never logged.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct LaunchRequest {
    QList<QUrl> callbackUrls;
    QStringList folders; // absolute, cleaned paths of existing folders

    bool isEmpty() const { return callbackUrls.isEmpty() && folders.isEmpty(); }
};

namespace LaunchArguments {
inline constexpr int kMaxArguments = 16;
inline constexpr int kMaxArgumentLength = 8192;

// Relative paths become absolute against `workingFolder`, so that a second
// launch can hand its arguments to a process with another working folder.
QStringList absolutized(const QStringList& arguments, const QString& workingFolder);

LaunchRequest parse(const QStringList& arguments);

// "-h"/"--help" and "--version" are answered by the launching process itself,
// before it looks for a running instance or a display; either wins over
// everything else given. Other arguments (Qt's own options included) run the
// application.
enum class Answer { run, help, version };
Answer answer(const QStringList& arguments);
// What "--help" prints.
QString usage();
} // namespace LaunchArguments
