// One writer per session, between real processes: while the editor of one
// instance of the application has a session open, the developer tool's edit
// of the same folder (another process, another runtime folder) is refused
// with the editor's message and changes nothing; once that editor is gone,
// even by a crash, the edit goes through.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/SessionLock.h"
#include "PreviewSession.h"
#include "Support/TestHome.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ToolRun {
    int exitCode = -1;
    QString err;
};

ToolRun edit(const fs::path& session, const QStringList& operation)
{
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_BINARY),
        QStringList { QStringLiteral("edit"), QString::fromStdString(session.string()) } + operation);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardError()) };
}

bool heldElsewhere(const fs::path& session)
{
    const auto lock = SessionLock::acquire(session);
    return !lock && lock.error().kind == SessionLockError::Kind::heldElsewhere;
}

} // namespace

TEST(SessionWriterLaunchTest, AnEditorHoldsItsSessionAgainstTheToolUntilItIsGone)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    QTemporaryDir home;
    const fs::path session = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
    fs::create_directories(session.parent_path());
    fs::copy(
        fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", session, fs::copy_options::recursive);
    const std::string failure
        = PreviewSession::makeStems(session, 640, 400, QStringLiteral("testsrc=size=320x180"), false);
    ASSERT_TRUE(failure.empty()) << failure;

    QProcess app;
    app.setProcessEnvironment(launchEnvironment(home.path()));
    app.start(QStringLiteral(NORVELLA_BINARY), { QString::fromStdString(session.string()) });
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(processEventsUntil([&] { return heldElsewhere(session); }, 30000)) << "the editor took no lock";
    const auto speedSaved
        = [&] { return readFile(session / "edits.json").find("\"playbackSpeed\": 1.5") != std::string::npos; };

    const ToolRun refused = edit(session, { QStringLiteral("commitPlaybackSpeed"), QStringLiteral("1.5") });
    EXPECT_NE(refused.exitCode, 0) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("This recording is open in another window")) << refused.err.toStdString();
    EXPECT_FALSE(speedSaved()) << readFile(session / "edits.json");

    // A crash lets go of the session.
    ::kill(pid_t(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(10000));
    const ToolRun accepted = edit(session, { QStringLiteral("commitPlaybackSpeed"), QStringLiteral("1.5") });
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_TRUE(speedSaved()) << readFile(session / "edits.json");
}
