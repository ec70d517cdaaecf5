// The real executable under Xvfb: one running instance, later launches hand
// over their arguments and exit, termination signals quit cleanly; a path
// that is not a session folder is told; a display that cannot be reached is
// told, never met with a signal.
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Support/TestHome.h"
#include "Support/Wait.h"

namespace {

class Launcher {
public:
    // A returning user has done the onboarding: the recorder window holds the
    // recording bar.
    explicit Launcher(LaunchUser user = LaunchUser::firstRun)
        : m_env(launchEnvironment(m_home.path(), user))
    {
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments = {}, const QString& program = NORVELLA_BINARY,
        const std::function<void()>& inChild = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        if (inChild)
            process->setChildProcessModifier(inChild);
        process->setWorkingDirectory(m_home.path());
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(kHangDeadlineMs));
        return process;
    }

    void removeFromEnvironment(const QString& name) { m_env.remove(name); }
    void setEnvironment(const QString& name, const QString& value) { m_env.insert(name, value); }
    QString socket() const { return m_home.filePath("runtime/norvella.socket"); }
    QString path(const QString& relative) const { return m_home.filePath(relative); }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

// The titles of the top-level windows on the X display.
QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", { "-root", "-tree" });
    xwininfo.waitForFinished(kHangDeadlineMs);
    return QString::fromUtf8(xwininfo.readAllStandardOutput());
}

// How many top-level windows with a window class are titled `title` (Qt's
// hidden helper windows have none).
int windowsTitled(const QString& title)
{
    return int(windowTree().count(QStringLiteral("\"") + title + QStringLiteral("\": (\"")));
}

// Whether the frontmost window titled `title` is a dialog (an alert): the
// window list is in stacking order, the front first.
bool frontWindowIsADialog(const QString& title)
{
    const QString marker = QStringLiteral("\"") + title + QStringLiteral("\": (\"");
    for (const QString& line : windowTree().split(QLatin1Char('\n'))) {
        if (!line.contains(marker))
            continue;
        QProcess xprop;
        xprop.start("xprop", { "-id", line.trimmed().section(QLatin1Char(' '), 0, 0), "_NET_WM_WINDOW_TYPE" });
        xprop.waitForFinished(kHangDeadlineMs);
        return xprop.readAllStandardOutput().contains("_NET_WM_WINDOW_TYPE_DIALOG");
    }
    return false;
}

// Waits for `process` to exit, up to a deadline only a hang reaches, and
// prints how long that took: `what` names it.
bool exits(QProcess& process, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    const bool finished = process.waitForFinished(kHangDeadlineMs);
    std::printf(
        "%s: %s after %lld ms\n", what, finished ? "exited" : "still running", static_cast<long long>(clock.elapsed()));
    return finished;
}

// Runs the event loop until `done` holds, up to a deadline only a hang
// reaches, and prints how long that took: `what` names the event.
bool waitsFor(const char* what, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    const bool happened = processEventsUntil(done, kHangDeadlineMs);
    std::printf(
        "%s: %s after %lld ms\n", what, happened ? "seen" : "not seen", static_cast<long long>(clock.elapsed()));
    return happened;
}

// Stops `process` with SIGTERM; true when it exits 0 (it is killed when it
// does not exit at all, so that no test leaves it behind).
bool terminates(QProcess& process)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool finished = exits(process, "the instance, on SIGTERM");
    if (!finished) {
        process.kill();
        process.waitForFinished(kHangDeadlineMs);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray drain(QProcess& process, QByteArray& seen)
{
    seen += process.readAllStandardError();
    seen += process.readAllStandardOutput();
    return seen;
}

} // namespace

TEST(LaunchTest, LaterLaunchesHandOverAndExit)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    Launcher launcher;
    auto primary = launcher.start();
    QByteArray primaryOutput;
    ASSERT_TRUE(waitsFor("the instance's socket", [&] { return QFile::exists(launcher.socket()); }));
    ASSERT_TRUE(waitsFor("the main window", [&] { return windowTree().contains("\"Norvella\""); }))
        << "the main window is shown";

    auto second = launcher.start({ "norvella://auth?token=abc" });
    // It exits once it has handed over, without a window of its own.
    ASSERT_TRUE(exits(*second, "a later launch with a URL"));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    ASSERT_TRUE(waitsFor("the running instance's answer to the callback", [&] {
        return drain(*primary, primaryOutput).contains("Ignoring a sign-in callback");
    })) << "a callback that no sign-in asked for reaches the account manager, which ignores it";

    // A session folder, given relative to the later launch's working folder.
    const QString session = launcher.path("Videos/Norvella/2026-01-05_10-00-00");
    QDir().mkpath(session);
    QFile manifest(session + "/session.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    manifest.close();
    auto third = launcher.start({ "Videos/Norvella/2026-01-05_10-00-00" });
    ASSERT_TRUE(exits(*third, "a later launch with a folder"));
    EXPECT_EQ(third->exitCode(), 0);
    // The editor names its window after the recording's date.
    EXPECT_TRUE(waitsFor("the editor window", [&] { return windowTree().contains("\"Recording "); }));

    // A termination signal goes through the quit decision: idle, so it quits.
    ::kill(static_cast<pid_t>(primary->processId()), SIGTERM);
    ASSERT_TRUE(exits(*primary, "the instance, on SIGTERM"));
    EXPECT_EQ(primary->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(primary->exitCode(), 0);

    // The sign-in token never reaches a log.
    drain(*primary, primaryOutput);
    const QByteArray everything = primaryOutput + second->readAll() + third->readAll();
    EXPECT_FALSE(everything.contains("abc")) << everything.toStdString();
    EXPECT_FALSE(everything.contains("token")) << everything.toStdString();
}

// "--help" and "--version" answer and exit, with or without a display, and
// start no instance.
TEST(LaunchTest, HelpAndVersionAnswerAndExit)
{
    struct Case {
        QStringList arguments;
        QByteArray expected;
    };
    const Case cases[] = {
        { { "--help" }, "Usage: norvella [FOLDER | norvella:URL]..." },
        { { "-h" }, "Usage: norvella" },
        { { "/tmp", "--version" }, "norvella " },
    };
    for (const bool withDisplay : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString() + (withDisplay ? " with a display" : " without one"));
            Launcher launcher;
            if (!withDisplay)
                launcher.removeFromEnvironment("DISPLAY");
            auto process = launcher.start(c.arguments);
            // An answer ends the wait; the deadline is for a hang.
            const bool finished = exits(*process, "an answering launch");
            if (!finished)
                process->kill();
            ASSERT_TRUE(finished) << "the application started instead";
            EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
            const QByteArray output = process->readAllStandardOutput();
            EXPECT_TRUE(output.startsWith(c.expected)) << output.toStdString();
            EXPECT_FALSE(QFile::exists(launcher.socket()));
        }
    }
}

// A write to a reader that has gone fails where it is made and the program
// goes on to its own end: a broken pipe (the X server's, when a display dies
// mid-take) must not end a recording by SIGPIPE before it is saved. Here the
// standard output is a pipe whose reader is already closed.
TEST(LaunchTest, AWriteToAReaderThatHasGoneDoesNotEndTheProgram)
{
    const auto stdoutWithoutReader = [] {
        // In the child, before exec: the default disposition the program
        // would otherwise keep, and an output nobody will read.
        ::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
        }
    };
    const std::pair<QString, QStringList> programs[] = {
        { QStringLiteral(NORVELLA_BINARY), { "--version" } },
        { QStringLiteral(NORVELLA_DEV_PATH), { "record", "--help" } },
    };
    for (const auto& [program, arguments] : programs) {
        SCOPED_TRACE(program.toStdString());
        Launcher launcher;
        launcher.removeFromEnvironment("DISPLAY");
        auto process = launcher.start(arguments, program, stdoutWithoutReader);
        ASSERT_TRUE(exits(*process, "a program writing into a pipe without a reader"));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << "ended by signal " << process->exitCode();
        EXPECT_EQ(process->exitCode(), 0);
    }
}

TEST(LaunchTest, ACrashedInstanceDoesNotBlockTheNextStart)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    Launcher launcher;
    auto crashed = launcher.start();
    ASSERT_TRUE(waitsFor("the instance's socket", [&] { return QFile::exists(launcher.socket()); }));
    ASSERT_TRUE(waitsFor("the main window", [&] { return windowTree().contains("\"Norvella\""); }));
    crashed->kill();
    ASSERT_TRUE(exits(*crashed, "the killed instance"));
    ASSERT_TRUE(waitsFor("the main window gone", [&] { return !windowTree().contains("\"Norvella\""); }));
    ASSERT_TRUE(QFile::exists(launcher.socket())) << "the crash left its socket behind";

    // The window shows once the new instance holds the lock and listens.
    auto next = launcher.start();
    ASSERT_TRUE(waitsFor("the new instance's window", [&] { return windowTree().contains("\"Norvella\""); }));
    auto later = launcher.start();
    ASSERT_TRUE(exits(*later, "a later launch"));
    EXPECT_EQ(later->exitCode(), 0) << "the new instance answers";
    EXPECT_EQ(next->state(), QProcess::Running);
    next->terminate();
    EXPECT_TRUE(exits(*next, "the new instance, on SIGTERM"));
}

// A termination signal quits even while a modal alert is up: one shown for
// the first launch's own argument, before the application's event loop
// runs, and one shown for a later launch's argument.
TEST(LaunchTest, ATerminationSignalQuitsUnderAModalAlert)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    for (const bool fromLaterLaunch : { false, true }) {
        SCOPED_TRACE(fromLaterLaunch ? "later launch" : "first launch");
        Launcher launcher;
        const QString notASession = launcher.path("Videos/not-a-session");
        QDir().mkpath(notASession);
        auto primary = launcher.start(fromLaterLaunch ? QStringList {} : QStringList { notASession });
        ASSERT_TRUE(waitsFor("the instance's socket", [&] { return QFile::exists(launcher.socket()); }));
        if (fromLaterLaunch) {
            ASSERT_TRUE(waitsFor("the main window", [&] { return windowsTitled("Norvella") == 1; }));
            auto later = launcher.start({ notASession });
            ASSERT_TRUE(exits(*later, "a later launch"));
        }
        // The main window and the "Invalid Session Folder" alert.
        ASSERT_TRUE(waitsFor("the main window and the alert", [&] { return windowsTitled("Norvella") == 2; }))
            << windowTree().toStdString();
        EXPECT_TRUE(terminates(*primary));
    }
}

// A FIFO where a session document belongs never holds up the main thread:
// the session opens (or fails to) at once, later launches are answered and
// a termination signal quits.
TEST(LaunchTest, AFifoInASessionFolderDoesNotHangTheApplication)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    Launcher launcher;
    const QString edits = launcher.path("Videos/Norvella/2026-01-05_10-00-00");
    QDir().mkpath(edits);
    QFile manifest(edits + "/session.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    manifest.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(edits + "/edits.json").constData(), 0600), 0);
    const QString session = launcher.path("Videos/Norvella/2026-01-06_10-00-00");
    QDir().mkpath(session);
    ASSERT_EQ(::mkfifo(QFile::encodeName(session + "/session.json").constData(), 0600), 0);

    auto primary = launcher.start({ edits });
    ASSERT_TRUE(waitsFor("the instance's socket", [&] { return QFile::exists(launcher.socket()); }));
    EXPECT_TRUE(waitsFor("the editor window", [&] { return windowTree().contains("\"Recording "); }))
        << "the editor opens with the default edit document";
    for (const QStringList& arguments : { QStringList { session }, QStringList {} }) {
        auto later = launcher.start(arguments);
        // A hung instance never answers.
        ASSERT_TRUE(exits(*later, "a later launch")) << "the running instance answers";
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
    }
    EXPECT_TRUE(terminates(*primary));
}

// A path on the command line that is not a session folder gets the
// "Invalid Session Folder" alert in front of the recorder window, from the
// first launch and from a later one; what is not a path (an option, Qt's own with
// its value, a URL of another scheme) is left alone.
TEST(LaunchTest, APathThatIsNotASessionFolderIsTold)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    struct Case {
        const char* name;
        std::function<QString(Launcher&)> make;
    };
    const Case cases[] = {
        { "a missing path", [](Launcher& launcher) { return launcher.path("Videos/missing"); } },
        { "a file",
            [](Launcher& launcher) {
                QFile file(launcher.path("notes.txt"));
                file.open(QIODevice::WriteOnly);
                return file.fileName();
            } },
        { "a folder without session.json",
            [](Launcher& launcher) {
                QDir().mkpath(launcher.path("Videos/no-manifest"));
                return launcher.path("Videos/no-manifest");
            } },
    };
    const QStringList ignored { "--unknown-option", "-style", "fusion", "https://example.com/x" };
    for (const Case& c : cases) {
        for (const bool fromLaterLaunch : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (fromLaterLaunch ? " from a later launch" : " from the first"));
            Launcher launcher(LaunchUser::returning);
            const QString path = c.make(launcher);
            auto primary = launcher.start(fromLaterLaunch ? ignored : ignored + QStringList { path });
            ASSERT_TRUE(waitsFor("the instance's socket", [&] { return QFile::exists(launcher.socket()); }));
            if (fromLaterLaunch) {
                ASSERT_TRUE(waitsFor("the recorder window", [&] { return windowsTitled("Norvella") == 1; }))
                    << windowTree().toStdString();
                auto later = launcher.start({ path });
                // A later launch is a whole Qt start-up before it hands over.
                ASSERT_TRUE(exits(*later, "a later launch with the path"));
                EXPECT_EQ(later->exitCode(), 0);
            }
            // The recorder window and the alert, in front of it.
            EXPECT_TRUE(waitsFor("the alert in front of the recorder window", [&] {
                return windowsTitled("Norvella") == 2 && frontWindowIsADialog("Norvella");
            })) << windowTree().toStdString();
            EXPECT_TRUE(terminates(*primary));
        }
    }
}

// Without a display that answers (none named, or one where no server is),
// the application says so and exits non-zero; a session folder it was asked
// for that is not one is told on stderr, there being no window to tell it in.
TEST(LaunchTest, ADisplayThatCannotBeReachedIsTold)
{
    for (const bool named : { true, false }) {
        SCOPED_TRACE(named ? "an unreachable display" : "no display");
        Launcher launcher;
        if (named)
            launcher.setEnvironment("DISPLAY", unreachableDisplay());
        else
            launcher.removeFromEnvironment("DISPLAY");
        auto process = launcher.start({ launcher.path("Videos/missing") });
        ASSERT_TRUE(exits(*process, "a launch without a display"));
        const QString err = QString::fromUtf8(process->readAllStandardError());
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_NE(process->exitCode(), 0);
        EXPECT_TRUE(err.contains("norvella: Cannot connect to the X display")) << err.toStdString();
        EXPECT_TRUE(err.contains("Invalid Session Folder")) << err.toStdString();
        EXPECT_FALSE(err.contains("qt.qpa")) << err.toStdString();
    }
}
