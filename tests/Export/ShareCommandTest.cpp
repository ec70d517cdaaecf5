/*
 * Runs the norvella-dev tool as a separate process and checks its share command from outside: exit
 * code, printed lines, files left in the session folder and requests received by the fake service.
 * ShareFixture supplies the session folder and the service. The service records requests while the
 * test blocks on the process, so a test can stall or hold a reply, signal the tool at a known
 * point and then look at what remains. The session's manifest shows whether a share was recorded.
 */
#include <csignal>
#include <filesystem>
#include <fstream>

#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExportRunTestSupport.h"
#include "Support/Wait.h"

namespace fs = std::filesystem;
using exporttest::ShareFixture;

namespace {
// Parses the file anew on each call, so a check sees what the tool has written by then. Parsing
// throws if the file is missing or is not JSON.
nlohmann::json manifest(const fs::path& folder)
{
    std::ifstream in(folder / "session.json");
    return nlohmann::json::parse(in);
}

QStringList shareArguments(const ShareFixture& f)
{
    return { "share", QString::fromStdString(f.folder.string()), "--preset", "balanced", "--api-origin",
        f.service.origin(), "--token", "T" };
}
} // namespace

// norvella-dev share: the session loaded as the editor loads it, rendered on
// the real compositor and shared to the loopback fake.
TEST(ShareCommandTest, SharesASessionFolderAndPrintsTheLink)
{
    ShareFixture f(320, 200, 60);
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV), shareArguments(f));
    // Rendering and uploading take a while, so the wait is longer than QProcess's default of 30 s.
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString() << out.toStdString();
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    // "Sharing "2026-01-02..." : Native · H.264 · 30fps · High, ~..." then progress, then the link.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.front().contains(QStringLiteral("Native \u00B7 H.264 \u00B7 30fps \u00B7 High")))
        << lines.front().toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("export")) && line.contains(QLatin1String("bytes uploaded"));
    }));
    EXPECT_EQ(lines.back(), QString::fromUtf8(exporttest::kShareLink));
    // The link has to end up in the session's manifest too, not just on standard output.
    EXPECT_EQ(manifest(f.folder)["shared_video"]["url"], exporttest::kShareLink.toStdString());
    const auto create = f.service.requests("POST", "/api/videos/create-multipart-upload");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].header("authorization"), "Bearer T");
    // The bytes received as parts add up to the movie left in the folder.
    EXPECT_EQ(f.reassembled().size(), qint64(fs::file_size(f.folder / "export.mp4")));
}

// A share killed mid-way (here with its movie rendered and the upload of it
// stalled) leaves no "export.mp4", only its hidden file; the next share
// clears that and leaves its movie under the share file's name.
TEST(ShareCommandTest, AKilledShareLeavesNoExportAndTheNextShareClearsWhatItLeft)
{
    ShareFixture f(320, 200, 60);
    f.service.queue("PUT", "/w/part", FakeHttpService::Reply::stalledAfterHeaders());
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV), shareArguments(f));
    // A part request can exist only after the upload has been opened, so seeing it fixes the
    // moment of the kill. The stalled reply keeps the tool from getting any further.
    ASSERT_TRUE(waitUntil([&] { return f.count("PUT", "/w/part") == 1; }, std::chrono::seconds(120)))
        << tool.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    // SIGKILL cannot be caught, so no cleanup code of the tool runs. The wait also ends this run,
    // which QProcess needs before the same object can be started again.
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(fs::exists(f.folder / "export.mp4"));
    EXPECT_EQ(f.unfinishedShareFiles().size(), 1u);
    EXPECT_FALSE(manifest(f.folder).contains("shared_video"));

    // Drops the killed run's requests, so that the size compared below belongs to the second run's
    // upload. That run goes through without the reply being reset, as the stalled one was queued
    // for a single call.
    f.service.clearRequests();
    tool.start(QStringLiteral(NORVELLA_DEV), shareArguments(f));
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(f.unfinishedShareFiles().empty());
    const fs::path movie = f.folder / "export.mp4";
    ASSERT_TRUE(fs::exists(movie));
    EXPECT_EQ(f.reassembled().size(), qint64(fs::file_size(movie)));
    // The frames are counted by decoding, so a truncated movie would not pass on its existence
    // alone.
    EXPECT_EQ(exporttest::probe(movie).frameCount, 57);
}

TEST(ShareCommandTest, FailsWithOneLineAndStopsOnInterrupt)
{
    ShareFixture f(320, 200, 60);
    f.service.on("POST", "/api/videos/create-multipart-upload", FakeHttpService::Reply(401));
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV), shareArguments(f));
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 1);
    // Compares the end of the output, which leaves room for other lines before the message.
    EXPECT_TRUE(tool.readAllStandardError().endsWith("share: Please sign in to upload videos.\n"));

    // SIGINT while the upload is being created: the video is aborted once it
    // exists, nothing is recorded.
    f.service.clearRequests();
    f.service.on("POST", "/api/videos/create-multipart-upload",
        FakeHttpService::json(
            200, R"({"id":"V1","worker_url":")" + f.service.origin().toUtf8() + R"(/w","worker_token":"WT"})"));
    f.service.hold();
    tool.start(QStringLiteral(NORVELLA_DEV), shareArguments(f));
    // Counts from the clearing above; otherwise the request of the refused run would already
    // satisfy the wait. The reply is still held here, so the interrupt arrives while the tool does
    // not yet know its video ID.
    ASSERT_TRUE(f.service.waitForRequests(1, 60000));
    ::kill(static_cast<pid_t>(tool.processId()), SIGINT);
    f.service.release();
    ASSERT_TRUE(tool.waitForFinished(60000));
    // 130 is the shell convention for a process ended by an interrupt: 128 plus signal number 2.
    EXPECT_EQ(tool.exitCode(), 130);
    EXPECT_TRUE(tool.readAllStandardError().endsWith("share: cancelled\n"));
    // The create reply, let go after the signal, still brings a video into being, so both the
    // worker and the API must be told to drop it.
    EXPECT_EQ(f.service.requests("POST", "/w/abort").size(), 1u);
    EXPECT_EQ(f.service.requests("POST", "/api/videos/V1/abort-multipart").size(), 1u);
    EXPECT_EQ(f.service.requests("PUT", "/w/part").size(), 0u);
    EXPECT_FALSE(manifest(f.folder).contains("shared_video"));
}
