/*
 * Builds the application's folder paths from the user's home and Qt's standard locations. The path
 * functions only compute names; creating a folder is left to ensureFolder().
 */
#include <QDir>
#include <QStandardPaths>

#include "Platform/System/Paths.h"

namespace Paths {

QString moviesFolder()
{
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Qt can answer with the home folder itself when no videos folder is set up. "/home/a" then
    // becomes "/home/a/Videos", which keeps recordings out of the top of the home folder.
    if (movies.isEmpty() || movies == QDir::homePath())
        movies = QDir::home().filePath(QStringLiteral("Videos"));
    return movies;
}

QString recordingsFolder()
{
    return QDir(moviesFolder()).filePath(QStringLiteral("Norvella"));
}

QString applicationDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Norvella"));
}

QString dotNorvellaFolder()
{
    return QDir::home().filePath(QStringLiteral(".norvella"));
}

bool ensureFolder(const QString& folder)
{
    // Also true when the folder exists already.
    return QDir().mkpath(folder);
}

} // namespace Paths
