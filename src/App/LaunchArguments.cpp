/*
 * Sorts the raw arguments of a launch into URLs, paths and things to ignore. pathsOrUrls() is the
 * step that absolutized() and parse() share: it marks by position which arguments may name
 * something to open. absolutized() has to run before parse() where relative paths matter, because
 * parse() drops them. parse() works on the text alone; whether a folder is really there is asked
 * afterwards through whyNotASessionFolder(). answer() is a separate scan that does not use the
 * marks.
 */
#include <QDir>
#include <QFileInfo>

#include "App/LaunchArguments.h"

namespace LaunchArguments {

namespace {
// The colon must be at index 2 or later: "norvella:x" has it at 8 and is a URL, while "C:/clips"
// has it at 1 and is not. Without a colon indexOf() gives -1, which fails the same test.
bool looksLikeUrl(const QString& argument)
{
    const int colon = argument.indexOf(QLatin1Char(':'));
    return colon > 1 && !argument.startsWith(QLatin1Char('/'));
}

// Qt's own options that take the next argument as their value (the
// application's, the widgets' and the X11 platform's), given with one dash
// or two: the value is not a path.
bool takesValue(const QString& option)
{
    static const QStringList options { QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"), QStringLiteral("qwindowtitle"), QStringLiteral("title"),
        QStringLiteral("qwindowicon"), QStringLiteral("icon"), QStringLiteral("display"), QStringLiteral("name"),
        QStringLiteral("session"), QStringLiteral("style"), QStringLiteral("stylesheet"), QStringLiteral("visual") };
    // "-style" and "--style" both become "style". "--style=x" becomes "style=x", which is not in
    // the list, so an inline value does not swallow the next argument.
    const QString name = option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
    return options.contains(name);
}

// Which arguments may name a path or a URL: not an option, nor an option's
// value; after "--" every argument does.
QList<bool> pathsOrUrls(const QStringList& arguments)
{
    // Gets one entry per argument, so callers can use the same index for both lists. For "-style",
    // "fusion", "/a", "--", "-b" the result is false, false, true, false, true.
    QList<bool> roles;
    bool optionsEnded = false;
    bool valueNext = false;
    for (const QString& argument : arguments) {
        const bool isOption = !optionsEnded && argument.startsWith(QLatin1Char('-'));
        roles.append(!isOption && !valueNext);
        valueNext = isOption && takesValue(argument);
        if (isOption && argument == QLatin1String("--"))
            optionsEnded = true;
    }
    return roles;
}
} // namespace

// Keeps the number and order of the arguments. With "/home/me" as the working folder, "clips"
// becomes "/home/me/clips", and a "-b" after "--" becomes "/home/me/-b". Dots such as ".." stay in
// the path until parse() cleans it.
QStringList absolutized(const QStringList& arguments, const QString& workingFolder)
{
    const QList<bool> pathOrUrl = pathsOrUrls(arguments);
    QStringList result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!pathOrUrl[i] || argument.isEmpty() || looksLikeUrl(argument) || QDir::isAbsolutePath(argument))
            result.append(argument);
        else
            result.append(QDir(workingFolder).absoluteFilePath(argument));
    }
    return result;
}

LaunchRequest parse(const QStringList& arguments)
{
    LaunchRequest request;
    const QList<bool> pathOrUrl = pathsOrUrls(arguments);
    // The limit counts options too, not just paths: whatever stands at index 16 or beyond is
    // ignored.
    for (qsizetype i = 0; i < arguments.size() && i < kMaxArguments; ++i) {
        const QString& argument = arguments[i];
        if (!pathOrUrl[i] || argument.isEmpty() || argument.size() > kMaxArgumentLength)
            continue;
        QString path;
        if (looksLikeUrl(argument)) {
            // Strict mode makes a malformed URL invalid instead of repairing it, and an invalid
            // one is skipped.
            const QUrl url(argument, QUrl::StrictMode);
            if (!url.isValid())
                continue;
            // QUrl keeps the scheme in lower case, so "Norvella:" matches as well. Nothing but the
            // scheme is checked here.
            if (url.scheme() == QLatin1String("norvella")) {
                request.callbackUrls.append(url);
                continue;
            }
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        } else if (QDir::isAbsolutePath(argument)) {
            path = argument;
        } else {
            // A relative path is dropped because the folder it was meant against is not known
            // here.
            continue;
        }
        // Cleaning works on the text only: "/a//b/../c" becomes "/a/c", and symbolic links are not
        // resolved.
        request.paths.append(QDir::cleanPath(path));
    }
    return request;
}

// The tests go from general to specific, so the message names the first thing that is wrong. Only
// the presence of "session.json" is tested; its content is not read.
std::optional<QString> whyNotASessionFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The folder does not exist.");
    if (!info.isDir())
        return QStringLiteral("This is a file, not a folder.");
    if (!QFileInfo::exists(QDir(path).filePath(QStringLiteral("session.json"))))
        return QStringLiteral("The selected folder does not contain a session.json file.");
    return std::nullopt;
}

QString invalidFolderLine(const QString& path, const QString& why)
{
    QString shown = path;
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    // Both values go in with one arg() call, so a "%2" inside the path is printed as it is and not
    // replaced by the reason.
    return QStringLiteral("norvella: Invalid Session Folder \"%1\". %2").arg(shown, why);
}

// The first match decides: "--help --version" gives help. A Qt option's value is not skipped here,
// so "-title --version" gives version.
Answer answer(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break; // what follows is a path, even when it starts with a dash
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            return Answer::help;
        if (argument == QLatin1String("--version"))
            return Answer::version;
    }
    return Answer::run;
}

QString usage()
{
    return QStringLiteral("Usage: norvella [FOLDER | norvella:URL]...\n"
                          "Records the screen, a window or an area with camera, microphone, system audio,\n"
                          "cursor and keystrokes, then edits and exports the recording.\n"
                          "\n"
                          "  FOLDER          open a recorded session folder in the editor\n"
                          "  norvella:URL    hand a sign-in callback from the browser to Norvella\n"
                          "  -h, --help      print this help and exit\n"
                          "      --version   print the version and exit\n"
                          "\n"
                          "Norvella runs once per user: a later launch hands its arguments to the\n"
                          "running instance and exits.\n");
}

} // namespace LaunchArguments
