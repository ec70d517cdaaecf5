#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Export/StreamingUploader.h"
#include "ExportRunTestSupport.h"
#include "Recording/Engine/SessionManager.h"

namespace fs = std::filesystem;
using exporttest::ShareFixture;

namespace {
constexpr std::uintmax_t kMiB = 1024 * 1024;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double probedDuration(const fs::path& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", QString::fromStdString(path.string()) });
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return -1;
    return ffprobe.readAllStandardOutput().trimmed().toDouble();
}
} // namespace

// A share of about 25 MiB: parts leave while the movie renders, the first
// 10 MiB last, and the worker's copy is the file.
TEST(ExportShareEndToEndTest, StreamsTheGrowingFileAndRecordsTheLink)
{
    // 13 s of 1080p noise at the highest quality (about 16.6 Mbit/s).
    constexpr int kFrames = 390;
    ShareFixture f(1920, 1080, kFrames);
    ExportRunController::Services services = f.services();
    services.writeSharedVideo = &SessionManager::writeSharedVideo;
    services.copyToClipboard = [](const QString& text) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(text);
    };
    f.run = std::make_unique<ExportRunController>(services);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    f.control->noise = true;
    // The render stops near its end until the test has seen a part leave.
    f.control->holdAtFrame = kFrames - 8;
    ExportSettings settings = ShareFixture::smallSettings();
    settings.quality = ExportQuality::maximum;
    f.share(settings);

    ASSERT_TRUE(processEventsUntil([&] { return f.control->held.load(); }, 600000));
    // The movie grows under its hidden name; it takes the share file's once
    // the share is done.
    const fs::path shareFile = f.shareFile().toStdString();
    const std::vector<fs::path> unfinished = f.unfinishedShareFiles();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_FALSE(fs::exists(shareFile));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            std::error_code ec;
            return fs::file_size(unfinished[0], ec) >= 20 * kMiB;
        },
        60000))
        << fs::file_size(unfinished[0]);
    EXPECT_EQ(f.count("PUT", "/w/part"), 0u);
    // A monitor tick while rendering: the whole second part leaves now.
    f.clock.advance(StreamingUploader::kMonitorIntervalSeconds);
    ASSERT_TRUE(processEventsUntil([&] { return f.run->uploadedBytes() == 20 * kMiB; }, 60000));
    EXPECT_EQ(f.partNumbers(), std::vector<int> { 2 });
    EXPECT_EQ(f.run->exportState().kind, ExportState::Kind::exporting);

    f.control->release();
    ASSERT_TRUE(f.waitForEnd(600000));
    ASSERT_EQ(f.run->exportState().kind, ExportState::Kind::shared) << f.run->exportState().message.toStdString();

    // create, the worker's create, parts 2.., part 1 last, the worker's and
    // the API's completion, and the thumbnail.
    ASSERT_TRUE(processEventsUntil([&] { return f.count("PUT", "/api/videos/V1/thumbnail") == 1; }, 60000));
    QList<QByteArray> paths;
    for (const auto& request : f.service.requests())
        paths << request.path;
    paths.removeAll("/w/part");
    EXPECT_EQ(paths,
        (QList<QByteArray> { "/api/videos/create-multipart-upload", "/w/create", "/w/complete",
            "/api/videos/V1/complete-multipart", "/api/videos/V1/thumbnail" }));
    const std::vector<int> parts = f.partNumbers();
    ASSERT_GE(parts.size(), 3u);
    EXPECT_EQ(parts.front(), 2);
    EXPECT_EQ(parts.back(), 1);
    const auto requests = f.service.requests();
    const auto position = [&](const QByteArray& path) {
        return std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; })
            - requests.begin();
    };
    EXPECT_LT(position("/w/create"), position("/w/part"));

    // The worker's copy is the file, which is a whole movie of the edit.
    EXPECT_TRUE(f.unfinishedShareFiles().empty());
    const std::string file = readFile(shareFile);
    EXPECT_GE(file.size(), 25 * kMiB);
    EXPECT_EQ(f.reassembled().toStdString(), file);
    EXPECT_NEAR(probedDuration(shareFile), (kFrames - 3) / 30.0, 0.1);
    EXPECT_EQ(exporttest::probe(shareFile).frameCount, kFrames - 3);

    const nlohmann::json manifest = nlohmann::json::parse(readFile(f.folder / "session.json"));
    EXPECT_EQ(
        manifest["shared_video"], (nlohmann::json { { "id", "V1" }, { "url", exporttest::kShareLink.toStdString() } }));
    EXPECT_EQ(manifest["duration_seconds"], kFrames / 30.0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(exporttest::kShareLink));
}
