// An X server a test starts and ends itself (a display that goes away under
// what it tests), started the way every test display is (scripts/xvfb.sh):
// on a number no other server of this run or this machine holds, with its
// socket where the run's other displays have theirs.
#pragma once

#include <QProcess>
#include <QString>

class OwnXServer {
public:
    // Starts the server with one screen of `screen` ("640x480x24") and waits
    // until it accepts connections, with a deadline only a hang reaches.
    // With `resetsWhenLastClientLeaves`, the server resets as a bare
    // display server does (the test displays otherwise do not).
    explicit OwnXServer(const QString& screen, bool resetsWhenLastClientLeaves = false);
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Whether it came up; otherwise error() says why.
    bool isRunning() const { return m_pid > 0; }
    QString error() const { return m_error; }
    // Its display name, ":<number>".
    QString display() const { return m_display; }
    // Ends the server at once (SIGKILL), as a server that dies, and waits
    // until it is gone.
    void kill();

private:
    QProcess m_starter; // scripts/xvfb.sh's start, waiting on the server
    qint64 m_pid = 0;
    QString m_display;
    QString m_error;
};
