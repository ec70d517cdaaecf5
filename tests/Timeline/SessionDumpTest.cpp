/*
 * Runs the session-dump command of norvella-dev as a child process and checks the JSON it prints
 * about a session folder. A helper starts the tool and gathers its exit code and both output
 * streams, and the tests parse the standard output. One test reads a fixture from the source tree;
 * the other fills an empty folder step by step, from no manifest to a short manifest beside a
 * corrupt edit document.
 */
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Model/JsonSupport.h"
#include "Support/TestHome.h"

namespace {
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Standard output and standard error are kept apart, so messages cannot spoil the JSON and can
// serve as the failure text. A run past 30 s is recorded as a failure, but the helper still
// returns.
ToolRun sessionDump(const QString& folder)
{
    QProcess process;
    process.start(QStringLiteral(NORVELLA_DEV_PATH), { QStringLiteral("session-dump"), folder });
    EXPECT_TRUE(process.waitForFinished(30000));
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}
} // namespace

TEST(SessionDumpTest, PrintsTheFixtureSession)
{
    const QString folder = sourcePath(QStringLiteral("tests/Timeline/fixtures/session-basic"));
    const ToolRun run = sessionDump(folder);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Json out = Json::parse(run.out.toStdString());
    EXPECT_EQ(out["folder"], folder.toStdString());
    EXPECT_EQ(out["duration"], 12.5);
    EXPECT_EQ(out["hasScreen"], true);
    EXPECT_EQ(out["hasMic"], false);
    EXPECT_EQ(out["hasCameraMask"], false);
    EXPECT_EQ(out["screenSize"], Json::parse("[2880, 1800]"));
    EXPECT_EQ(out["cameraPiPCorner"], "top_left");
    EXPECT_EQ(out["cursorEvents"].size(), 3u);
    EXPECT_EQ(out["keystrokeEvents"][0]["id"], "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    EXPECT_EQ(out["cameraPiPEvents"].size(), 3u);
    EXPECT_EQ(out["editState"]["title"], "Fixture session");
    EXPECT_EQ(out["editState"]["regions"].size(), 2u);
    EXPECT_EQ(out["editStateRecoveryFailed"], false);
    ASSERT_EQ(out["tracks"].size(), 3u);
    EXPECT_EQ(out["tracks"][1]["id"], "system_audio");
    // The fixture's stems are placeholders that can't be opened: unusable,
    // as the editor shows them.
    EXPECT_EQ(out["tracks"][1]["exists"], false);
    EXPECT_EQ(out["tracks"][1]["unavailableReason"], "\u201Csystem_audio.m4a\u201D can\u2019t be opened");
    // Regions (0, 5) and (8, 12.5): the move at 6 s lies in the cut.
    const Json& timeline = out["timeline"];
    // Of the three recorded events the one at 6 s is dropped, as the kept regions leave out 5 to 8
    // s.
    EXPECT_EQ(timeline["cursorEvents"].size(), 2u);
    ASSERT_EQ(timeline["zoomRanges"].size(), 1u);
    EXPECT_EQ(timeline["zoomRanges"][0]["panDuration"], 0.25);
    EXPECT_EQ(timeline["cameraPiPEvents"].size(), 1u); // the drag at 5 s lies in the cut too
    EXPECT_TRUE(timeline["keystrokeEvents"].empty());
}

TEST(SessionDumpTest, ReportsDefaultsAndMissingManifests)
{
    QTemporaryDir dir;
    const ToolRun missing = sessionDump(dir.path());
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains("session-dump: no readable session.json"));

    QFile manifest(dir.filePath(QStringLiteral("session.json")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"duration_seconds": 3})");
    // Closing flushes the buffered bytes, which the tool, another process, could otherwise miss.
    manifest.close();
    QFile edits(dir.filePath(QStringLiteral("edits.json")));
    ASSERT_TRUE(edits.open(QIODevice::WriteOnly));
    edits.write("{ broken");
    edits.close();
    const ToolRun recovered = sessionDump(dir.path());
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err.toStdString();
    const Json out = Json::parse(recovered.out.toStdString());
    EXPECT_EQ(out["editStateRecoveryFailed"], true);
    // The default edit state is one region over the whole recording, so its end is the manifest's
    // 3 s.
    EXPECT_EQ(out["editState"]["regions"][0]["sourceEnd"], 3.0);
    EXPECT_TRUE(out["tracks"].empty());
}
