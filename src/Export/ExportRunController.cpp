/*
 * Drives a local export or a streaming share and publishes the state shown for it. A local export
 * is one render on a pool thread; a share reads the token, starts the upload, renders into a file
 * the uploader watches, finishes the upload and then gives the file its final name. Each run has
 * its own RunFlags, shared with its callbacks, and m_flags names the latest run, so late callbacks
 * of an older one are dropped. Cancelling sets a flag and stops the workers; the coroutine picks
 * the final state when it resumes. The controller may be destroyed during a wait, so self is
 * tested before members are used again.
 */
#include <filesystem>
#include <system_error>

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Cloud/AccountControl.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportRunController.h"
#include "Export/StreamingUploader.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"

namespace fs = std::filesystem;

namespace {
using RenderResult = std::expected<double, ExportRunError>;

const QString kStreamingFunction = QStringLiteral("performStreamingUpload(to:)");
const QString kExportFunction = QStringLiteral("performExport(to:)");

// exportTo() blocks: it runs on a pool thread while the caller waits.
QCoro::Task<RenderResult> renderOnWorker(std::shared_ptr<EffectsExporter> exporter, QString destination,
    ExportSettings settings, EffectsExporter::ProgressCallback progress, std::shared_ptr<std::atomic<bool>> cancelled)
{
    // Everything is captured by value, so the exporter and the cancel flag stay alive on the pool
    // thread whatever happens to the controller.
    QFuture<RenderResult> future = QtConcurrent::run([exporter, destination, settings, progress, cancelled] {
        // The run was cancelled before the exporter started (exportTo clears
        // the exporter's own flag as it starts).
        if (cancelled->load())
            return RenderResult(std::unexpected(ExportRunError(ExportError::cancelled())));
        return exporter->exportTo(destination.toStdString(), settings, progress);
    });
    co_return co_await future;
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}
} // namespace

ExportRunController::ExportRunController(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // now() uses the clock without a null check, and the timers are handed to each uploader.
    Q_ASSERT(m_services.timers && m_services.clock);
}

ExportRunController::~ExportRunController()
{
    // A suspended run shares the flags and outlives this object. Setting the request first lets
    // the worker and the coroutine see a cancelled run when they next look.
    if (m_flags && m_running) {
        m_flags->cancelRequested = true;
        stopRun(*m_flags);
    }
}

double ExportRunController::now() const
{
    return m_services.clock->monotonicSeconds();
}

QString ExportRunController::elapsedText() const
{
    // Empty until a run has set a start time. A start at 10.0 read at 72.4 gives "(62s)".
    if (!(m_exportStartTime > 0))
        return {};
    return QString::asprintf("(%.0fs)", now() - m_exportStartTime);
}

void ExportRunController::setExportState(ExportState state)
{
    // Repeated equal states, such as the same progress value twice, send no signal.
    if (state == m_exportState)
        return;
    m_exportState = std::move(state);
    emit exportStateChanged();
}

void ExportRunController::showState(ExportState state, double startTime, quint64 uploadedBytes)
{
    // A state set from outside must not overwrite that of a run in progress.
    if (m_running)
        return;
    m_exportStartTime = startTime;
    m_uploadedBytes = uploadedBytes;
    emit uploadedBytesChanged();
    // The start time changes the text even when the state does not: one signal either way.
    m_exportState = std::move(state);
    emit exportStateChanged();
}

void ExportRunController::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit isRunningChanged();
}

std::shared_ptr<EffectsExporter> ExportRunController::makeExporter(const SessionInfo& session) const
{
    if (m_services.makeExporter)
        return m_services.makeExporter(session);
    return std::make_shared<EffectsExporter>(session, *m_services.clock);
}

void ExportRunController::cancelUploader(RunFlags& flags)
{
    // Does nothing until startUpload has marked the upload as created; a cancel that arrives
    // earlier is repeated there once start() returns. The uploader is cancelled at most once per
    // run, and uploaderCancelled later tells performStreamingUpload to wait for the abort to be
    // sent.
    if (!flags.uploader || !flags.uploadCreated || flags.uploaderCancelled)
        return;
    flags.uploaderCancelled = true;
    flags.uploader->cancel();
}

void ExportRunController::stopRun(RunFlags& flags)
{
    if (flags.exporter)
        flags.exporter->cancel();
    cancelUploader(flags);
}

void ExportRunController::cancel()
{
    if (!m_running || !m_flags)
        return;
    // The request is set before anything is stopped, so the run reads the resulting failure as a
    // cancel. The controller stays running until the coroutine has wound down, and the state
    // changes there, not here.
    m_flags->cancelRequested = true;
    stopRun(*m_flags);
    // Drops only the controller's reference; the flags keep the uploader until its abort is done.
    m_streamingUploader.reset();
}

// Measures the bytes really written, since the size shown beforehand is an estimate. It is called
// from the uploader's monitoring, from render progress and once after the render; shareTooLarge
// makes it act only the first time. A size that cannot be read does not stop the share, and a file
// exactly at the limit passes.
void ExportRunController::checkShareFileSize(const QString& shareFile)
{
    if (!m_flags || m_flags->shareTooLarge || m_flags->cancelRequested)
        return;
    std::error_code ec;
    const auto size = fs::file_size(shareFile.toStdString(), ec);
    if (ec || static_cast<std::int64_t>(size) <= m_services.maxShareFileBytes)
        return;
    qCWarning(Log::exporting, "The share file passed the upload limit at %llu bytes; stopping the share",
        static_cast<unsigned long long>(size));
    m_flags->shareTooLarge = true;
    stopRun(*m_flags);
}

QCoro::Task<> ExportRunController::performExport(SessionInfo session, ExportSettings settings, QString destination)
{
    QPointer<ExportRunController> self(this);
    auto flags = std::make_shared<RunFlags>();
    m_flags = flags;
    setRunning(true);
    // The flags own the exporter too, so the run can stop it without going through the controller.
    flags->exporter = makeExporter(session);
    m_exporter = flags->exporter;
    m_exportStartTime = now();
    setExportState(ExportState::exporting(0));

    std::weak_ptr<EffectsExporter> weakExporter = flags->exporter;
    auto progress = [self, flags, weakExporter](float fraction) {
        // Progress that arrives after a newer run has started must not change that run's state.
        if (!self || self->m_flags != flags)
            return;
        // exportTo clears the exporter's own flag as it starts, so a cancel made just before that
        // would be lost. The first progress call after it cancels again.
        if (flags->cancelRequested) {
            if (auto exporter = weakExporter.lock(); exporter && !exporter->isCancelled())
                exporter->cancel();
            return;
        }
        self->setExportState(ExportState::exporting(fraction));
    };
    // Points at the atomic but shares ownership of the whole RunFlags, so the worker can read it
    // even after the controller is gone.
    auto cancelled = std::shared_ptr<std::atomic<bool>>(flags, &flags->cancelRequested);
    const RenderResult result
        = co_await renderOnWorker(flags->exporter, destination, settings, std::move(progress), cancelled);
    if (!self)
        co_return;
    setRunning(false);
    // Tested before the result: a render that finished just as the user cancelled still ends idle,
    // without exportCompleted.
    if (flags->cancelRequested) {
        setExportState(ExportState::idle());
        co_return;
    }
    if (result) {
        setExportState(ExportState::completed(destination, *result));
        emit exportCompleted(destination);
        co_return;
    }
    const ExportRunError& error = result.error();
    // The exporter can also report a cancel when this run's flag was not set; that is no failure
    // to show.
    if (error.isCancelled()) {
        setExportState(ExportState::idle());
        co_return;
    }
    setExportState(ExportState::failed(text(error.localizedDescription())));
    // The exporter's own errors are only shown. Those of the composition, media or file-system
    // layers are also captured for diagnosis.
    if (!error.exportError()) {
        captureErrorDescription(describeError(error), QStringLiteral("effects_export"), {}, QStringLiteral(__FILE__),
            kExportFunction, __LINE__);
    }
}

void ExportRunController::reportShareFailure(const ShareFailure& failure, const QString& context, int line) const
{
    const ErrorDescription description = std::visit([](const auto& error) { return describeError(error); }, failure);
    QMap<QString, QString> properties;
    // Every context other than the start of the upload is marked with the finish phase, failures
    // of the render included.
    if (context != QLatin1String("streaming_upload_start"))
        properties.insert(QStringLiteral("phase"), QStringLiteral("finish"));
    captureErrorDescription(description, context, properties, QStringLiteral(__FILE__), kStreamingFunction, line);
}

QCoro::Task<> ExportRunController::performStreamingUpload(SessionInfo session, QString title, QString defaultTitle,
    std::function<ExportSettings()> settingsAtRender, QString shareFile)
{
    QPointer<ExportRunController> self(this);
    auto flags = std::make_shared<RunFlags>();
    m_flags = flags;
    setRunning(true);
    // The movie takes the share file's name only once the share is done; a
    // share that ends otherwise takes its file with it (below).
    auto unfinished = std::make_shared<UnfinishedShareFile>(shareFile.toStdString());
    // The steps return early on failure, so the clean-up below runs for every outcome. The
    // arguments go by value because the steps suspend and need their own copies.
    co_await shareSteps(self, flags, std::move(session), std::move(title), std::move(defaultTitle),
        std::move(settingsAtRender), std::move(shareFile), unfinished);
    // A cancelled upload is aborted on the uploader's thread: the run ends once
    // that has been sent, so nothing of it is left behind.
    if (flags->uploader && flags->uploaderCancelled)
        co_await flags->uploader->whenIdle();
    // Released before the run is reported as over, so a new run does not begin while this one
    // still holds its file. After a successful share the thumbnail upload may hold it a little
    // longer.
    unfinished.reset();
    // Only the latest run may clear the running state; an older one winding down must leave it
    // alone.
    if (self && self->m_flags == flags)
        self->setRunning(false);
}

QCoro::Task<> ExportRunController::shareSteps(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags,
    SessionInfo session, QString title, QString defaultTitle, std::function<ExportSettings()> settingsAtRender,
    QString shareFile, std::shared_ptr<UnfinishedShareFile> unfinished)
{
    // An empty or false result means that the step has already dealt with its own ending, so this
    // function just returns. The steps are members, which is why self is tested before the next
    // one is called.
    const std::optional<QString> token = co_await readToken(self, flags);
    if (!token || !self)
        co_return;
    makeUploader(*flags, session, title.isEmpty() ? defaultTitle : title, *token);
    const bool uploading = co_await startUpload(self, flags);
    if (!uploading || !self)
        co_return;
    startExporter(*flags, session);
    const QString renderedFile = QString::fromStdString(unfinished->path().string());
    // Monitoring starts before the render, so the uploader follows the file from its first bytes.
    monitorShareFile(self, flags, renderedFile);
    const bool rendered = co_await render(self, flags, std::move(settingsAtRender), renderedFile);
    if (!rendered || !self)
        co_return;
    const std::optional<UploadResponse> response = co_await finishUpload(self, flags);
    if (!response || !self)
        co_return;
    // Only logged, because the video is already uploaded and its link is valid whatever the local
    // file is called.
    if (const std::error_code moved = unfinished->complete())
        qCWarning(Log::exporting, "The shared movie could not take the name %s: %s", qPrintable(shareFile),
            moved.message().c_str());
    // Not awaited: the link is shown without waiting for the thumbnail. Passing `unfinished` keeps
    // the movie in place while it is read.
    uploadThumbnail(flags->uploader, QString::fromStdString(unfinished->path().string()), self, unfinished);
    completeShare(session, *response);
}

// ---- The steps of a share ---------------------------------------------------------

QCoro::Task<std::optional<QString>> ExportRunController::readToken(
    QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags)
{
    // Read just before it is used.
    AccountControl* account = m_services.account;
    std::optional<QString> token;
    if (account)
        token = co_await account->loadSessionToken();
    // The account call may suspend for some time, so both the controller and the cancel request
    // are checked before the token counts.
    if (!self)
        co_return std::nullopt;
    if (flags->cancelRequested) {
        setExportState(ExportState::idle());
        co_return std::nullopt;
    }
    // No token means there is no usable session: the account is signed out and the share ends
    // without a failure text.
    if (!token) {
        if (account)
            account->signOut();
        co_return std::nullopt;
    }
    co_return token;
}

void ExportRunController::makeUploader(
    RunFlags& flags, const SessionInfo& session, const QString& uploadTitle, const QString& token)
{
    // The elapsed time of a share counts from here, after the token was read. The signal is sent
    // although the state is the same, because the elapsed text depends on the start time.
    m_exportStartTime = now();
    emit exportStateChanged();
    const double duration = ExportOptions::keptDuration(session);
    flags.uploader = std::make_shared<StreamingUploader>(uploadTitle, duration, token,
        StreamingUploader::Services { m_services.origins, m_services.timers, ServiceClient::kTimeoutMs });
    m_streamingUploader = flags.uploader;
}

QCoro::Task<bool> ExportRunController::startUpload(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags)
{
    const std::expected<void, UploadFailure> started = co_await flags->uploader->start();
    // From here on a video may exist: every way out but success cancels it.
    flags->uploadCreated = true;
    // Comes before the result, so a cancel made while start() was pending now reaches the
    // uploader, which cancelUploader had skipped until uploadCreated was set.
    if (flags->cancelRequested || !self) {
        stopRun(*flags);
        if (self) {
            m_streamingUploader.reset();
            setExportState(ExportState::idle());
        }
        co_return false;
    }
    if (!started) {
        cancelUploader(*flags);
        const UploadFailure& failure = started.error();
        if (const auto* upload = std::get_if<UploadError>(&failure)) {
            // A lost sign-in is something the user can put right, so it is shown but not reported.
            if (upload->kind() == UploadError::Kind::notAuthenticated) {
                if (AccountControl* account = m_services.account)
                    account->signOut();
                setExportState(ExportState::failed(uploadErrorMessage(*upload)));
                co_return false;
            }
            setExportState(ExportState::failed(uploadErrorMessage(*upload)));
            reportShareFailure(*upload, QStringLiteral("streaming_upload_start"), __LINE__);
            co_return false;
        }
        const ServiceError& service = std::get<ServiceError>(failure);
        // Signing out is the whole response here: no failure text is set and nothing is reported.
        if (service.kind() == ServiceError::Kind::unauthorized) {
            if (AccountControl* account = m_services.account)
                account->signOut();
            co_return false;
        }
        setExportState(ExportState::failed(service.description()));
        // An answer from the service's API is shown only; other service failures are reported as
        // well.
        if (!service.isApiError())
            reportShareFailure(service, QStringLiteral("streaming_upload_start"), __LINE__);
        co_return false;
    }
    co_return true;
}

void ExportRunController::startExporter(RunFlags& flags, const SessionInfo& session)
{
    flags.exporter = makeExporter(session);
    // The uploader reads the movie while it is being rendered, so the data has to grow at the
    // watched path itself.
    flags.exporter->setFileWriting(ExportFileWriting::inPlace);
    m_exporter = flags.exporter;
    setExportState(ExportState::exporting(0));
}

void ExportRunController::monitorShareFile(
    QPointer<ExportRunController> self, const std::shared_ptr<RunFlags>& flags, const QString& shareFile)
{
    // The uploader keeps its callbacks, and the run keeps the uploader: they
    // hold the run weakly, or the two would keep each other alive.
    const std::weak_ptr<RunFlags> weakFlags = flags;
    flags->uploader->startMonitoring(shareFile, [self, weakFlags, shareFile](quint64 bytes) {
        // Moves the work to the main thread, where the state and the flags are used. The run may
        // have ended by the time this executes, so the checks are made inside it.
        postToMain([self, weakFlags, shareFile, bytes] {
            const std::shared_ptr<RunFlags> flags = weakFlags.lock();
            if (!self || !flags || self->m_flags != flags)
                return;
            self->m_uploadedBytes = bytes;
            emit self->uploadedBytesChanged();
            self->checkShareFileSize(shareFile);
        });
    });
}

QCoro::Task<bool> ExportRunController::render(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags,
    std::function<ExportSettings()> settingsAtRender, QString shareFile)
{
    // The settings are read now, once.
    const ExportSettings settings = settingsAtRender ? settingsAtRender() : ExportSettings {};
    std::weak_ptr<EffectsExporter> weakExporter = flags->exporter;
    auto progress = [self, flags, weakExporter, shareFile](float fraction) {
        if (!self || self->m_flags != flags)
            return;
        if (flags->cancelRequested || flags->shareTooLarge) {
            if (auto exporter = weakExporter.lock(); exporter && !exporter->isCancelled())
                exporter->cancel();
            return;
        }
        // Rendering fills the bar up to 0.95 and finishUpload goes on from there: a half-finished
        // render shows 0.475.
        self->setExportState(ExportState::exporting(fraction * 0.95f));
        self->checkShareFileSize(shareFile);
    };
    auto cancelled = std::shared_ptr<std::atomic<bool>>(flags, &flags->cancelRequested);
    const RenderResult rendered
        = co_await renderOnWorker(flags->exporter, shareFile, settings, std::move(progress), cancelled);
    if (!self) {
        // The uploader and exporter belong to the flags, so they can be stopped without the
        // controller.
        stopRun(*flags);
        co_return false;
    }
    // The file may have grown past the limit after the last progress call. This can set
    // shareTooLarge, so it has to come before the tests below.
    if (!flags->shareTooLarge && rendered)
        checkShareFileSize(shareFile);

    // The order of these tests matters. Stopping for size cancels the exporter, whose result may
    // then say "cancelled"; looking at that first would end the share silently instead of
    // explaining the limit. The user's own cancel outranks both.
    if (flags->cancelRequested) {
        endRun(*flags, ExportState::idle());
        co_return false;
    }
    if (flags->shareTooLarge) {
        endRun(*flags, ExportState::failed(uploadErrorMessage(UploadError::fileTooLarge())));
        co_return false;
    }
    if (!rendered) {
        const ExportRunError& error = rendered.error();
        if (error.isCancelled()) {
            endRun(*flags, ExportState::idle());
        } else if (error.exportError()) {
            // The exporter's own errors already have a text meant for the user. Errors from other
            // layers are reworded and reported.
            endRun(*flags, ExportState::failed(text(error.localizedDescription())));
        } else {
            endRun(*flags, ExportState::failed(uploadErrorMessage(error)));
            reportShareFailure(error, QStringLiteral("streaming_upload"), __LINE__);
        }
        co_return false;
    }
    co_return true;
}

void ExportRunController::endRun(RunFlags& flags, ExportState state)
{
    // Stops both workers before the state changes. The running flag is left to
    // performStreamingUpload, which first waits for the uploader to abort.
    stopRun(flags);
    m_streamingUploader.reset();
    setExportState(std::move(state));
}

QCoro::Task<std::optional<UploadResponse>> ExportRunController::finishUpload(
    QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags)
{
    // The rest of the file, part 1, completion.
    setExportState(ExportState::uploading(0.95f));
    const std::weak_ptr<RunFlags> weakFlags = flags;
    StreamingUploader::ProgressCallback onProgress = [self, weakFlags](double fraction) {
        postToMain([self, weakFlags, fraction] {
            const std::shared_ptr<RunFlags> flags = weakFlags.lock();
            // A fraction already queued when the user cancels must not bring the uploading state
            // back.
            if (!self || !flags || self->m_flags != flags || flags->cancelRequested)
                return;
            self->setExportState(ExportState::uploading(static_cast<float>(fraction)));
        });
    };
    const std::expected<UploadResponse, UploadFailure> finished
        = co_await flags->uploader->finish(std::move(onProgress));
    if (!self) {
        // With the controller gone, an upload that succeeded is left alone and only a failed one
        // is cancelled.
        if (!finished)
            stopRun(*flags);
        co_return std::nullopt;
    }
    // A cancel wins even over an upload that has just completed: no link is recorded or copied.
    if (flags->cancelRequested) {
        endRun(*flags, ExportState::idle());
        co_return std::nullopt;
    }
    if (!finished) {
        const UploadFailure& failure = finished.error();
        if (const auto* upload = std::get_if<UploadError>(&failure)) {
            // A cancel reported by the uploader ends quietly, without a failure text or a report.
            if (upload->kind() == UploadError::Kind::cancelled) {
                endRun(*flags, ExportState::idle());
            } else {
                endRun(*flags, ExportState::failed(uploadErrorMessage(*upload)));
                reportShareFailure(*upload, QStringLiteral("streaming_upload_finish"), __LINE__);
            }
        } else {
            const ServiceError& service = std::get<ServiceError>(failure);
            endRun(*flags, ExportState::failed(uploadErrorMessage(service)));
            reportShareFailure(service, QStringLiteral("streaming_upload"), __LINE__);
        }
        co_return std::nullopt;
    }
    co_return *finished;
}

QCoro::Task<> ExportRunController::uploadThumbnail(std::shared_ptr<StreamingUploader> uploader, QString movie,
    QPointer<ExportRunController> owner, [[maybe_unused]] std::shared_ptr<UnfinishedShareFile> file)
{
    // In the background; it keeps its uploader, and the movie (held by `file`), alive.
    co_await uploader->uploadThumbnail(movie);
    // Sent once the attempt is over, whatever came of it; the result is not looked at here.
    if (owner)
        emit owner->thumbnailFinished();
}

void ExportRunController::completeShare(const SessionInfo& session, const UploadResponse& response)
{
    // Both hooks are optional. The state changes last, so whoever reacts to it finds the link
    // already recorded and copied.
    if (m_services.writeSharedVideo)
        m_services.writeSharedVideo(response.id, response.url, QString::fromStdString(session.folderURL.string()));
    if (m_services.copyToClipboard)
        m_services.copyToClipboard(response.url);
    setExportState(ExportState::shared(response.url, now() - m_exportStartTime));
}

QString ExportRunController::describeFailure(const ShareFailure& failure)
{
    if (const auto* upload = std::get_if<UploadError>(&failure))
        return upload->errorDescription();
    if (const auto* service = std::get_if<ServiceError>(&failure))
        return service->description();
    return text(std::get<ExportRunError>(failure).localizedDescription());
}

// Picks the text in three stages: the transport code, then words in the description, then the kind
// of upload error. The word search comes before the kinds, so an upload error whose description
// mentions "network" gets the network text whatever its kind.
QString ExportRunController::uploadErrorMessage(const ShareFailure& failure)
{
    static const QString timedOut = QStringLiteral("Upload timed out. Check your internet connection and try again.");
    static const QString network = QStringLiteral("Network error. Check your internet connection and try again.");
    // A transport failure is known by its code before any text is looked at.
    if (const auto* service = std::get_if<ServiceError>(&failure);
        service && service->kind() == ServiceError::Kind::transport) {
        switch (networkFailure(service->networkError())) {
        case NetworkFailure::timedOut:
            return timedOut;
        case NetworkFailure::hostNotFound:
        case NetworkFailure::noConnection:
            return network;
        case NetworkFailure::insecure:
        case NetworkFailure::cancelled:
        case NetworkFailure::other:
            // These codes have no text of their own and go on to the word search.
            break;
        }
    }
    const QString description = describeFailure(failure);
    const QString lower = description.toLower();
    if (lower.contains(QLatin1String("timed out")))
        return timedOut;
    if (lower.contains(QLatin1String("network")) || lower.contains(QLatin1String("internet"))
        || lower.contains(QLatin1String("offline")))
        return network;
    if (const auto* upload = std::get_if<UploadError>(&failure)) {
        switch (upload->kind()) {
        case UploadError::Kind::quotaExceeded:
            // The quota text comes with the error itself rather than being fixed here.
            return upload->message();
        case UploadError::Kind::notAuthenticated:
            return QStringLiteral("Please sign in to upload videos.");
        case UploadError::Kind::fileTooLarge:
            return QStringLiteral("File too large (max 2 GB).");
        case UploadError::Kind::serverUnavailable:
            return QStringLiteral("Video hosting is temporarily unavailable. Please try again shortly.");
        case UploadError::Kind::cancelled:
            return QStringLiteral("Upload cancelled.");
        case UploadError::Kind::presignedUrlExpired:
            return QStringLiteral("Upload session expired. Please try again.");
        case UploadError::Kind::uploadFailed:
            break;
        }
    }
    // The description is quoted here because nothing above recognised the failure, and it is the
    // only detail the user gets.
    return QStringLiteral("Upload failed. Please try again. (") + description + QStringLiteral(")");
}
