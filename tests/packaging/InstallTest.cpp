// `make install` and `make uninstall` into temporary prefixes with private XDG
// folders: the installed desktop entry, the icon and the "norvella:" handler
// registration, the browser's hand-over through xdg-open to the running
// installed binary under Xvfb, and an uninstall that leaves the prefix and the
// user's handler as they were.
#include <csignal>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Support/TestHome.h"
#include "Support/Wait.h"

namespace {

// Sent as the sign-in token: it must reach the running instance and no output.
constexpr char kToken[] = "Qz7tok9secret";

struct Result {
    int exitCode = -1;
    QString output;
};

class Desktop {
public:
    Desktop()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MAKEFLAGS", "MAKELEVEL", "MFLAGS" })
            m_env.remove(QString::fromLatin1(name));
        // `make install` builds first; a compiler cache that follows HOME
        // would otherwise start an empty cache inside the private one.
        if (!m_env.contains("CCACHE_DIR")) {
            const QString cacheHome = m_env.value("XDG_CACHE_HOME", QDir::homePath() + "/.cache");
            m_env.insert("CCACHE_DIR", cacheHome + "/ccache");
        }
        m_env.insert("HOME", path("home"));
        m_env.insert("XDG_CONFIG_HOME", path("home/.config"));
        m_env.insert("XDG_DATA_HOME", path("home/.local/share"));
        m_env.insert("XDG_CACHE_HOME", path("home/.cache"));
        m_env.insert("XDG_CONFIG_DIRS", path("system/config"));
        m_env.insert("XDG_DATA_DIRS", path("system/data"));
        m_env.insert("XDG_RUNTIME_DIR", path("runtime"));
        // xdg-open falls back to a web browser when the hand-over fails; none may run.
        m_env.insert("BROWSER", "false");
        for (const char* folder : { "home", "system/config", "system/data", "runtime" })
            QDir().mkpath(path(QString::fromLatin1(folder)));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Every instance of the application this desktop starts, directly or
        // through xdg-open, reads its settings here.
        pointAppAtLoopbackGuard(path("home/.config"));
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    void set(const QString& name, const QString& value) { m_env.insert(name, value); }
    const QProcessEnvironment& environment() const { return m_env; }

    Result run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return { -1, QStringLiteral("timed out: ") + QString::fromLocal8Bit(process.readAll()) };
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll()) };
    }

    Result make(const QString& target, const QStringList& variables = {}) const
    {
        QStringList arguments { "-s", "-C", QStringLiteral(NORVELLA_SOURCE_DIR), target,
            QStringLiteral("BUILD_DIR=") + QStringLiteral(NORVELLA_BUILD_DIR), "JOBS=1" };
        return run("make", arguments + variables, 600000);
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_env;
};

// Every file and folder below `root` (folders end in "/"), with each file's
// content, so that a comparison shows anything added, removed or changed.
QStringList tree(const QString& root)
{
    QStringList entries;
    if (!QFileInfo(root).isDir())
        return entries;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        if (info.isDir()) {
            entries.append(name + "/");
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            entries.append(name + " = " + QString::fromUtf8(file.readAll().toBase64()));
        }
    }
    entries.sort();
    return entries;
}

QString desktopKey(const QString& entryPath, const QString& key)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + "=";
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The X window id of the application window titled `title` (one with a
// WM_CLASS: Qt's own helper windows have none), or empty.
QString windowId(const Desktop& desktop, const QString& title)
{
    const Result result = desktop.run("xwininfo", { "-root", "-tree" }, 5000);
    const QRegularExpression pattern(
        QStringLiteral("(0x[0-9a-f]+) \"%1\": \\(\"").arg(QRegularExpression::escape(title)));
    const QRegularExpressionMatch match = pattern.match(result.output);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

TEST(InstallTest, TheInstalledEntryReceivesNorvellaLinksAndUninstallLeavesNothing)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    Desktop desktop;
    // The default prefix, ~/.local, with HOME pointed at an empty folder.
    const QString prefix = desktop.path("home/.local");
    const QStringList homeBefore = tree(desktop.path("home"));

    const Result install = desktop.make("install");
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString entry = prefix + "/share/applications/norvella.desktop";
    const Result validation = desktop.run("desktop-file-validate", { entry });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    EXPECT_EQ(validation.output.trimmed(), QString()) << "no warnings or hints";
    EXPECT_EQ(desktopKey(entry, "Exec"), prefix + "/bin/norvella %u");
    EXPECT_EQ(desktopKey(entry, "MimeType"), "x-scheme-handler/norvella;");
    EXPECT_EQ(desktopKey(entry, "Icon"), "norvella");
    EXPECT_TRUE(QFileInfo(prefix + "/bin/norvella").isExecutable());
    EXPECT_TRUE(QFileInfo::exists(prefix + "/share/icons/hicolor/scalable/apps/norvella.svg"));
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 }) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/norvella.png").arg(prefix).arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        // The tile fills the middle; the corners stay transparent.
        if (!icon.isNull()) {
            EXPECT_EQ(icon.pixelColor(size / 2, size / 2).alpha(), 255) << size;
            EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << size;
        }
    }
    const Result handler = desktop.run("xdg-mime", { "query", "default", "x-scheme-handler/norvella" });
    EXPECT_EQ(handler.output.trimmed(), "norvella.desktop");

    // The installed binary runs; the browser hands the link over through the
    // desktop's opener, whose launch of the entry forwards it and exits.
    QProcess primary;
    // The application keeps its own data in its HOME: another one than the
    // install's, whose HOME must end up as it was.
    QProcessEnvironment appEnvironment = desktop.environment();
    appEnvironment.insert("HOME", desktop.path("app-home"));
    primary.setProcessEnvironment(appEnvironment);
    primary.setProcessChannelMode(QProcess::MergedChannels);
    primary.start(prefix + "/bin/norvella", {});
    ASSERT_TRUE(primary.waitForStarted(kHangDeadlineMs));
    QByteArray primaryOutput;
    const auto drained = [&] { return primaryOutput += primary.readAll(); };
    ASSERT_TRUE(
        processEventsUntil([&] { return QFileInfo::exists(desktop.path("runtime/norvella.socket")); }, kHangDeadlineMs))
        << drained().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return !windowId(desktop, "Norvella").isEmpty(); }, kHangDeadlineMs));

    const Result opened = desktop.run("xdg-open", { QStringLiteral("norvella://auth?token=") + kToken }, 15000);
    EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return drained().contains("sign-in callback"); }, kHangDeadlineMs))
        << primaryOutput.toStdString();

    // The window carries the application's icon for the window manager, and
    // the class by which docks match it to the entry.
    const Result window
        = desktop.run("xprop", { "-id", windowId(desktop, "Norvella"), "WM_CLASS", "_NET_WM_ICON" }, 5000);
    EXPECT_TRUE(window.output.contains("Icon (16 x 16)")) << window.output.left(300).toStdString();
    EXPECT_TRUE(window.output.contains(", \"" + desktopKey(entry, "StartupWMClass") + "\"\n"))
        << window.output.left(300).toStdString();

    ::kill(static_cast<pid_t>(primary.processId()), SIGTERM);
    EXPECT_TRUE(primary.waitForFinished(kHangDeadlineMs));
    EXPECT_EQ(primary.exitCode(), 0);
    drained();
    EXPECT_FALSE(primaryOutput.contains(kToken)) << primaryOutput.toStdString();
    EXPECT_FALSE(opened.output.contains(kToken)) << opened.output.toStdString();

    const Result uninstall = desktop.make("uninstall");
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    EXPECT_EQ(tree(desktop.path("home")), homeBefore) << "HOME holds nothing of the install";
    const Result after = desktop.run("xdg-mime", { "query", "default", "x-scheme-handler/norvella" });
    EXPECT_EQ(after.output.trimmed(), QString());
}

TEST(InstallTest, AnotherPrefixKeepsWhatWasThereAndTheHandlerItReplaced)
{
    Desktop desktop;
    // A prefix the desktop searches, already holding another application that
    // was the user's handler of the scheme. (No space in it: xdg-utils splits
    // the data folders at spaces.)
    const QString prefix = desktop.path("opt/apps");
    desktop.set("XDG_DATA_DIRS", prefix + "/share");
    const QByteArray other = "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
                             "MimeType=x-scheme-handler/norvella;\n";
    writeFile(prefix + "/share/applications/other.desktop", other);
    ASSERT_EQ(desktop.run("update-desktop-database", { prefix + "/share/applications" }).exitCode, 0);
    ASSERT_EQ(desktop.run("xdg-mime", { "default", "other.desktop", "x-scheme-handler/norvella" }).exitCode, 0);
    const QStringList prefixBefore = tree(prefix);

    const Result install = desktop.make("install", { "PREFIX=" + prefix });
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    EXPECT_FALSE(install.output.contains("note:")) << "the prefix is among the data folders";
    EXPECT_EQ(desktop.run("xdg-mime", { "query", "default", "x-scheme-handler/norvella" }).output.trimmed(),
        "norvella.desktop");
    const QString entry = prefix + "/share/applications/norvella.desktop";
    EXPECT_EQ(desktopKey(entry, "Exec"), prefix + "/bin/norvella %u");
    const Result validation = desktop.run("desktop-file-validate", { entry });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    // The desktop database lists both handlers of the scheme.
    QFile cache(prefix + "/share/applications/mimeinfo.cache");
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cache.readAll().contains("norvella.desktop"));
    cache.close();

    // A second install over the first changes nothing that uninstall restores.
    ASSERT_EQ(desktop.make("install", { "PREFIX=" + prefix }).exitCode, 0);

    const Result uninstall = desktop.make("uninstall", { "PREFIX=" + prefix });
    ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output.toStdString();
    EXPECT_EQ(tree(prefix), prefixBefore);
    EXPECT_EQ(
        desktop.run("xdg-mime", { "query", "default", "x-scheme-handler/norvella" }).output.trimmed(), "other.desktop");

    // Nothing is left to uninstall: a clear error, and nothing changes.
    const Result again = desktop.make("uninstall", { "PREFIX=" + prefix });
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.output.contains("not installed")) << again.output.toStdString();
    EXPECT_EQ(tree(prefix), prefixBefore);
}
