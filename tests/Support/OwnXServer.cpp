/*
 * Runs a shell script as a child process that starts an X server, reports it on one line and then
 * outlives it by a moment to clean up. The constructor blocks until that line arrives, and a
 * positive m_pid marks the server as running from then on. Ending the server ends the script, so
 * kill() and the destructor signal the server and then wait for the script.
 */
#include <csignal>

#include <QDeadlineTimer>
#include <QDir>

#include "Support/OwnXServer.h"

OwnXServer::OwnXServer(const QString& screen, bool resetsWhenLastClientLeaves)
{
    // The script prints "<number> <pid>" once the server answers and stays
    // until the server ends.
    const QString script = QStringLiteral(R"(
        source "$1/scripts/xvfb.sh"
        folder=$(mktemp -d /tmp/norvella-display.XXXXXX) || exit 1
        trap 'rm -rf "$folder"' EXIT
        start_xvfb "$folder" "$2" "$3" || { echo "$xvfb_error" >&2; exit 1; }
        echo "$display $xvfb_pid"
        wait "$xvfb_pid"
    )");
    // The second "bash" becomes $0, so the source folder is $1, the screen $2 and the reset choice
    // $3, empty when not wanted.
    m_starter.start(QStringLiteral("bash"),
        { QStringLiteral("-c"), script, QStringLiteral("bash"), QStringLiteral(NORVELLA_SOURCE_DIR), screen,
            resetsWhenLastClientLeaves ? QStringLiteral("resets") : QString() });
    QDeadlineTimer deadline(std::chrono::seconds(120));
    while (!m_starter.canReadLine() && m_starter.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_starter.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    const QStringList started = QString::fromUtf8(m_starter.readLine()).trimmed().split(' ');
    // "99 1234" gives display ":99" and pid 1234.
    if (started.size() == 2 && started[1].toLongLong() > 0) {
        m_display = ':' + started[0];
        m_pid = started[1].toLongLong();
        return;
    }
    m_error = QString::fromUtf8(m_starter.readAllStandardError()).trimmed();
    if (m_error.isEmpty())
        m_error = QStringLiteral("no X server within two minutes");
    m_starter.kill();
    m_starter.waitForFinished();
}

OwnXServer::~OwnXServer()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGTERM);
    m_starter.waitForFinished(-1);
}

void OwnXServer::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(pid_t(m_pid), SIGKILL);
    // Zeroed so that the destructor does not signal a pid the system may have reused.
    m_pid = 0;
    m_starter.waitForFinished(-1);
}
