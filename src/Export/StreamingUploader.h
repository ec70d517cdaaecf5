// Uploads one exported movie to the Norvella service while the exporter is
// still writing it. The service's API creates the video and names an upload
// worker; the uploader opens a multipart upload there, sends every whole
// 10 MiB part of the growing file as soon as it exists (parts 2, 3, ... from
// byte 10 MiB on), and once the export has finished sends the rest, then the
// first 10 MiB as part 1, completes the upload at the worker and at the API
// and returns the service's record of the video. cancel() aborts at the
// worker and at the API.
//
// Threads: the owner (the share run, on the main thread) calls every public
// method; start(), finish() and uploadThumbnail() complete on the owner's
// thread. All network work, file reading and the monitor's passes run on the
// uploader's own thread "com.norvella.streaming-upload-monitor" with its own
// network manager. The monitor's ticks and the retry waits are timers of the
// injected TimerSource, which the uploader only uses on the owner's thread;
// a tick hands its pass to the upload thread at once. Two passes never run
// together: each takes `isChunkInFlight` with one atomic test-and-set.
//
// The callbacks run on the upload thread; the owner moves their values to
// its own thread.
//
// Safety: the worker URL the service names must be https (plain http only to
// a loopback worker while the API itself is on loopback, as in tests); the
// video id enters a request path only when it is a plain path segment; the
// upload id is percent-encoded into the part query. Ids are never logged.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>
#include <QString>

#include "Cloud/CloudRecords.h"
#include "Cloud/ServiceClient.h"
#include "Cloud/UploadError.h"

class QObject;
class QThread;
class TimerSource;

class StreamingUploader {
public:
    static constexpr qint64 kPartSize = 10 * 1024 * 1024;
    static constexpr double kMonitorIntervalSeconds = 2.0;
    static constexpr double kFinishWaitSeconds = 0.1;
    static constexpr int kAttemptsPerPart = 3;
    static constexpr double kThumbnailSeconds = 2.0;
    static inline const QString kThreadName = QStringLiteral("com.norvella.streaming-upload-monitor");

    struct Services {
        ServiceOrigins origins = ServiceOrigins::production();
        // Ticks and retry waits; used on the owner's thread only.
        TimerSource* timers = nullptr;
        // Every call's time-out; a part is given its size at the minimum
        // rate on top (see ServiceClient).
        int timeoutMs = ServiceClient::kTimeoutMs;
        qint64 minUploadBytesPerSecond = ServiceClient::kMinUploadBytesPerSecond;
    };
    using BytesCallback = std::function<void(quint64 bytesUploaded)>;
    using ProgressCallback = std::function<void(double fraction)>;

    StreamingUploader(QString title, double durationSeconds, QString token, Services services);
    // Does not abort an unfinished upload; work already started (an abort
    // under way) still completes on the upload thread.
    ~StreamingUploader();
    StreamingUploader(const StreamingUploader&) = delete;
    StreamingUploader& operator=(const StreamingUploader&) = delete;

    // Creates the video at the API and opens the multipart upload at the worker.
    QCoro::Task<std::expected<void, UploadFailure>> start();
    // Starts the two-second monitor on `filePath` (which need not exist yet).
    void startMonitoring(const QString& filePath, BytesCallback onBytesUploaded);
    // After the exporter has finished: the rest of the file, part 1, then
    // completion at the worker and at the API.
    QCoro::Task<std::expected<UploadResponse, UploadFailure>> finish(ProgressCallback onProgress);
    // Sends a still of the finished movie; failures are only logged.
    QCoro::Task<> uploadThumbnail(QString moviePath);
    // Stops the monitor and, when a video was created and the worker has not
    // completed it, aborts at the worker and at the API. Returns at once.
    void cancel();
    // Completes once the upload thread has ended every task started before
    // the call (an abort under way, a thumbnail).
    QCoro::Task<> whenIdle();

private:
    class Core;
    struct OwnerTimers;

    std::shared_ptr<OwnerTimers> m_timers;
    std::unique_ptr<QObject> m_ownerContext;
    QThread* m_thread = nullptr;
    Core* m_core = nullptr; // lives on m_thread
};
