/*
 * Uploads a movie in parts while it is still being written. The owner's side posts each call to a
 * core living on its own upload thread and awaits the answer through a promise. start() opens the
 * upload; startMonitoring() has a timer send full parts from the second on; finish() sends the
 * tail, then the first part, and completes with the list of etags. A shared flag keeps the timer's
 * passes and finish() from sending parts at the same time. Timers stay on the owner's thread, so
 * the core asks for its waits there, and the upload thread ends itself once released and idle.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "Cloud/UploadThumbnail.h"
#include "Export/StreamingUploader.h"
#include "Model/JsonSupport.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"

namespace {
template <class T> using Outcome = std::expected<T, UploadFailure>;

// The body of a worker's 2xx reply. (A bare QByteArray result would not
// compile as a coroutine result: its comparison templates recurse.)
struct WorkerReply {
    QByteArray body;
};
} // namespace

// Timers of the owner's thread: the monitor, and the waits the upload thread
// asks for. Owner's thread only.
struct StreamingUploader::OwnerTimers {
    TimerSource* source = nullptr;
    std::unique_ptr<TimerHandle> monitor;
    std::map<int, std::unique_ptr<TimerHandle>> waits;
    std::vector<int> fired;
    // Only counts up, so an id still listed in `fired` can't be taken by a newer wait and erase
    // it.
    int nextId = 0;

    void schedule(double seconds, std::function<void()> fire)
    {
        // A handle is released on the next request, never inside its own callback.
        for (int id : fired)
            waits.erase(id);
        fired.clear();
        const int id = ++nextId;
        // The callback only notes its id before it runs `fire`. The spent handle stays in `waits`
        // until the next schedule() call or until the owner clears the map.
        waits[id] = source->start(seconds, false, [this, id, fire] {
            fired.push_back(id);
            fire();
        });
    }
};

// Everything of one upload that lives on the upload thread.
class StreamingUploader::Core : public QObject {
public:
    Core(QString title, double duration, QString token, Services services, std::shared_ptr<OwnerTimers> timers,
        QObject* ownerContext)
        : m_title(std::move(title))
        , m_duration(duration)
        , m_token(std::move(token))
        , m_origins(std::move(services.origins))
        , m_timeoutMs(services.timeoutMs)
        , m_minUploadBytesPerSecond(services.minUploadBytesPerSecond)
        , m_timers(std::move(timers))
        , m_ownerContext(ownerContext)
    {
    }

    // Set on the owner's thread and read on the upload thread, hence atomic.
    std::atomic<bool> isCancelled { false };
    // Held by whoever is sending parts, a monitor pass or finish(). Both use m_file,
    // m_bytesUploaded and m_partNumber across awaits, so two at once would send the same bytes
    // twice.
    std::atomic<bool> isChunkInFlight { false };

    // Called on the upload thread once it runs.
    void setUp()
    {
        // Created here and not in the constructor, which runs on the owner's thread: a network
        // manager has to be used on the thread it lives on. As a child of the core it is deleted
        // after the member m_client, which was built on it.
        m_network = new QNetworkAccessManager(this);
        m_client.emplace(*m_network, m_origins, m_timeoutMs, ServiceClient::kMaxReplyBytes, m_minUploadBytesPerSecond);
    }

    // The owner let go: the thread ends once no task is running.
    void release()
    {
        m_released = true;
        endIfIdle();
    }

    QCoro::Task<Outcome<void>> start();
    void startMonitoring(const QString& path, BytesCallback callback);
    void tick();
    QCoro::Task<Outcome<UploadResponse>> finish(ProgressCallback onProgress);
    // Always true: a value for the owner's side to wait on.
    QCoro::Task<bool> uploadThumbnail(QString moviePath);
    static QCoro::Task<bool> finished();
    QCoro::Task<bool> sendThumbnail(QString videoId, QByteArray body, QByteArray contentType);
    void cancel();
    // Always true, once no task of the upload thread runs.
    QCoro::Task<bool> whenIdle();

private:
    // Keeps the upload thread alive while a task of it runs.
    class Busy {
    public:
        explicit Busy(Core& core)
            : m_core(&core)
        {
            ++m_core->m_busy;
        }
        ~Busy()
        {
            // The list is emptied before the waiters are finished, so a waiter added meanwhile
            // lands in a fresh list and isn't lost or finished twice.
            if (--m_core->m_busy == 0) {
                for (const auto& waiter : std::exchange(m_core->m_idleWaiters, {}))
                    waiter->finish();
            }
            m_core->endIfIdle();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Core* m_core;
    };

    void endIfIdle()
    {
        // Reached from release() and from the end of each task, whichever comes last; m_ending
        // keeps a later call from quitting twice.
        if (m_released && m_busy == 0 && !m_ending) {
            m_ending = true;
            deleteLater();
            // quit() and deleteLater() both take effect only when control is back in the event
            // loop, so the coroutine whose Busy led here still unwinds on a live object.
            thread()->quit();
        }
    }

    QCoro::Task<> monitorPass();
    QCoro::Task<> abort(QString videoId);
    QCoro::Task<Outcome<void>> uploadPendingChunks(bool isFinal);
    QCoro::Task<Outcome<void>> uploadPart(QByteArray data, int partNumber);
    QCoro::Task<Outcome<WorkerReply>> workerRequest(
        QByteArray method, QString path, QByteArray body, QByteArray contentType);
    QCoro::Task<ServiceResult> apiPost(
        QString videoId, QString suffix, QByteArray body = {}, QByteArray contentType = {});
    QCoro::Task<> wait(double seconds);
    bool workerUrlAllowed(const QUrl& url) const;

    const QString m_title;
    const double m_duration;
    const QString m_token;
    const ServiceOrigins m_origins;
    const int m_timeoutMs;
    const qint64 m_minUploadBytesPerSecond;
    std::shared_ptr<OwnerTimers> m_timers; // used on the owner's thread only
    // An object on the owner's thread that receives the posted timer requests. Qt drops calls
    // still queued for it when it is destroyed.
    QPointer<QObject> m_ownerContext;
    QNetworkAccessManager* m_network = nullptr;
    std::optional<ServiceClient> m_client;

    std::optional<QString> m_videoId;
    // Set by the last step of start(). Until then uploadPart() refuses to send, and abort() skips
    // the worker and tells only the API.
    std::optional<QString> m_uploadId;
    std::optional<QString> m_workerUrl;
    std::optional<QString> m_workerToken;
    // Null until a tick or finish() manages to open the movie, and again after cancel() or once
    // finish() has sent the parts.
    std::unique_ptr<QFile> m_file;
    std::optional<QString> m_monitoredPath;
    // Offset of the next byte to read, not a plain count of bytes sent: it starts at kPartSize,
    // because the first part is skipped until the end.
    quint64 m_bytesUploaded = 0;
    int m_partNumber = 1;
    // One entry per part that got its etag, in the order of sending, so part 1 comes last.
    std::vector<std::pair<int, QString>> m_partETags;
    // Stays 0 until finish() measures the file, which also keeps progress from being reported
    // before then.
    quint64 m_totalFileSize = 0;
    ProgressCallback m_progressCallback;
    BytesCallback m_bytesCallback;
    // Set once the worker has joined the parts. From then on cancel() sends no abort, even if the
    // API call that follows fails.
    bool m_workerCompleted = false;

    int m_busy = 0;
    std::vector<std::shared_ptr<QPromise<void>>> m_idleWaiters;
    bool m_released = false;
    bool m_ending = false;
};

namespace {
UploadFailure invalidVideoId()
{
    return UploadError::uploadFailed(QStringLiteral("Invalid video ID"));
}

// Takes the flag for one pass; false when another pass holds it.
bool takeFlag(std::atomic<bool>& flag)
{
    // exchange() returns the old value: false means the flag was free and is now ours, true means
    // another pass had it and nothing changed.
    return !flag.exchange(true);
}

// The "etag" of a worker's reply to a part.
std::optional<QString> partReceipt(const QByteArray& reply)
{
    const auto json = CloudRecords::parseObject(reply);
    if (!json)
        return std::nullopt;
    try {
        return CloudRecords::requiredString(*json, "etag");
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

ErrorDescription described(const UploadFailure& failure)
{
    return std::visit([](const auto& error) { return describeError(error); }, failure);
}
} // namespace

// The worker's token travels with each request, so the address the service hands out is checked
// first. Any host will do over https. Plain http passes only when both the worker and the API are
// on a loopback host, as in a local setup; a loopback worker with a remote API is refused.
bool StreamingUploader::Core::workerUrlAllowed(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && ServiceOrigins::isLoopbackHost(url.host())
        && m_origins.apiIsLoopback();
}

// Suspends the calling coroutine without blocking the upload thread: the timer is started on the
// owner's thread, and its callback finishes the promise awaited here. If the last copy of the
// promise is dropped unfinished, QPromise cancels the future, which ends the wait as well.
QCoro::Task<> StreamingUploader::Core::wait(double seconds)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    std::shared_ptr<OwnerTimers> timers = m_timers;
    QMetaObject::invokeMethod(m_ownerContext.data(),
        [timers, seconds, promise] { timers->schedule(seconds, [promise] { promise->finish(); }); });
    co_await future;
}

QCoro::Task<Outcome<WorkerReply>> StreamingUploader::Core::workerRequest(
    QByteArray method, QString path, QByteArray body, QByteArray contentType)
{
    if (!m_workerUrl || !m_workerToken)
        co_return std::unexpected(UploadError::uploadFailed(QStringLiteral("Worker not configured")));
    // The path is appended as plain text, so it must start with a slash and be encoded already;
    // strict mode rejects a malformed address instead of repairing it.
    const QUrl url(*m_workerUrl + path, QUrl::StrictMode);
    if (!workerUrlAllowed(url))
        co_return std::unexpected(UploadError::uploadFailed(QStringLiteral("Invalid worker URL")));
    const QString workerToken = *m_workerToken;
    ServiceResult reply = co_await m_client->send(method, url, workerToken, body, contentType);
    if (!reply)
        co_return std::unexpected(reply.error());
    const qint64 status = reply->statusCode;
    if (status == 0)
        co_return std::unexpected(UploadError::uploadFailed(QStringLiteral("No HTTP response from worker")));
    if (status == 401)
        co_return std::unexpected(UploadError::presignedUrlExpired());
    if (status >= 200 && status <= 299)
        co_return WorkerReply { std::move(reply->body) };
    co_return std::unexpected(
        UploadError::uploadFailed(QStringLiteral("Worker error (%1): %2").arg(status).arg(errorBodyText(reply->body))));
}

QCoro::Task<ServiceResult> StreamingUploader::Core::apiPost(
    QString videoId, QString suffix, QByteArray body, QByteArray contentType)
{
    // start() stores the id before it checks it, so a later cancel() can still bring a bad id
    // here.
    if (!ServiceClient::isPathSegment(videoId))
        co_return std::unexpected(ServiceError::refused(QStringLiteral("Invalid video ID")));
    // Despite the method's name the thumbnail goes as PUT: id "abc" with "/thumbnail" gives PUT
    // /api/videos/abc/thumbnail, while the other suffixes are posted.
    const QByteArray method = suffix == QLatin1String("/thumbnail") ? "PUT" : "POST";
    const QString path = QStringLiteral("/api/videos/") + videoId + suffix;
    co_return co_await m_client->api(method, path, m_token, body, contentType);
}

QCoro::Task<Outcome<void>> StreamingUploader::Core::start()
{
    Busy busy(*this);
    const nlohmann::json request { { "title", m_title.toStdString() }, { "content_type", "video/mp4" },
        { "duration_seconds", m_duration } };
    const QString createPath = QStringLiteral("/api/videos/create-multipart-upload");
    const ServiceResult created = co_await m_client->postJSON(createPath, request, m_token);
    if (!created) {
        // The create failure arrives as a variant of its own; the alternative it holds is
        // rewrapped as an UploadFailure.
        co_return std::visit([](auto failure) -> Outcome<void> { return std::unexpected(UploadFailure(failure)); },
            UploadError::fromCreateFailure(created.error()));
    }
    try {
        const auto json = CloudRecords::parseObject(created->body);
        if (!json)
            co_return std::unexpected(ServiceError::decoding());
        // The fields are stored one by one. If a later one is missing, m_videoId is already set,
        // so cancel() can still abort the video on the service.
        m_videoId = CloudRecords::requiredString(*json, "id");
        m_workerUrl = CloudRecords::requiredString(*json, "worker_url");
        m_workerToken = CloudRecords::requiredString(*json, "worker_token");
    } catch (const JsonDecodeError&) {
        co_return std::unexpected(ServiceError::decoding());
    }
    // A video id that is not a plain path segment would steer later requests
    // elsewhere; nothing more is sent for it.
    if (!ServiceClient::isPathSegment(*m_videoId))
        co_return std::unexpected(invalidVideoId());

    const QByteArray post = "POST";
    const QString openPath = QStringLiteral("/create");
    const QByteArray noBody;
    const QByteArray json = "application/json";
    // The worker opens the multipart upload and answers with the upload id that the part, complete
    // and abort requests have to carry.
    const Outcome<WorkerReply> opened = co_await workerRequest(post, openPath, noBody, json);
    if (!opened)
        co_return std::unexpected(opened.error());
    try {
        const auto json = CloudRecords::parseObject(opened->body);
        if (!json)
            co_return std::unexpected(ServiceError::decoding());
        m_uploadId = CloudRecords::requiredString(*json, "uploadId");
    } catch (const JsonDecodeError&) {
        co_return std::unexpected(ServiceError::decoding());
    }
    qCInfo(Log::exporting) << "Streaming upload initiated: videoId=<private> uploadId=<private>";
    co_return {};
}

// Leaves the first part out: reading starts at offset kPartSize with part number 2. The first part
// is read from disk only in finish(), so it carries whatever the exporter has written back to the
// start of the file by then.
void StreamingUploader::Core::startMonitoring(const QString& path, BytesCallback callback)
{
    m_bytesCallback = std::move(callback);
    m_monitoredPath = path;
    m_bytesUploaded = kPartSize;
    m_partNumber = 2;
    m_partETags.clear();
}

void StreamingUploader::Core::tick()
{
    if (isCancelled)
        return;
    if (!m_file) {
        // The path is set, since the owner posts startMonitoring() before it starts the timer that
        // leads here. A movie that can't be opened yet is no error; the next tick tries again.
        auto file = std::make_unique<QFile>(*m_monitoredPath);
        if (!file->open(QIODevice::ReadOnly))
            return;
        m_file = std::move(file);
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without its handle. Its Busy keeps the thread alive meanwhile.
    monitorPass();
}

QCoro::Task<> StreamingUploader::Core::monitorPass()
{
    Busy busy(*this);
    // The cancel test comes first, so a cancelled pass leaves without taking the flag. A tick that
    // finds the flag taken does nothing; the bytes wait for a later one.
    if (isCancelled || !takeFlag(isChunkInFlight))
        co_return;
    // A part that failed all its attempts is tried again on a later tick.
    (void)co_await uploadPendingChunks(false);
    isChunkInFlight = false;
}

// Sends what lies between m_bytesUploaded and the end of the file, part by part. With a part size
// P and a file of 2.5 P, a monitor pass sends part 2 (P to 2 P) and leaves the last 0.5 P; the
// final pass sends that as part 3. A file of at most P sends nothing here, as finish() covers it
// with part 1. Cancelling also returns success, so callers must test isCancelled themselves.
QCoro::Task<Outcome<void>> StreamingUploader::Core::uploadPendingChunks(bool isFinal)
{
    // cancel() can drop the file while a part is being sent, so the pointer is tested again on
    // each round before it is used.
    while (m_file) {
        if (isCancelled)
            co_return {};
        // Asked anew each round, because the exporter may have added to the file during the last
        // upload.
        const quint64 size = static_cast<quint64>(m_file->size());
        if (size <= m_bytesUploaded)
            co_return {};
        const quint64 available = size - m_bytesUploaded;
        // A short tail is held back while the file may still grow; exactly one full part is enough
        // to send.
        if (!isFinal && available < static_cast<quint64>(kPartSize))
            co_return {};
        const qint64 length = static_cast<qint64>(std::min<quint64>(available, kPartSize));
        if (!m_file->seek(static_cast<qint64>(m_bytesUploaded)))
            co_return {};
        const QByteArray data = m_file->read(length);
        if (data.isEmpty())
            co_return {};
        const Outcome<void> sent = co_await uploadPart(data, m_partNumber);
        if (!sent)
            co_return sent;
        // Both counters move only after success, so a failed part is read and sent again under the
        // same number. Adding the size actually read keeps the offset right after a short read.
        m_bytesUploaded += static_cast<quint64>(data.size());
        ++m_partNumber;
        if (m_bytesCallback)
            m_bytesCallback(m_bytesUploaded);
        if (isFinal && m_totalFileSize != 0) {
            // For example 25 of 40 bytes gives 0.625, logged as 62%. The first part counts as
            // included although it is still to be sent.
            const double progress = static_cast<double>(m_bytesUploaded) / static_cast<double>(m_totalFileSize);
            if (m_progressCallback)
                m_progressCallback(progress);
            qCDebug(Log::exporting, "Final upload: %llu/%llu bytes (%d parts, %d%%)",
                static_cast<unsigned long long>(m_bytesUploaded), static_cast<unsigned long long>(m_totalFileSize),
                m_partNumber - 1, static_cast<int>(progress * 100));
        }
    }
    co_return {};
}

// Sends one part, trying again after any failure, and records its etag on success. The bytes are
// held by value, so they outlast a cancel() that closes the file.
QCoro::Task<Outcome<void>> StreamingUploader::Core::uploadPart(QByteArray data, int partNumber)
{
    if (!m_uploadId)
        co_return std::unexpected(UploadError::uploadFailed(QStringLiteral("Upload not initialized")));
    // The id is encoded so that it stays a single query value: "a+b&c" becomes "a%2Bb%26c".
    const QString path = QStringLiteral("/part?uploadId=") + QString::fromLatin1(QUrl::toPercentEncoding(*m_uploadId))
        + QStringLiteral("&partNumber=") + QString::number(partNumber);
    const QByteArray put = "PUT";
    const QByteArray octetStream = "application/octet-stream";
    // Holds the failure of the latest attempt. It is read after the loop, so kAttemptsPerPart has
    // to be at least 1.
    std::optional<UploadFailure> failure;
    for (int attempt = 1; attempt <= kAttemptsPerPart; ++attempt) {
        const Outcome<WorkerReply> reply = co_await workerRequest(put, path, data, octetStream);
        if (reply) {
            if (const std::optional<QString> etag = partReceipt(reply->body)) {
                m_partETags.emplace_back(partNumber, *etag);
                qCDebug(
                    Log::exporting, "Part %d uploaded (%lld bytes)", partNumber, static_cast<long long>(data.size()));
                co_return {};
            }
            // A 2xx reply without a readable etag counts as a failed attempt, because the part
            // could not be listed in the complete request.
            failure = ServiceError::decoding();
        } else {
            failure = reply.error();
        }
        qCCritical(Log::exporting).noquote() << QStringLiteral("Part %1 upload attempt %2 failed: %3")
                                                    .arg(partNumber)
                                                    .arg(attempt)
                                                    .arg(describe(*failure));
        if (attempt < kAttemptsPerPart) {
            // Doubles with each attempt: 1 second after the first, 2 after the second, 4 after the
            // third. The last attempt is followed by no wait.
            const double seconds = std::pow(2.0, attempt - 1);
            co_await wait(seconds);
        }
    }
    // Only a part that used up its attempts is captured; the single failures before it are just
    // logged.
    captureErrorDescription(described(*failure), QStringLiteral("streaming_upload_part"),
        { { QStringLiteral("part_number"), QString::number(partNumber) },
            { QStringLiteral("data_size"), QString::number(data.size()) },
            { QStringLiteral("video_id"), m_videoId.value_or(QStringLiteral("unknown")) } },
        QStringLiteral(__FILE__), QStringLiteral("uploadPart(data:partNumber:)"), __LINE__);
    co_return std::unexpected(*failure);
}

QCoro::Task<Outcome<UploadResponse>> StreamingUploader::Core::finish(ProgressCallback onProgress)
{
    Busy busy(*this);
    // A monitor pass may be in the middle of a part. The owner has stopped the timer, but a tick
    // already queued can still start a pass, so the flag is tested again after each wait.
    while (isChunkInFlight)
        co_await wait(kFinishWaitSeconds);
    if (!m_videoId)
        co_return std::unexpected(UploadError::uploadFailed(QStringLiteral("Streaming upload not started")));
    // An export that ended before the first tick opened the file still sends
    // all of it, not only its first part.
    if (!m_file && m_monitoredPath && !isCancelled) {
        auto file = std::make_unique<QFile>(*m_monitoredPath);
        if (file->open(QIODevice::ReadOnly))
            m_file = std::move(file);
    }
    if (m_file)
        m_totalFileSize = static_cast<quint64>(m_file->size());
    m_progressCallback = std::move(onProgress);

    // No await lies between the loop above and this line, so no pass can slip in on this thread.
    // Release gives the flag back on each way out, early errors included.
    isChunkInFlight = true;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release { isChunkInFlight };

    if (const Outcome<void> rest = co_await uploadPendingChunks(true); !rest)
        co_return std::unexpected(rest.error());
    // Now the first part, read through a handle of its own after everything behind it has been
    // sent. For a movie shorter than one part this is the whole file.
    if (m_monitoredPath) {
        QFile first(*m_monitoredPath);
        if (!first.open(QIODevice::ReadOnly))
            co_return std::unexpected(UploadError::uploadFailed(QStringLiteral("The exported file could not be read")));
        const QByteArray data = first.read(kPartSize);
        first.close();
        if (const Outcome<void> sent = co_await uploadPart(data, 1); !sent)
            co_return std::unexpected(sent.error());
    }
    m_file.reset();
    // The passes above report success when cancelled, so it is here that a cancel becomes an
    // error, before the worker is asked to join the parts.
    if (isCancelled)
        co_return std::unexpected(UploadError::cancelled());

    // Part 1 was sent last, so a list such as 2, 3, 1 is put back into 1, 2, 3.
    std::stable_sort(
        m_partETags.begin(), m_partETags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& [number, etag] : m_partETags)
        parts.push_back({ { "partNumber", number }, { "etag", etag.toStdString() } });
    const nlohmann::json complete { { "uploadId", m_uploadId.value_or(QString()).toStdString() }, { "parts", parts } };
    const QByteArray post = "POST";
    const QString completePath = QStringLiteral("/complete");
    const QByteArray completeBody = QByteArray::fromStdString(complete.dump());
    const QByteArray json = "application/json";
    const Outcome<WorkerReply> completed = co_await workerRequest(post, completePath, completeBody, json);
    if (!completed)
        co_return std::unexpected(completed.error());
    m_workerCompleted = true;

    const QString videoId = *m_videoId;
    const QString completeSuffix = QStringLiteral("/complete-multipart");
    // Two steps in this order: the worker joins the parts, then the API marks the video complete
    // and returns the response handed to the caller.
    const ServiceResult done = co_await apiPost(videoId, completeSuffix);
    if (!done)
        co_return std::unexpected(done.error());
    const std::optional<UploadResponse> response = CloudRecords::decodeUploadResponse(done->body);
    if (!response)
        co_return std::unexpected(ServiceError::decoding());
    qCInfo(Log::exporting, "Streaming upload completed: %d parts, videoId=<private>",
        static_cast<int>(m_partETags.size()));
    co_return *response;
}

QCoro::Task<bool> StreamingUploader::Core::uploadThumbnail(QString moviePath)
{
    // The still is made before any coroutine starts: it is plain blocking work.
    std::optional<QByteArray> jpeg;
    if (m_videoId)
        jpeg = UploadThumbnail::generateThumbnail(moviePath, kThumbnailSeconds);
    // No video id or no still means no thumbnail. As with a failed send, the caller just gets
    // true, so a thumbnail can't fail the upload.
    if (!jpeg)
        return finished();
    // The same boundary goes into the body and the content type; a reader finds the form's fields
    // only if the two match.
    const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return sendThumbnail(
        *m_videoId, UploadThumbnail::formBody(*jpeg, boundary), "multipart/form-data; boundary=" + boundary.toUtf8());
}

QCoro::Task<bool> StreamingUploader::Core::finished()
{
    co_return true;
}

QCoro::Task<bool> StreamingUploader::Core::sendThumbnail(QString videoId, QByteArray body, QByteArray contentType)
{
    Busy busy(*this);
    const QString suffix = QStringLiteral("/thumbnail");
    const ServiceResult sent = co_await apiPost(videoId, suffix, body, contentType);
    if (!sent)
        qCCritical(Log::exporting).noquote() << "Streaming upload thumbnail failed:" << sent.error().description();
    co_return true;
}

void StreamingUploader::Core::cancel()
{
    // Stops a running pass at its next round; the part being sent has its own copy of the bytes.
    m_file.reset();
    // A completed upload is not aborted; an upload that failed anywhere else
    // is, so the service does not keep its parts.
    if (m_videoId && !m_workerCompleted)
        abort(*m_videoId);
}

QCoro::Task<bool> StreamingUploader::Core::whenIdle()
{
    // Takes no Busy of its own, as it would then be waiting for itself.
    if (m_busy > 0) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_idleWaiters.push_back(promise);
        co_await promise->future();
    }
    co_return true;
}

// Tells the worker first, if it ever opened an upload, and then the API. The worker's answer is
// ignored, so the API hears of the abort in either case.
QCoro::Task<> StreamingUploader::Core::abort(QString videoId)
{
    Busy busy(*this);
    if (m_uploadId) {
        const nlohmann::json body { { "uploadId", m_uploadId->toStdString() } };
        const QByteArray post = "POST";
        const QString abortPath = QStringLiteral("/abort");
        const QByteArray abortBody = QByteArray::fromStdString(body.dump());
        const QByteArray json = "application/json";
        (void)co_await workerRequest(post, abortPath, abortBody, json);
    }
    const QString abortSuffix = QStringLiteral("/abort-multipart");
    const ServiceResult aborted = co_await apiPost(videoId, abortSuffix);
    if (aborted)
        qCInfo(Log::exporting) << "Multipart upload aborted: videoId=<private>";
    else
        qCCritical(Log::exporting).noquote() << "Failed to abort multipart upload:" << aborted.error().description();
}

// MARK: - Owner's side

namespace {
// Runs `work` on the upload thread and completes on the caller's thread.
template <class R, class Work> QCoro::Task<R> onUploadThread(QObject* core, Work work)
{
    // Shared, since both the posted call and the coroutine it starts need the promise after this
    // function has suspended.
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> future = promise->future();
    QMetaObject::invokeMethod(core, [promise, work = std::move(work)]() mutable {
        // This coroutine lambda captures nothing and takes its values as parameters. Parameters
        // live in the coroutine's own frame, whereas captures would die with the lambda object at
        // the end of the statement, while the work may still be awaiting.
        [](std::shared_ptr<QPromise<R>> promise, Work work) -> QCoro::Task<> {
            promise->addResult(co_await work());
            promise->finish();
        }(promise, std::move(work));
    });
    co_return co_await future;
}
} // namespace

StreamingUploader::StreamingUploader(QString title, double durationSeconds, QString token, Services services)
    : m_timers(std::make_shared<OwnerTimers>())
    , m_ownerContext(std::make_unique<QObject>())
{
    Q_ASSERT(services.timers);
    // Read before `services` is moved into the core below.
    m_timers->source = services.timers;
    m_thread = new QThread;
    m_thread->setObjectName(kThreadName);
    m_core = new Core(
        std::move(title), durationSeconds, std::move(token), std::move(services), m_timers, m_ownerContext.get());
    // Qt moves only objects without a parent, and only from the thread they live on, so the core
    // is created here without one.
    m_core->moveToThread(m_thread);
    // The thread object belongs to the owner's thread; it goes once the
    // upload thread has ended.
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
    // The first call posted to the core. Posted calls run in order, so the network client exists
    // before start() or any other request gets there.
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->setUp(); });
}

StreamingUploader::~StreamingUploader()
{
    // Timer handles belong to the owner's thread: they go here, not with the core.
    m_timers->monitor.reset();
    m_timers->waits.clear();
    // Returns without waiting for the thread. Calls posted earlier run first, and the core goes
    // once the last running task has ended.
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->release(); });
}

QCoro::Task<std::expected<void, UploadFailure>> StreamingUploader::start()
{
    // The work captures the core and not this object, which may be destroyed while the request
    // runs; the core outlives its running tasks.
    Core* core = m_core;
    auto work = [core] { return core->start(); };
    co_return co_await onUploadThread<Outcome<void>>(core, std::move(work));
}

// The callback is called on the upload thread, not on the caller's; the same holds for the
// progress callback of finish().
void StreamingUploader::startMonitoring(const QString& filePath, BytesCallback onBytesUploaded)
{
    Core* core = m_core;
    QMetaObject::invokeMethod(core, [core, filePath, callback = std::move(onBytesUploaded)]() mutable {
        core->startMonitoring(filePath, std::move(callback));
    });
    QPointer<QObject> guarded(core);
    // The timer fires on the owner's thread and only posts a tick, so file and network work stay
    // on the upload thread. Starting again replaces the previous timer.
    m_timers->monitor = m_timers->source->start(kMonitorIntervalSeconds, true, [guarded] {
        if (auto* target = guarded.data())
            QMetaObject::invokeMethod(target, [target] { static_cast<Core*>(target)->tick(); });
    });
}

QCoro::Task<std::expected<UploadResponse, UploadFailure>> StreamingUploader::finish(ProgressCallback onProgress)
{
    // Stops new ticks before the final pass is posted.
    m_timers->monitor.reset();
    Core* core = m_core;
    auto work = [core, onProgress = std::move(onProgress)]() mutable { return core->finish(std::move(onProgress)); };
    co_return co_await onUploadThread<Outcome<UploadResponse>>(core, std::move(work));
}

QCoro::Task<> StreamingUploader::uploadThumbnail(QString moviePath)
{
    Core* core = m_core;
    // (A coroutine lambda with captures is avoided here: GCC 12 miscompiles it.)
    auto work = [core, moviePath] { return core->uploadThumbnail(moviePath); };
    co_await onUploadThread<bool>(core, std::move(work));
}

QCoro::Task<> StreamingUploader::whenIdle()
{
    Core* core = m_core;
    auto work = [core] { return core->whenIdle(); };
    co_await onUploadThread<bool>(core, std::move(work));
}

void StreamingUploader::cancel()
{
    // Set directly and not in the posted call, so a running upload sees it at its next test even
    // while that call is still queued.
    m_core->isCancelled = true;
    m_timers->monitor.reset();
    Core* core = m_core;
    QMetaObject::invokeMethod(core, [core] { core->cancel(); });
}
