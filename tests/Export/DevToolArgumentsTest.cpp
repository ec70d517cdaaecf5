// norvella-dev under a display: the commands' own options reach them (Qt's
// parser never sees them), and every command answers --help. With a display
// that cannot be reached, the commands that need none run and "record" says
// so; none ends by a signal.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ExportRunTestSupport.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// What one run of the tool left behind. A status of -1 means there is no exit code to report: the
// tool did not start, ran out of time or was ended by a signal.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// The tool with the test's display (or `display`) and Qt's own platform
// choice (xcb), as a developer's shell runs it.
ToolRun runTool(const QStringList& args, const QString& display = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Null, the default, keeps the inherited display; an empty but non-null string would be passed
    // on as the value.
    if (!display.isNull())
        env.insert(QStringLiteral("DISPLAY"), display);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(NORVELLA_DEV), args);
    // Also false when the program could not start. After a timeout the QProcess destructor kills
    // the tool, so it does not outlive the call.
    if (!tool.waitForFinished(120000))
        return {};
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
        QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError()) };
}
} // namespace

TEST(DevToolArgumentsTest, AnUnreachableDisplayStopsOnlyTheRecording)
{
    QTemporaryDir dir;
    const QString session = QString::fromStdString(
        exporttest::writeSession(dir.filePath("session").toStdString(), 320, 200, 30).string());
    const QString display = unreachableDisplay();
    struct Case {
        QStringList args;
        bool succeeds;
    };
    const Case cases[] = {
        { { "session-dump", session }, true },
        { { "export", session, dir.filePath("out.mp4"), "--resolution", "720p", "--fps", "30" }, true },
        { { "render", session, "0.5", dir.filePath("frame.png") }, true },
        { { "record", "--seconds", "1" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.first().toStdString() + " on " + display.toStdString());
        const ToolRun run = runTool(c.args, display);
        // Tested before the exit code, since -1 would also satisfy the check for a failing command
        // below. A run that timed out stops here too.
        ASSERT_GE(run.status, 0) << "ended by a signal: " << run.err.toStdString();
        if (c.succeeds) {
            EXPECT_EQ(run.status, 0) << run.err.toStdString();
        } else {
            EXPECT_NE(run.status, 0);
            EXPECT_TRUE(run.err.contains(QStringLiteral("norvella-dev: The display cannot be reached.")))
                << run.err.toStdString();
        }
    }
    // An exit code of 0 alone does not prove that the files were written.
    EXPECT_TRUE(QFile::exists(dir.filePath("out.mp4")));
    EXPECT_TRUE(QFile::exists(dir.filePath("frame.png")));
}

TEST(DevToolArgumentsTest, UploadTakesItsTitleUnderADisplay)
{
    // Qt has a title option of its own on X, so only a run with a display shows that the tool's
    // --title is not taken by Qt's parser.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under the test services' X server";
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("movie.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", movie });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    FakeHttpService service;
    exporttest::serveShare(service);

    const ToolRun uploaded
        = runTool({ "upload", movie, "--title", "My Title", "--api-origin", service.origin(), "--token", "T" });
    ASSERT_EQ(uploaded.status, 0) << uploaded.err.toStdString();
    EXPECT_EQ(uploaded.out.trimmed(), QString::fromUtf8(exporttest::kShareLink));
    const auto create = service.requests("POST", "/api/videos/create-multipart-upload");
    ASSERT_EQ(create.size(), 1u);
    // The quotes around the title show that both words arrived as one value.
    EXPECT_TRUE(create[0].body.contains("\"My Title\"")) << create[0].body.toStdString();
}

TEST(DevToolArgumentsTest, EveryCommandAnswersHelp)
{
    // The command list is read from the error output, while a single command's help is expected on
    // standard output further down.
    const ToolRun list = runTool({ "--help" });
    ASSERT_EQ(list.status, 0);
    QStringList commands;
    bool inList = false;
    // The flag is set after the line is tested, so the heading itself is not taken. From then on
    // the first word of a line indented by two spaces is a command: "  upload FILE" would give
    // "upload". Nothing ends the list, so such lines further down count as well.
    for (const QString& line : list.err.split(QLatin1Char('\n'))) {
        if (inList && line.startsWith(QStringLiteral("  ")))
            commands << line.trimmed().section(QLatin1Char(' '), 0, 0);
        inList = inList || line == QStringLiteral("commands:");
    }
    // Without a check for known names, an empty list would let the loop below pass without running
    // anything.
    ASSERT_TRUE(commands.contains(QStringLiteral("transcribe"))) << list.err.toStdString();
    ASSERT_TRUE(commands.contains(QStringLiteral("upload")));
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        // Also after other arguments, where a file name would stand.
        for (const QStringList& args : { QStringList { command, "--help" }, QStringList { command, "x", "--help" } }) {
            const ToolRun help = runTool(args);
            EXPECT_EQ(help.status, 0) << help.err.toStdString();
            // The space after the name keeps a longer command name with the same beginning from
            // matching.
            EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: norvella-dev ") + command + QLatin1Char(' ')))
                << help.out.toStdString();
        }
    }
    // The edit command lists its operations below its usage.
    EXPECT_TRUE(runTool({ "edit", "--help" }).out.contains(QStringLiteral("\noperations:\n  ")));
}
