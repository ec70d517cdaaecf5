// The keyring store against real Secret Services: the test services' unlocked
// keyring on the session bus, and a private bus with no keyring on it.
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/SecretStore.h"

namespace {
const QString kKey = QStringLiteral("secret_store_test");

// A bus daemon of its own, which no keyring joins and which knows no
// services to start (the session bus's configuration would start the
// installed keyring on first use).
class PrivateBus {
public:
    PrivateBus()
    {
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)"
            + m_folder.path().toUtf8() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        config.close();
        m_daemon.start(
            QStringLiteral("dbus-daemon"), { "--config-file=" + config.fileName(), "--nofork", "--print-address=1" });
        if (m_daemon.waitForStarted(60000) && m_daemon.waitForReadyRead(60000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    const QString& address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};
} // namespace

TEST(SecretStoreTest, StoresReadsAndRemovesInTheSessionKeyring)
{
    ASSERT_TRUE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
        << "runs with the test services' keyring";
    KeychainSecretStore store;
    const QByteArray token = "tok \xC3\xA9 1";
    ASSERT_TRUE(QCoro::waitFor(store.write(kKey, token)).has_value());
    const auto read = QCoro::waitFor(store.read(kKey));
    ASSERT_TRUE(read.has_value()) << message(read.error()).toStdString();
    EXPECT_EQ(read->value, token);
    ASSERT_TRUE(QCoro::waitFor(store.remove(kKey)).has_value());
    EXPECT_EQ(QCoro::waitFor(store.read(kKey)).value().value, std::nullopt);
}

TEST(SecretStoreTest, ABusWithoutAKeyringAnswersNoKeyringAtOnce)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    KeychainSecretStore store(bus.address());

    const auto read = QCoro::waitFor(store.read(kKey));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), SecretStoreError::noKeyring);
    EXPECT_EQ(message(read.error()), QStringLiteral("no keyring available"));
    const auto written = QCoro::waitFor(store.write(kKey, "tok"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), SecretStoreError::noKeyring);
    const auto removed = QCoro::waitFor(store.remove(kKey));
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), SecretStoreError::noKeyring);

    // Nothing went to the session keyring instead.
    EXPECT_EQ(QCoro::waitFor(KeychainSecretStore().read(kKey)).value().value, std::nullopt);

    // A bus that is not there at all is no keyring either.
    const auto unreachable
        = QCoro::waitFor(KeychainSecretStore(QStringLiteral("unix:path=/nonexistent/bus")).read(kKey));
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error(), SecretStoreError::noKeyring);
}
