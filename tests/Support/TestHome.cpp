#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "Support/TestHome.h"

namespace {
const char* const kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_VIDEOS_DIR" };
}

TestHome::TestHome()
{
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
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QProcessEnvironment launchEnvironment(const QString& home, LaunchUser user)
{
    const QString runtime = home + "/runtime";
    QDir().mkpath(runtime);
    if (user == LaunchUser::returning) {
        const QString settings = home + "/.config/Norvella/Norvella.conf";
        QDir().mkpath(QFileInfo(settings).path());
        QFile file(settings);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("[General]\nhasCompletedOnboarding=true\n");
    }
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("LC_ALL", "C");
    return env;
}

QString unreachableDisplay()
{
    for (int number = 250;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

QString sourcePath(const QString& relative)
{
    return QDir(QStringLiteral(NORVELLA_SOURCE_DIR)).filePath(relative);
}
