#include <QDir>
#include <QFileInfo>

#include "App/LaunchArguments.h"

namespace LaunchArguments {

namespace {
bool looksLikeUrl(const QString& argument)
{
    const int colon = argument.indexOf(QLatin1Char(':'));
    return colon > 1 && !argument.startsWith(QLatin1Char('/'));
}
} // namespace

QStringList absolutized(const QStringList& arguments, const QString& workingFolder)
{
    QStringList result;
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || looksLikeUrl(argument) || QDir::isAbsolutePath(argument))
            result.append(argument);
        else
            result.append(QDir(workingFolder).absoluteFilePath(argument));
    }
    return result;
}

LaunchRequest parse(const QStringList& arguments)
{
    LaunchRequest request;
    int considered = 0;
    for (const QString& argument : arguments) {
        if (++considered > kMaxArguments)
            break;
        if (argument.isEmpty() || argument.size() > kMaxArgumentLength)
            continue;
        QString folder;
        if (looksLikeUrl(argument)) {
            const QUrl url(argument, QUrl::StrictMode);
            if (!url.isValid())
                continue;
            if (url.scheme() == QLatin1String("norvella")) {
                request.callbackUrls.append(url);
                continue;
            }
            if (!url.isLocalFile())
                continue;
            folder = url.toLocalFile();
        } else if (QDir::isAbsolutePath(argument)) {
            folder = argument;
        } else {
            continue;
        }
        const QFileInfo info(folder);
        if (info.isDir())
            request.folders.append(QDir::cleanPath(info.absoluteFilePath()));
    }
    return request;
}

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
