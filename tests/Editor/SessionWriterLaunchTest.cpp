// One writer per session, between real processes: while the editor of one
// instance of the application has a session open, the developer tool's
// writing commands (edit, share) on the same folder (another process, another
// runtime folder) are refused with the editor's message and change nothing;
// once that editor is gone, even by a crash, an edit goes through. Readers
// are not writers: an export never keeps an editor opened beside it from
// being the session's writer, and an editor that opened read-only beside
// another writer becomes the writer once that one lets go.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/SessionLock.h"
#include "PreviewSession.h"
#include "Support/LockHolder.h"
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

ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_BINARY), arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return { tool.exitCode(), QString::fromUtf8(tool.readAllStandardError()) };
}

ToolRun edit(const fs::path& session, const QStringList& operation)
{
    return runTool(QStringList { QStringLiteral("edit"), QString::fromStdString(session.string()) } + operation);
}

bool heldElsewhere(const fs::path& session)
{
    const auto lock = SessionLock::acquire(session);
    return !lock && lock.error().kind == SessionLockError::Kind::heldElsewhere;
}

// A copy of the recorded fixture session with stems of 12.5 s in `home`.
fs::path makeSession(const QTemporaryDir& home)
{
    const fs::path session = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
    fs::create_directories(session.parent_path());
    fs::copy(
        fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", session, fs::copy_options::recursive);
    const std::string failure
        = PreviewSession::makeStems(session, 640, 400, QStringLiteral("testsrc=size=320x180"), false);
    EXPECT_TRUE(failure.empty()) << failure;
    return session;
}

// The application on `session`, in its own home.
std::unique_ptr<QProcess> openEditor(const QTemporaryDir& home, const fs::path& session)
{
    auto app = std::make_unique<QProcess>();
    app->setProcessEnvironment(launchEnvironment(home.path()));
    app->start(QStringLiteral(NORVELLA_BINARY), { QString::fromStdString(session.string()) });
    EXPECT_TRUE(app->waitForStarted(5000));
    return app;
}

void quit(QProcess& app)
{
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

} // namespace

TEST(SessionWriterLaunchTest, AnEditorHoldsItsSessionAgainstTheToolUntilItIsGone)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    QTemporaryDir home;
    const fs::path session = makeSession(home);
    const auto app = openEditor(home, session);
    ASSERT_TRUE(processEventsUntil([&] { return heldElsewhere(session); }, 30000)) << "the editor took no lock";
    const auto speedSaved
        = [&] { return readFile(session / "edits.json").find("\"playbackSpeed\": 1.5") != std::string::npos; };
    const std::string manifest = readFile(session / "session.json");

    // Sharing writes the movie and its link into the folder: a writer too.
    // Nothing listens at the service's address, and nothing is sent to it.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const QString folder = QString::fromStdString(session.string());
    for (const QStringList& writer : { QStringList { "edit", folder, "commitPlaybackSpeed", "1.5" },
             QStringList { "share", folder, "--api-origin", origin, "--token", "T" } }) {
        SCOPED_TRACE(writer.first().toStdString());
        const ToolRun refused = runTool(writer);
        EXPECT_NE(refused.exitCode, 0) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("This recording is open in another window")) << refused.err.toStdString();
    }
    EXPECT_FALSE(speedSaved()) << readFile(session / "edits.json");
    EXPECT_FALSE(fs::exists(session / "export.mp4"));
    EXPECT_EQ(readFile(session / "session.json"), manifest);

    // A crash lets go of the session.
    ::kill(pid_t(app->processId()), SIGKILL);
    ASSERT_TRUE(app->waitForFinished(10000));
    const ToolRun accepted = edit(session, { QStringLiteral("commitPlaybackSpeed"), QStringLiteral("1.5") });
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_TRUE(speedSaved()) << readFile(session / "edits.json");
}

// An editor opened while the tool exports the session is its writer, during
// the export (held still here while the editor opens) and after it.
TEST(SessionWriterLaunchTest, AnExportNeverKeepsAnEditorFromWriting)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    QTemporaryDir home;
    const fs::path session = makeSession(home);
    QProcess exporter;
    exporter.start(QStringLiteral(NORVELLA_DEV_BINARY),
        { "export", QString::fromStdString(session.string()), home.filePath("out.mp4"), "--resolution", "720p", "--fps",
            "30" });
    QByteArray exportOutput;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            exporter.waitForReadyRead(50);
            exportOutput += exporter.readAllStandardOutput();
            return exportOutput.contains("Exporting ") || exporter.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(exportOutput.contains("Exporting ")) << exporter.readAllStandardError().toStdString();
    ::kill(pid_t(exporter.processId()), SIGSTOP);

    const auto app = openEditor(home, session);
    EXPECT_TRUE(processEventsUntil([&] { return lockHolder(session) == app->processId(); }, 30000))
        << "the editor opened read-only beside the export";
    ::kill(pid_t(exporter.processId()), SIGCONT);
    ASSERT_TRUE(exporter.waitForFinished(120000));
    EXPECT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath("out.mp4")));
    EXPECT_TRUE(processEventsUntil([&] { return lockHolder(session) == app->processId(); }, 30000))
        << "the editor is still read-only after the export";
    quit(*app);
}

// An editor opened while another writer (here this test) holds the session
// is read-only; once that writer lets go, the editor takes the session over.
TEST(SessionWriterLaunchTest, AReadOnlyEditorBecomesTheWriterOnceTheOtherLetsGo)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the Xvfb display of the test services";
    QTemporaryDir home;
    const fs::path session = makeSession(home);
    auto lock = SessionLock::acquire(session);
    ASSERT_TRUE(lock);
    std::optional<SessionLock> held(std::move(*lock));
    const auto app = openEditor(home, session);
    QByteArray log;
    ASSERT_TRUE(processEventsUntil([&] {
        log += app->readAllStandardError();
        return log.contains("showing it read-only");
    })) << log.toStdString();

    held.reset();
    EXPECT_TRUE(processEventsUntil([&] { return lockHolder(session) == app->processId(); }))
        << "the editor stayed read-only";
    quit(*app);
}
