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

} // namespace LaunchArguments
