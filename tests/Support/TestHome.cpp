/*
 * Moves the process's home and XDG folders into a temporary directory for the lifetime of a
 * TestHome, and prepares the same kind of home for an application a test launches. For a launch,
 * the settings file is written first, with the guard's origin in it, and the returned environment
 * then points the application at that folder. The rest runs the event loop until a condition or
 * idleness, and finds display numbers without a server.
 */
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include "Cloud/ServiceOrigins.h"
#include "Support/LoopbackGuard.h"
#include "Support/TestHome.h"

namespace {
const char* const kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_VIDEOS_DIR" };
}

TestHome::TestHome()
{
    // qgetenv gives a null value for an unset variable and an empty one for a variable set to
    // nothing; the destructor relies on that difference to unset the first and restore the second.
    for (const char* name : kVariables)
        m_saved[name] = qgetenv(name);
    const QString home = m_dir.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("XDG_VIDEOS_DIR", (home + "/Videos").toUtf8());
    QDir().mkpath(home + "/Videos");
}

TestHome::~TestHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so this pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

namespace {
// The application's settings file below an XDG_CONFIG_HOME.
QString settingsFile(const QString& configHome)
{
    return configHome + "/Norvella/Norvella.conf";
}

// Sets `key` to `value` in the settings file unless it holds the key already.
void setIfAbsent(const QString& file, const QString& key, const QVariant& value)
{
    QSettings settings(file, QSettings::IniFormat);
    if (!settings.contains(key))
        settings.setValue(key, value);
    // Writes the file now, so that status() covers the write and a launched application finds the
    // values.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qFatal("cannot write the launched application's settings %s", qPrintable(file));
}
} // namespace

void pointAppAtLoopbackGuard(const QString& configHome)
{
    for (const QString& key : { ServiceOrigins::kApiOriginKey, ServiceOrigins::kWebOriginKey })
        setIfAbsent(settingsFile(configHome), key, LoopbackGuard::origin());
}

bool processEventsUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (!deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents();
        // Without WaitForMoreEvents this does not block, and false means the pass handled nothing.
        // A timer due later does not count as work.
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return true;
    }
    return false;
}

QProcessEnvironment launchEnvironment(const QString& home, LaunchUser user)
{
    const QString runtime = home + "/runtime";
    QDir().mkpath(runtime);
    pointAppAtLoopbackGuard(home + "/.config");
    if (user == LaunchUser::returning)
        setIfAbsent(settingsFile(home + "/.config"), QStringLiteral("hasCompletedOnboarding"), true);
    // The XDG base directory specification wants the runtime folder accessible to its owner only
    // (0700).
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The launched application must not inherit the platform plugin chosen for the test program.
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("LC_ALL", "C");
    return env;
}

namespace {

// Whether an X server answers on the abstract socket of display `number` in
// this process's network, where the test displays listen (scripts/xvfb.sh).
bool answersOnAbstractSocket(int number)
{
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The leading zero byte marks an abstract name, which has no terminator: the length passed to
    // connect decides where it ends. For display 250 the name has 19 bytes, so the length is the
    // offset of sun_path plus 20.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                               socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size()))
        == 0;
    ::close(fd);
    return connected;
}

} // namespace

QString unreachableDisplay()
{
    for (int number = 250;; ++number) {
        // A number counts as taken if any of the three signs is there: with only a lock file for
        // 250, the result is ":251".
        if (!answersOnAbstractSocket(number) && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

QString sourcePath(const QString& relative)
{
    return QDir(QStringLiteral(NORVELLA_SOURCE_DIR)).filePath(relative);
}
