// Test helpers shared by every test program.
#pragma once

#include <functional>
#include <map>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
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
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// The source tree (for fixtures).
QString sourcePath(const QString& relative);
