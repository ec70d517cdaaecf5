/*
 * Sets up, drives and inspects a share of an exported movie on a fake server. The constructor
 * writes the session and registers the replies, then builds the controller from services(), whose
 * callbacks store their results in the fixture. A test calls share() and then waitForEnd(), which
 * moves the event loop and the manual clock together. The inspection methods then read the
 * requests the fake service recorded and the files in the session folder.
 */
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "Export/EffectsExporter.h"
#include "Export/ExportOptions.h"
#include "ExportRunTestSupport.h"
#include "Platform/Media/CompositionFixtures.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Timeline/SessionLoader.h"

namespace fs = std::filesystem;

namespace exporttest {

// The manifest's duration follows from the movie's 30 fps: 60 frames give 2 seconds. A failed
// movie write is a non-fatal test failure, so the manifest is still written.
fs::path writeSession(const fs::path& folder, int width, int height, int frames)
{
    fs::create_directories(folder);
    EXPECT_EQ(fixtures::writeIndexedMovie((folder / "screen.mov").string(), width, height, 30, frames, true), "");
    const double seconds = frames / 30.0;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // manifest before a caller can load it.
    std::ofstream(folder / "session.json")
        << R"({"duration_seconds": )" << seconds << R"(, "sources": {"screen": {"enabled": true, "width": )" << width
        << R"(, "height": )" << height << "}}}";
    return folder;
}

void serveShare(FakeHttpService& service)
{
    // This address goes out in the first reply, so the worker paths registered below must start
    // with the same "/w".
    const QByteArray worker = service.origin().toUtf8() + "/w";
    service.on("POST", "/api/videos/create-multipart-upload",
        FakeHttpService::json(200, R"({"id":"V1","worker_url":")" + worker + R"(","worker_token":"WT"})"));
    service.on("POST", "/w/create", FakeHttpService::json(200, R"({"uploadId":"U1"})"));
    // A handler rather than a fixed reply, because the etag depends on the request: part 2 is
    // answered with "e2".
    service.on("PUT", "/w/part", FakeHttpService::Handler([](const FakeHttpService::Request& request) {
        return FakeHttpService::json(
            200, R"({"etag":"e)" + request.queryItem(QStringLiteral("partNumber")).toUtf8() + R"("})");
    }));
    service.on("POST", "/w/complete", FakeHttpService::Reply(200));
    service.on("POST", "/w/abort", FakeHttpService::Reply(200));
    service.on("POST", "/api/videos/V1/complete-multipart",
        FakeHttpService::json(200,
            R"({"id":"V1","url":")" + kShareLink
                + R"(","title":"T","file_size":6,"created_at":"2025-01-01T00:00:00Z"})"));
    service.on("POST", "/api/videos/V1/abort-multipart", FakeHttpService::Reply(200));
    service.on("PUT", "/api/videos/V1/thumbnail", FakeHttpService::Reply(200));
}

ShareFixture::ShareFixture(int width, int height, int frames)
    : folder(fs::path(dir.path().toStdString()) / "2026-01-02_10-20-30")
    , account(std::make_shared<FakeAccountControl>(ServiceOrigins { service.origin(), service.origin() }))
{
    setErrorCaptureClient(&analytics);
    writeSession(folder, width, height, frames);
    account->token = QByteArray("tok");
    account->setIsAuthenticated(true);
    serveShare(service);
    run = std::make_unique<ExportRunController>(services());
}

// The order matters: a render held at a frame has to be released before the cancelled run can end,
// and the run has to go before the error capture client is cleared.
ShareFixture::~ShareFixture()
{
    // A test that stopped early leaves no run behind on the clock and service.
    control->release();
    if (run && run->isRunning()) {
        run->cancel();
        waitForEnd(20000);
    }
    run.reset();
    setErrorCaptureClient(nullptr);
}

// The callbacks capture the fixture, so a controller built from this must not outlive it. Uploader
// timing uses the manual clock, while the exporter runs on the system clock.
ExportRunController::Services ShareFixture::services()
{
    ExportRunController::Services s;
    s.account = account.get();
    s.origins = { service.origin(), service.origin() };
    s.timers = &clock;
    s.clock = &clock;
    auto compositor = copyCompositor(control);
    s.makeExporter = [this, compositor](const SessionInfo& info) {
        auto exporter = std::make_shared<EffectsExporter>(info, Clock::system(), nullptr, compositor);
        // Stored as a weak pointer, so the fixture itself does not extend the exporter's life.
        lastExporter = exporter;
        return exporter;
    };
    s.writeSharedVideo = [this](const QString& id, const QString& url, const QString& where) {
        sharedVideos.push_back({ id, url, where });
    };
    s.copyToClipboard = [this](const QString& text) { copied << text; };
    return s;
}

SessionInfo ShareFixture::session() const
{
    auto loaded = SessionLoader().loadSession(folder);
    EXPECT_TRUE(loaded);
    return loaded ? loaded->sessionInfo : SessionInfo {};
}

QString ShareFixture::shareFile() const
{
    return QString::fromStdString((folder / EffectsExporter::kShareFileName).string());
}

std::vector<fs::path> ShareFixture::unfinishedShareFiles() const
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".export.mp4.") && name.ends_with(".part"))
            found.push_back(entry.path());
    }
    return found;
}

ExportSettings ShareFixture::smallSettings()
{
    ExportSettings settings;
    settings.resolution = ExportResolution::native;
    settings.frameRate = ExportFrameRate::fps30;
    settings.quality = ExportQuality::standard;
    return settings;
}

void ShareFixture::share(ExportSettings settings)
{
    run->performStreamingUpload(
        session(), QString(), QStringLiteral("Default title"), [settings] { return settings; }, shareFile());
}

// Each poll moves the clock by half a second if a timer is pending, so a 3 second wait takes six
// polls. The timeout does not follow the manual clock.
bool ShareFixture::waitForEnd(int timeoutMs)
{
    return processEventsUntil(
        [this] {
            if (run->isRunning() && clock.activeTimerCount() > 0)
                clock.advance(0.5);
            // Asked again because advancing the clock may itself have ended the run.
            return !run->isRunning();
        },
        timeoutMs);
}

std::vector<int> ShareFixture::partNumbers() const
{
    std::vector<int> numbers;
    for (const auto& request : service.requests("PUT", "/w/part"))
        numbers.push_back(request.queryItem(QStringLiteral("partNumber")).toInt());
    return numbers;
}

// The map puts parts in number order whatever their order of arrival, so 2, 3, 1 joins as 1, 2, 3.
// If a part was sent twice, the later body replaces the earlier one.
QByteArray ShareFixture::reassembled() const
{
    std::map<int, QByteArray> parts;
    for (const auto& request : service.requests("PUT", "/w/part"))
        parts[request.queryItem(QStringLiteral("partNumber")).toInt()] = request.body;
    QByteArray all;
    for (const auto& [number, body] : parts)
        all += body;
    return all;
}

std::size_t ShareFixture::count(const QByteArray& method, const QByteArray& path) const
{
    return service.requests(method, path).size();
}

// Both the worker and the API must have been told exactly once; a repeated abort gives false.
bool ShareFixture::aborted() const
{
    return count("POST", "/w/abort") == 1 && count("POST", "/api/videos/V1/abort-multipart") == 1;
}

} // namespace exporttest
