/*
 * Asks the desktop's file manager over the session bus to show a file, and opens the file's folder
 * if that does not work. A missing bus is noticed at once and an error reply only later, so the
 * reply handler carries all it needs itself.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

#include "Platform/System/FileManager.h"
#include "Platform/System/Log.h"

FreedesktopFileManager::FreedesktopFileManager(std::function<void(const QUrl&)> openFolder)
    : m_openFolder(std::move(openFolder))
{
}

FreedesktopFileManager& FreedesktopFileManager::system()
{
    static FreedesktopFileManager manager;
    return manager;
}

void FreedesktopFileManager::showItem(const QString& filePath)
{
    // Drops the last part of the path: "/a/b/c.png" gives the folder "/a/b".
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    // A copy rather than a use of the member, so the reply handler does not depend on this object
    // still being alive.
    const std::function<void(const QUrl&)> openFolder = m_openFolder
        ? m_openFolder
        : std::function<void(const QUrl&)>([](const QUrl& url) { QDesktopServices::openUrl(url); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded) } << QString();
    // Without a parent nobody else deletes the watcher; the handler does so after success and
    // error alike. deleteLater() is needed there because the watcher is still emitting its signal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolder, folder](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<> reply = *finished;
            if (reply.isError()) {
                qCInfo(Log::exporting(), "No file manager answered (%s); opening the folder",
                    qUtf8Printable(reply.error().name()));
                openFolder(folder);
            }
            finished->deleteLater();
        });
}
