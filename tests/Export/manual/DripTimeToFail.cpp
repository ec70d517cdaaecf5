// Manual: how long a peer that answers one byte every half second holds a
// call with the production deadlines, against a loopback dripper. Prints the
// seconds until each gives up:
//   api     a service call (GET "/api/videos")
//   part    one attempt of a 10 MiB upload part (PUT to the worker)
//   upload  with --whole-part: StreamingUploader::finish() of a 10 MiB file
//           whose every part attempt drips (three attempts, waits of 1 and 2 s)
// Never run by CTest: the whole part takes about twenty minutes.
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "Cloud/ServiceClient.h"
#include "Export/StreamingUploader.h"
#include "Platform/System/Clock.h"
#include "Support/FakeHttpService.h"

namespace {
// Longer than any deadline: the drip never ends on its own.
FakeHttpService::Reply drip()
{
    return FakeHttpService::Reply::dripping(QByteArray(1 << 20, ' '), std::chrono::milliseconds(500));
}

void report(const char* what, const QElapsedTimer& timer, const QString& outcome)
{
    std::printf("%-7s %7.1f s  %s\n", what, double(timer.elapsed()) / 1000, qPrintable(outcome));
    std::fflush(stdout);
}

QCoro::Task<> api(ServiceClient& client, int* left)
{
    QElapsedTimer timer;
    timer.start();
    const QString path = QStringLiteral("/api/videos");
    const ServiceResult result = co_await client.api("GET", path, QStringLiteral("token"));
    report("api", timer, result ? QStringLiteral("answered") : result.error().description());
    --*left;
}

QCoro::Task<> part(ServiceClient& client, QUrl url, int* left)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray body(StreamingUploader::kPartSize, 'x');
    const ServiceResult result
        = co_await client.send("PUT", url, QStringLiteral("WT"), body, "application/octet-stream");
    report("part", timer, result ? QStringLiteral("answered") : result.error().description());
    --*left;
}

QCoro::Task<> upload(StreamingUploader& uploader, QString movie, int* left)
{
    const auto started = co_await uploader.start();
    if (!started) {
        std::printf("upload  could not start: %s\n", qPrintable(describe(started.error())));
        --*left;
        co_return;
    }
    uploader.startMonitoring(movie, {});
    QElapsedTimer timer;
    timer.start();
    const auto finished = co_await uploader.finish({});
    report("upload", timer, finished ? QStringLiteral("answered") : describe(finished.error()));
    --*left;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool wholePart = app.arguments().contains(QStringLiteral("--whole-part"));
    FakeHttpService service;
    const QByteArray worker = service.origin().toUtf8() + "/w";
    service.on("GET", "/api/videos", drip());
    service.on("PUT", "/w/part", drip());
    service.on("POST", "/api/videos/create-multipart-upload",
        FakeHttpService::json(200, R"({"id":"V1","worker_url":")" + worker + R"(","worker_token":"WT"})"));
    service.on("POST", "/w/create", FakeHttpService::json(200, R"({"uploadId":"U1"})"));
    service.on("POST", "/w/abort", FakeHttpService::Reply(200));
    service.on("POST", "/api/videos/V1/abort-multipart", FakeHttpService::Reply(200));
    const ServiceOrigins origins { service.origin(), service.origin() };

    std::printf("deadlines: a call %.0f s, a 10 MiB part %.0f s\n", double(ServiceClient::kTimeoutMs) / 1000,
        double(ServiceClient::kTimeoutMs) / 1000
            + double(StreamingUploader::kPartSize) / double(ServiceClient::kMinUploadBytesPerSecond));
    QNetworkAccessManager network;
    ServiceClient client(network, origins);
    int left = wholePart ? 3 : 2;
    api(client, &left);
    part(client, QUrl(service.origin() + QStringLiteral("/w/part")), &left);

    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("export.mp4"));
    std::unique_ptr<StreamingUploader> uploader;
    if (wholePart) {
        QFile file(movie);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(StreamingUploader::kPartSize, 'x'));
        file.close();
        uploader = std::make_unique<StreamingUploader>(QStringLiteral("drip"), 10, QStringLiteral("token"),
            StreamingUploader::Services { origins, &TimerSource::system() });
        upload(*uploader, movie, &left);
    }
    while (left > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    uploader.reset();
    return 0;
}
