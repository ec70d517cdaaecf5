// The real executable under Xvfb opens the editor for a session folder given
// on its command line; the window is titled after the recording's date.
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Support/TestHome.h"

namespace fs = std::filesystem;

namespace {

QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", { "-root", "-tree" });
    xwininfo.waitForFinished(5000);
    return QString::fromUtf8(xwininfo.readAllStandardOutput());
}

} // namespace

TEST(EditorLaunchTest, TheBinaryOpensTheEditorTitledAfterTheRecording)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    QTemporaryDir home;
    const fs::path session = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
    fs::create_directories(session.parent_path());
    fs::copy(
        fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", session, fs::copy_options::recursive);
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("LC_ALL", "C");
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(NORVELLA_BINARY), { QString::fromStdString(session.string()) });
    ASSERT_TRUE(app.waitForStarted(5000));
    // The C locale's medium date and short time.
    EXPECT_TRUE(processEventsUntil([] { return windowTree().contains("\"Recording 1 Mar 2026 10:15"); }, 20000))
        << windowTree().toStdString();
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(10000));
}
