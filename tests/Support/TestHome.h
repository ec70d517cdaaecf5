// Test helpers shared by every test program.
#pragma once

#include <functional>
#include <map>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders of this process at a fresh temporary folder
// for the lifetime of the object, and restores them afterwards.
class TestHome {
public:
    TestHome();
    ~TestHome();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, QByteArray> m_saved;
};

// Runs the event loop until `done` is true or `timeoutMs` passes; returns `done()`.
// The default deadline is only reached by a fault, so it is long enough for a
// machine busy with other work.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// Runs the event loop until nothing in it is ready to run: every posted event
// and due timer has run, and whatever they posted in turn. This is the wait
// for work the event loop itself carries out (a fake that answers on the
// next turn, a queued signal); work on another thread or in another process
// is waited for through its result with processEventsUntil. False when the
// loop does not fall idle within `timeoutMs`.
bool processEventsUntilIdle(int timeoutMs = 30000);

// The environment of an executable a test starts on its display: this
// process's, with HOME, the XDG folders and a private XDG_RUNTIME_DIR (made
// here) inside `home`, the C locale, and Qt's platform left to the display.
// Its settings (made here) name this program's loopback guard as the
// service's origins (pointAppAtLoopbackGuard). A returning user has completed
// the onboarding, so the recorder window shows the recording bar; only the
// onboarding's own tests start as a new user.
enum class LaunchUser { returning, firstRun };
QProcessEnvironment launchEnvironment(const QString& home, LaunchUser user = LaunchUser::returning);

// A display name (":250" or above) where no X server listens on this
// machine, for a program that must find its display unreachable.
QString unreachableDisplay();

// Sets, in the settings of an application whose XDG_CONFIG_HOME is
// `configHome`, this program's LoopbackGuard as the service's API and web
// origins, leaving origins already set there as they are: whatever the
// application would ask of the real service then fails the test instead of
// leaving the machine. Every launch of the application by a test goes
// through here (launchEnvironment does it).
void pointAppAtLoopbackGuard(const QString& configHome);

// The source tree (for fixtures).
QString sourcePath(const QString& relative);
