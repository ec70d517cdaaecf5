/*
 * Checks both ways of showing a recording: asking the file manager over the session bus, and
 * opening the folder when nobody owns that service name. One test runs them in this order, because
 * the name must be free for the fallback; then a fake service claims it on a second connection and
 * records the call. Both outcomes arrive asynchronously, so events are pumped before each check.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include "Platform/System/FileManager.h"
#include "Support/TestHome.h"

namespace {
// A file manager on its own bus connection, as a desktop's would be.
class FakeFileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId;

public slots:
    // Qt exports the slot under its C++ name and derives the D-Bus signature from its parameters,
    // so both must match the call.
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown << uris;
        startupId = startup;
    }
};
} // namespace

TEST(FileManagerTest, AsksTheFileManagerOverTheSessionBusElseOpensTheFolder)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    QList<QUrl> opened;
    FreedesktopFileManager manager([&](const QUrl& url) { opened << url; });

    // Nobody answers: the folder opens instead.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(FreedesktopFileManager::kService));
    manager.showItem(QStringLiteral("/tmp/some folder/recording.mp4"));
    ASSERT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/tmp/some folder")) });

    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
    FakeFileManagerService service;
    // The object is registered before the name, so whoever sees the name can already call it.
    ASSERT_TRUE(desktop.registerObject(FreedesktopFileManager::kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(FreedesktopFileManager::kService));
    manager.showItem(QStringLiteral("/tmp/some folder/recording.mp4"));
    ASSERT_TRUE(processEventsUntil([&] { return !service.shown.isEmpty(); }));
    EXPECT_EQ(service.shown, QStringList { QStringLiteral("file:///tmp/some%20folder/recording.mp4") });
    EXPECT_TRUE(service.startupId.isEmpty());
    // Still the one from the fallback: an answered call opens no folder.
    EXPECT_EQ(opened.size(), 1);
    desktop.unregisterService(FreedesktopFileManager::kService);
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
}

#include "FileManagerTest.moc"
