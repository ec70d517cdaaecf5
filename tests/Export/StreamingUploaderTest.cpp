/*
 * Tests the upload of a movie that is still being written, against a fake API and worker on one
 * loopback server. A StreamingUploader first creates the video at the API and opens the upload at
 * the worker, then reads the growing file on clock ticks, and at the finish sends what is left and
 * completes at both. Part one is held back and sent last, so parts arrive as 2, 3, 1. Monitoring
 * ticks, retry waits and the finish's polling run on a manual clock that the tests move, while
 * call deadlines run in real time. The last test runs the command-line tool against the same
 * service.
 */
#include <thread>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Cloud/UploadThumbnail.h"
#include "Export/StreamingUploader.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
constexpr qint64 kMiB = 1024 * 1024;
// Carries a field named extra that no check asks for: the reply must be accepted in spite of it.
const QByteArray kCompleted
    = R"({"id":"V1","url":"https://x.example/v/V1","title":"T","file_size":6,"created_at":"2025-01-01T00:00:00Z","extra":true})";

// Each byte depends on its absolute offset in the file, so pieces written separately join up and
// swapped parts are noticed. The division by 4099 keeps the bytes from simply repeating every 251.
// For example, offset 0 gives 0 and offset 10 MiB, where part two starts, gives 54.
QByteArray pattern(qint64 from, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(((from + i) * 31 + (from + i) / 4099) % 251);
    return bytes;
}

// A fake service and worker on one loopback server (the worker under "/w").
struct UploadFixture {
    // Declared before the uploader, and so destroyed after it, because the uploader is given the
    // service's address and a pointer to the clock.
    FakeHttpService service;
    ManualClock clock;
    QTemporaryDir dir;
    QString moviePath = dir.filePath(QStringLiteral("export.mp4"));
    RecordingAnalytics analytics;
    std::vector<quint64> bytesReported;
    std::vector<double> progress;
    std::unique_ptr<StreamingUploader> uploader;

    // Sets up replies for a whole successful upload; a test then replaces the one it cares about
    // with another call to on(). The arguments allow a create reply with an unusual worker address
    // or video ID.
    explicit UploadFixture(QByteArray workerUrl = {}, QByteArray videoId = "V1")
    {
        setErrorCaptureClient(&analytics);
        if (workerUrl.isEmpty())
            workerUrl = service.origin().toUtf8() + "/w";
        service.on("POST", "/api/videos/create-multipart-upload",
            FakeHttpService::json(
                200, R"({"id":")" + videoId + R"(","worker_url":")" + workerUrl + R"(","worker_token":"WT"})"));
        // The space and the slash in this ID make its encoding visible: it must be escaped in a
        // part's URL, yet stand unchanged in the JSON body of an abort.
        service.on("POST", "/w/create", FakeHttpService::json(200, R"({"uploadId":"U 1/2"})"));
        // Derives the etag from the part number, e1 for part 1 and so on, so that the complete
        // call shows whether each receipt was matched to its own part.
        service.on("PUT", "/w/part", FakeHttpService::Handler([](const FakeHttpService::Request& request) {
            return FakeHttpService::json(
                200, R"({"etag":"e)" + request.queryItem(QStringLiteral("partNumber")).toUtf8() + R"("})");
        }));
        service.on("POST", "/w/complete", FakeHttpService::Reply(200));
        service.on("POST", "/w/abort", FakeHttpService::Reply(200));
        service.on("POST", "/api/videos/V1/complete-multipart", FakeHttpService::json(200, kCompleted));
        service.on("POST", "/api/videos/V1/abort-multipart", FakeHttpService::Reply(200));
        // T is the title, 12.5 the duration in seconds and tok the bearer token for the API. The
        // worker gets the token WT from the create reply instead. The 5000 is the calls' time-out
        // in milliseconds.
        uploader = std::make_unique<StreamingUploader>(QStringLiteral("T"), 12.5, QStringLiteral("tok"),
            StreamingUploader::Services { { service.origin(), service.origin() }, &clock, 5000 });
    }
    // A new uploader whose calls end after `timeoutMs`, a part's later by the
    // time its body takes at `bodyBytesPerSecond`.
    void shortDeadlines(int timeoutMs, qint64 bodyBytesPerSecond)
    {
        uploader = std::make_unique<StreamingUploader>(QStringLiteral("T"), 12.5, QStringLiteral("tok"),
            StreamingUploader::Services {
                { service.origin(), service.origin() }, &clock, timeoutMs, bodyBytesPerSecond });
    }
    ~UploadFixture()
    {
        // The uploader goes first, while the error client it may report to still exists. The
        // global pointer is then cleared before the analytics object it refers to is destroyed.
        uploader.reset();
        setErrorCaptureClient(nullptr);
    }

    // Grows the movie to a total of size bytes rather than adding that many: write(25 MiB) after
    // write(15 MiB) appends 10 MiB.
    void write(qint64 size)
    {
        QFile file(moviePath);
        // ReadWrite keeps the existing contents, where WriteOnly alone would empty the file and
        // lose the earlier part of the recording.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 from = file.size();
        file.seek(from);
        file.write(pattern(from, size - from));
    }
    void monitor()
    {
        uploader->startMonitoring(moviePath, [this](quint64 bytes) { bytesReported.push_back(bytes); });
    }

    // Runs `task` to its end, moving the manual clock on whenever the upload
    // waits for it.
    template <class T> std::optional<T> drive(QCoro::Task<T> task)
    {
        std::optional<T> result;
        // The task and the result are passed as parameters, not captured. The lambda object is
        // gone at the end of this statement, while parameters live in the coroutine's frame until
        // it ends. QCoro tasks start at once and run on without their Task object.
        [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<> { out = co_await t; }(std::move(task), result);
        // Moves the clock in steps of 0.1 s, and just when a timer is waiting, so at most 100 s of
        // manual time pass. The limit keeps a task that never ends from hanging the test; the
        // result is then empty.
        for (int step = 0; step < 1000 && !result; ++step) {
            processEventsUntil([&] { return result.has_value() || clock.activeTimerCount() > 0; }, 10000);
            if (!result && clock.activeTimerCount() > 0)
                clock.advance(0.1);
        }
        return result;
    }
    std::expected<void, UploadFailure> start() { return *drive(uploader->start()); }
    // Returns once the upload thread has handled everything posted to it so
    // far (a thumbnail of no file is a round trip that sends nothing).
    void barrier()
    {
        bool done = false;
        [](StreamingUploader& u, QString path, bool& out) -> QCoro::Task<> {
            co_await u.uploadThumbnail(path);
            out = true;
        }(*uploader, dir.filePath(QStringLiteral("none.mp4")), done);
        processEventsUntil([&] { return done; });
    }
    std::expected<UploadResponse, UploadFailure> finish()
    {
        return *drive(uploader->finish([this](double fraction) { progress.push_back(fraction); }));
    }
    // In the order the service received them, with a retried part listed once per attempt. That
    // makes both the sending order and the number of tries checkable.
    std::vector<int> partNumbers() const
    {
        std::vector<int> numbers;
        for (const auto& request : service.requests("PUT", "/w/part"))
            numbers.push_back(request.queryItem(QStringLiteral("partNumber")).toInt());
        return numbers;
    }
    nlohmann::json completedParts() const
    {
        // Without a complete call this gives JSON null, which differs from the empty array of a
        // complete call that lists no parts.
        const auto completes = service.requests("POST", "/w/complete");
        return completes.empty() ? nlohmann::json()
                                 : nlohmann::json::parse(completes.back().body.toStdString())["parts"];
    }
    // The file as the worker has it: the parts' bodies in part order.
    QByteArray reassembled() const
    {
        // The map sorts by part number, which undoes the sending order of 2, 3, 1. If a part was
        // sent more than once, its last body counts.
        std::map<int, QByteArray> parts;
        for (const auto& request : service.requests("PUT", "/w/part"))
            parts[request.queryItem(QStringLiteral("partNumber")).toInt()] = request.body;
        QByteArray all;
        for (const auto& [number, body] : parts)
            all += body;
        return all;
    }
};

// Success gives a null string, so comparing with an expected message fails when the call
// unexpectedly succeeds.
QString failureText(const std::expected<void, UploadFailure>& result)
{
    return result ? QString() : describe(result.error());
}
} // namespace

TEST(StreamingUploader, StartSendsTheCreateAndOpenCallsAsWritten)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    const auto create = f.service.requests("POST", "/api/videos/create-multipart-upload");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].header("authorization"), "Bearer tok");
    // Compared as parsed JSON, so the order of the fields does not matter.
    EXPECT_EQ(nlohmann::json::parse(create[0].body.toStdString()),
        (nlohmann::json { { "title", "T" }, { "content_type", "video/mp4" }, { "duration_seconds", 12.5 } }));
    const auto open = f.service.requests("POST", "/w/create");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].header("authorization"), "Bearer WT");
    EXPECT_EQ(open[0].header("content-type"), "application/json");
}

TEST(StreamingUploader, ASixMiBFileGoesAsPartOneAlone)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(6 * kMiB);
    // Lets a monitoring tick see the file. 6 MiB is less than one part and belongs to the
    // held-back part one, so nothing is sent before the finish.
    f.clock.advance(2.0);
    const auto response = f.finish();
    ASSERT_TRUE(response.has_value()) << describe(response.error()).toStdString();
    EXPECT_EQ(response->url, QStringLiteral("https://x.example/v/V1"));
    EXPECT_EQ(f.partNumbers(), std::vector<int> { 1 });
    EXPECT_EQ(f.reassembled(), pattern(0, 6 * kMiB));
    EXPECT_EQ(f.completedParts(), nlohmann::json::parse(R"([{"partNumber":1,"etag":"e1"}])"));
    // Progress is reported for the parts after the first, so an upload of part one alone reports
    // none.
    EXPECT_TRUE(f.progress.empty());
    const auto part = f.service.requests("PUT", "/w/part")[0];
    // The ID "U 1/2" in its escaped form: %20 for the space and %2F for the slash.
    EXPECT_EQ(part.target, "/w/part?uploadId=U%201%2F2&partNumber=1");
    EXPECT_EQ(part.header("content-type"), "application/octet-stream");
    EXPECT_EQ(f.service.requests("POST", "/api/videos/V1/complete-multipart")[0].header("authorization"), "Bearer tok");
}

TEST(StreamingUploader, TwentyMiBWrittenBeforeATickLeaveAsPartTwoThenPartOne)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(20 * kMiB);
    f.clock.advance(2.0);
    // Part two leaves during the tick, before any finish. Waiting for its report makes sure that
    // the finish below has just part one left to send.
    ASSERT_TRUE(processEventsUntil([&] { return f.bytesReported.size() == 1; }, 20000));
    // The figure is the offset reached in the file, not the amount sent: part two ends at 20 MiB,
    // while the first 10 MiB are still held back.
    EXPECT_EQ(f.bytesReported[0], 20u * kMiB);
    ASSERT_TRUE(f.finish().has_value());
    EXPECT_EQ(f.partNumbers(), (std::vector<int> { 2, 1 }));
    EXPECT_EQ(f.reassembled(), pattern(0, 20 * kMiB));
    // The receipts are listed by part number, although part two was sent first.
    EXPECT_EQ(
        f.completedParts(), nlohmann::json::parse(R"([{"partNumber":1,"etag":"e1"},{"partNumber":2,"etag":"e2"}])"));
}

TEST(StreamingUploader, TwentyFiveMiBOfWhichFifteenExistedAtTheTick)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(15 * kMiB);
    f.clock.advance(2.0); // opens the file; 5 MiB past the held-back part is not a whole part
    // Without this wait the tick could run after the next write and see all 25 MiB. Part two would
    // then leave before the finish, and its progress step of 0.8 would be missing.
    f.barrier();
    f.write(25 * kMiB);
    ASSERT_TRUE(f.finish().has_value());
    EXPECT_EQ(f.partNumbers(), (std::vector<int> { 2, 3, 1 }));
    // Part two ends at 20 of 25 MiB, which is 0.8, and the 5 MiB of part three reach 1.0. Part one
    // follows without adding a step here or to the bytes reported.
    EXPECT_EQ(f.progress, (std::vector<double> { 0.8, 1.0 }));
    EXPECT_EQ(f.bytesReported, (std::vector<quint64> { 20u * kMiB, 25u * kMiB }));
    EXPECT_EQ(f.reassembled(), pattern(0, 25 * kMiB));
}

TEST(StreamingUploader, AnExportEndingBeforeTheFirstTickIsStillSentWhole)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(15 * kMiB);
    // The clock has not moved when the finish starts, so the finish has to pick up the file by
    // itself. It sends the last 5 MiB as part two and then the first 10 MiB as part one.
    ASSERT_TRUE(f.finish().has_value());
    EXPECT_EQ(f.partNumbers(), (std::vector<int> { 2, 1 }));
    EXPECT_EQ(f.reassembled(), pattern(0, 15 * kMiB));
}

TEST(StreamingUploader, FinishWaitsForARunningPassAndWithoutMonitoringCompletesNoParts)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(20 * kMiB);
    // Holding replies before the tick keeps part two unanswered, and so the monitoring pass stays
    // in progress when the finish begins.
    f.service.hold();
    f.clock.advance(2.0);
    ASSERT_TRUE(f.service.waitForRequests(3, 20000)); // create, open, part 2
    std::optional<std::expected<UploadResponse, UploadFailure>> result;
    // Started by hand instead of through the fixture's finish(), which would move the clock on
    // before the state in between can be checked.
    [](StreamingUploader& u, auto& out) -> QCoro::Task<> { out = co_await u.finish({}); }(*f.uploader, result);
    ASSERT_TRUE(processEventsUntil([&] { return f.clock.activeTimerCount() == 1; })); // a 0.1 s wait
    // Still create, open and part two: the finish sends nothing of its own while the pass is
    // running.
    EXPECT_EQ(f.service.requestCount(), 3u);
    f.service.release();
    for (int i = 0; i < 200 && !result; ++i) {
        processEventsUntil([&] { return result.has_value() || f.clock.activeTimerCount() > 0; });
        if (f.clock.activeTimerCount() > 0)
            f.clock.advance(StreamingUploader::kFinishWaitSeconds);
    }
    ASSERT_TRUE(result && result->has_value());
    // Part two appears once, so the finish took over the result of the pass and did not send it
    // again.
    EXPECT_EQ(f.partNumbers(), (std::vector<int> { 2, 1 }));

    UploadFixture unmonitored;
    ASSERT_TRUE(unmonitored.start().has_value());
    ASSERT_TRUE(unmonitored.finish().has_value());
    EXPECT_TRUE(unmonitored.partNumbers().empty());
    // An upload that never monitored a file is still completed, with an empty list of parts.
    EXPECT_EQ(unmonitored.completedParts(), nlohmann::json::array());
}

TEST(StreamingUploader, APartIsTriedThreeTimesAfterWaitsOfOneAndTwoSeconds)
{
    UploadFixture f;
    f.service.on("PUT", "/w/part", FakeHttpService::Reply(401));
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(6 * kMiB);
    std::optional<std::expected<UploadResponse, UploadFailure>> result;
    // Run by hand so that the clock can be stopped just short of each retry and then moved onto
    // it.
    [](StreamingUploader& u, auto& out) -> QCoro::Task<> { out = co_await u.finish({}); }(*f.uploader, result);
    const auto attempts = [&] { return f.service.requests("PUT", "/w/part").size(); };
    // Both conditions are needed. The service may have recorded the attempt before the uploader
    // has set its retry timer, and a clock moved too early would not count towards that wait.
    ASSERT_TRUE(processEventsUntil([&] { return attempts() == 1 && f.clock.activeTimerCount() == 1; }));
    f.clock.advance(0.999);
    EXPECT_EQ(attempts(), 1u);
    f.clock.advance(0.001);
    ASSERT_TRUE(processEventsUntil([&] { return attempts() == 2 && f.clock.activeTimerCount() == 1; }));
    f.clock.advance(1.999);
    EXPECT_EQ(attempts(), 2u);
    f.clock.advance(0.001);
    // No further timer is needed after the third attempt: at 3 s of manual time the failure is
    // final.
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(attempts(), 3u);
    ASSERT_FALSE(result->has_value());
    // A 401 from the worker means an expired upload, not a missing sign-in as it does for the
    // API's create call.
    EXPECT_EQ(describe(result->error()), QStringLiteral("Upload link expired. Please try again."));
    const auto reports = f.analytics.events(QStringLiteral("$exception"));
    // One report for the part as a whole, not one for each of the three attempts.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("context")), QStringLiteral("streaming_upload_part"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("part_number")), QStringLiteral("1"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("data_size")), QString::number(6 * kMiB));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("video_id")), QStringLiteral("V1"));
    EXPECT_TRUE(f.service.requests("POST", "/w/complete").empty());

    // The failed upload is still aborted at the worker and at the API.
    f.uploader->cancel();
    // The API's abort follows the worker's, so waiting for this one allows the worker's to be
    // checked straight after.
    ASSERT_TRUE(
        processEventsUntil([&] { return f.service.requests("POST", "/api/videos/V1/abort-multipart").size() == 1; }));
    ASSERT_EQ(f.service.requests("POST", "/w/abort").size(), 1u);
    EXPECT_EQ(f.service.requests("POST", "/w/abort")[0].body, R"({"uploadId":"U 1/2"})");
}

// No reply holds the upload: one that stops after its headers or drips its
// bytes fails as a time-out once the call's deadline has passed.
TEST(StreamingUploader, StalledAndDrippingRepliesFailAsTimeOuts)
{
    {
        UploadFixture f;
        // The create call has 300 ms in all. The reply's headers arrive, so it is the missing body
        // that has to run into the deadline.
        f.shortDeadlines(300, 4 * kMiB);
        f.service.on("POST", "/api/videos/create-multipart-upload", FakeHttpService::Reply::stalledAfterHeaders());
        EXPECT_EQ(failureText(f.start()), QStringLiteral("The request timed out."));
    }
    // The 1.8 s below are the base 300 ms plus 6 MiB at 4 MiB per second, which is 1.5 s. The
    // dripped receipt is complete JSON after 13 bytes, about 0.26 s, but 400 spaces keep the reply
    // open for some 8 s.
    UploadFixture f;
    // A part's call ends 1.8 s after it starts: time enough for 6 MiB to reach
    // the service on a busy machine (each attempt must arrive), and still far
    // short of the 8 s a dripped receipt takes, which a call without a
    // deadline would wait for and then report as sent.
    f.shortDeadlines(300, 4 * kMiB);
    // Each of the worker's receipts would take 8 s, a byte every 20 ms.
    f.service.on("PUT", "/w/part",
        FakeHttpService::Reply::dripping(R"({"etag":"e1"})" + QByteArray(400, ' '), std::chrono::milliseconds(20)));
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(6 * kMiB);
    const std::expected<UploadResponse, UploadFailure> finished = f.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(describe(finished.error()), QStringLiteral("The request timed out."));
    // The service thread records an attempt once it has read the whole body,
    // which may be after the uploader gave that attempt up: its count is
    // waited for.
    const auto parts = [&] { return f.service.requests("PUT", "/w/part").size(); };
    EXPECT_TRUE(processEventsUntil([&] { return parts() >= 3; }));
    // Checked again after the wait for at least three, so that a fourth attempt already recorded
    // would fail the test. A time-out is retried like a refused part.
    EXPECT_EQ(parts(), 3u);
    EXPECT_TRUE(f.service.requests("POST", "/w/complete").empty());
}

TEST(StreamingUploader, CreateFailuresBecomeUploadErrors)
{
    struct Case {
        int status;
        QByteArray body;
        const char* text;
    };
    // A plain-text body replaces the general message for 507 and 400, while 413 keeps its fixed
    // text even with a body. Bytes that are not valid UTF-8 and HTML pages are ignored, which
    // leaves the text chosen by the status.
    const Case cases[] = {
        { 401, "", "Not signed in" },
        { 413, "too big", "File too large (max 2 GB)" },
        { 503, "", "Server unavailable" },
        { 507, "", "Storage quota exceeded" },
        { 507, "You have used 2 GB of 2 GB", "You have used 2 GB of 2 GB" },
        { 500, "", "Upload failed (500)" },
        { 500, QByteArray("\xff\xfe", 2), "Upload failed (500)" },
        { 400, "Title missing", "Title missing" },
        // A proxy's or server's error page is no message.
        { 507, "<html><body><h1>507 Insufficient Storage</h1></body></html>", "Storage quota exceeded" },
        { 502, "\n<!DOCTYPE html><html><body>Bad Gateway</body></html>", "Upload failed (502)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        UploadFixture f;
        f.service.on("POST", "/api/videos/create-multipart-upload", FakeHttpService::Reply(c.status, c.body));
        EXPECT_EQ(failureText(f.start()), QString::fromUtf8(c.text));
        // A failed create ends the start: the worker is not called.
        EXPECT_TRUE(f.service.requests("POST", "/w/create").empty());
    }
}

TEST(StreamingUploader, WorkerFailuresNameTheStatusAndBody)
{
    // Of these four bodies just the first is readable text and is quoted. For the empty one, the
    // invalid UTF-8 and the HTML page, the message ends after the colon and space.
    for (const QByteArray& body :
        { QByteArray("nope"), QByteArray(), QByteArray("\xc3\x28", 2), QByteArray("<html>Bad Gateway</html>") }) {
        UploadFixture f;
        f.service.on("POST", "/w/create", FakeHttpService::Reply(500, body));
        EXPECT_EQ(failureText(f.start()),
            QStringLiteral("Worker error (500): ") + (body == "nope" ? QStringLiteral("nope") : QString()));
    }
}

TEST(StreamingUploader, HostileCreateRepliesSendNothingFurther)
{
    {
        // Plain http to another host is refused, while the fixture's own http worker on the
        // loopback address is accepted in the other tests. The single request counted is the
        // create call itself.
        UploadFixture f("http://example.com/w");
        EXPECT_EQ(failureText(f.start()), QStringLiteral("Invalid worker URL"));
        EXPECT_EQ(f.service.requestCount(), 1u);
    }
    {
        // The ID becomes a segment of later API paths such as /api/videos/V1/abort-multipart,
        // where dots and slashes would lead to a different address. A refused ID therefore must
        // not be used for an abort either.
        UploadFixture f({}, "../auth/me");
        EXPECT_EQ(failureText(f.start()), QStringLiteral("Invalid video ID"));
        f.uploader->cancel();
        f.uploader.reset(); // the abort, if any, still runs on the upload thread
        // An abort call would arrive within this window; that none does is
        // the point.
        EXPECT_FALSE(processEventsUntil([&] { return f.service.requestCount() > 1; }, 200));
    }
}

TEST(StreamingUploader, CancelAbortsOnlyWhenAVideoExistsAndFinishThenFails)
{
    {
        UploadFixture f;
        f.uploader->cancel();
        // An abort call would arrive within this window; that none does is
        // the point.
        EXPECT_FALSE(processEventsUntil([&] { return f.service.requestCount() > 0; }, 200));
    }
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.monitor();
    f.write(25 * kMiB);
    // The clock has not moved since monitoring began, so no part has been sent when the cancel
    // arrives.
    f.uploader->cancel();
    ASSERT_TRUE(
        processEventsUntil([&] { return f.service.requests("POST", "/api/videos/V1/abort-multipart").size() == 1; }));
    EXPECT_EQ(f.service.requests("POST", "/api/videos/V1/abort-multipart")[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(f.service.requests("POST", "/w/abort")[0].header("authorization"), "Bearer WT");
    const auto finished = f.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(describe(finished.error()), QStringLiteral("Upload cancelled"));
    // The finish after the cancel still sends part one, but neither the rest of the 25 MiB nor the
    // complete call follows.
    EXPECT_EQ(f.partNumbers(), std::vector<int> { 1 });
    EXPECT_TRUE(f.service.requests("POST", "/w/complete").empty());
}

TEST(StreamingUploader, WhenIdleCompletesOnceTheAbortHasBeenAnswered)
{
    UploadFixture f;
    ASSERT_TRUE(f.start().has_value());
    f.service.hold();
    f.uploader->cancel();
    bool idle = false;
    [](StreamingUploader& uploader, bool& out) -> QCoro::Task<> {
        co_await uploader.whenIdle();
        out = true;
    }(*f.uploader, idle);
    // Create, open and the worker's abort. The last one is held without an answer, so the
    // cancelling is still under way at this point.
    ASSERT_TRUE(processEventsUntil([&] { return f.service.requestCount() == 3; }));
    EXPECT_FALSE(idle); // the worker's abort is not answered yet
    f.service.release();
    ASSERT_TRUE(processEventsUntil([&] { return idle; }));
    EXPECT_EQ(f.service.requests("POST", "/w/abort").size(), 1u);
    // Idle covers both aborts, the worker's and then the API's, and not just the first answer.
    EXPECT_EQ(f.service.requests("POST", "/api/videos/V1/abort-multipart").size(), 1u);
}

TEST(StreamingUploader, NoThumbnailOfAMissingMovie)
{
    QTemporaryDir dir;
    EXPECT_FALSE(UploadThumbnail::generateThumbnail(dir.filePath(QStringLiteral("missing.mp4")), 2.0).has_value());
}

TEST(UploadTool, StreamsAFinishedMovieAndPrintsItsLink)
{
    UploadFixture f;
    // The tool brings its own uploader in its own process. The fixture serves here as the service
    // with its replies and as the temporary folder.
    f.uploader.reset();
    f.service.on("PUT", "/api/videos/V1/thumbnail", FakeHttpService::Reply(200));
    const QString movie = f.dir.filePath(QStringLiteral("movie.mp4"));
    // Lossless encoding (-qp 0) of a moving test picture makes three seconds large enough to need
    // more than one part, which the size check below confirms.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                  { "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "3", "-c:v",
                      "libx264", "-preset", "ultrafast", "-qp", "0", "-y", movie }),
        0);
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), StreamingUploader::kPartSize); // at least two parts

    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV),
        { "upload", movie, "--title", "Demo", "--api-origin", f.service.origin(), "--token", "T" });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // Standard output holds the link and a line end and nothing else, so scripts can take it as it
    // is.
    EXPECT_EQ(tool.readAllStandardOutput(), "https://x.example/v/V1\n");
    EXPECT_EQ(f.reassembled(), bytes);
    EXPECT_EQ(f.service.requests("POST", "/api/videos/create-multipart-upload")[0].header("authorization"), "Bearer T");

    // The thumbnail: a 640 x 360 JPEG in a multipart body, byte for byte.
    const auto sent = f.service.requests("PUT", "/api/videos/V1/thumbnail");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer T");
    const QByteArray contentType = sent[0].header("content-type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(contentType.startsWith(prefix));
    const QByteArray boundary = contentType.mid(prefix.size());
    // The length of a UUID written with hyphens, 32 hex digits and 4 hyphens. The next check
    // requires capital letters.
    EXPECT_EQ(boundary.size(), 36);
    EXPECT_EQ(boundary, boundary.toUpper());
    const QByteArray head = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"thumbnail\"; filename=\"thumb.jpg\"\r\n"
          "Content-Type: image/jpeg\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const QByteArray& body = sent[0].body;
    ASSERT_TRUE(body.startsWith(head));
    ASSERT_TRUE(body.endsWith(tail));
    // What remains between head and tail must decode as a JPEG. The 1920 x 1080 picture is scaled
    // to a third, which keeps its shape.
    const QImage still = QImage::fromData(body.mid(head.size(), body.size() - head.size() - tail.size()), "JPG");
    EXPECT_EQ(still.size(), QSize(640, 360));

    // A failure is one line and a non-zero exit; a clear-text origin elsewhere is refused before anything is sent.
    f.service.clearRequests();
    f.service.on("POST", "/api/videos/create-multipart-upload", FakeHttpService::Reply(507));
    tool.start(QStringLiteral(NORVELLA_DEV),
        { "upload", movie, "--title", "Demo", "--api-origin", f.service.origin(), "--token", "T" });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(tool.readAllStandardError(), "upload: Storage quota exceeded\n");
    tool.start(QStringLiteral(NORVELLA_DEV),
        { "upload", movie, "--title", "Demo", "--api-origin", "http://example.com", "--token", "T" });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_NE(tool.exitCode(), 0);
    // The one request is the create call answered with 507, so it was not repeated, and the run
    // with the other origin added none.
    EXPECT_EQ(f.service.requestCount(), 1u);
}
