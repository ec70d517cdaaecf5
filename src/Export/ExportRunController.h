// The run behind the export sheet: a local export into a file the user chose,
// or a share that renders into the session folder while the streaming
// uploader sends its finished parts, then finishes the upload, names the
// movie "export.mp4", records the link in "session.json" and copies it. Every
// outcome ends in `exportState`; nothing is thrown to the caller. A share that
// does not finish leaves no file behind (UnfinishedShareFile).
//
// The editor window owns the controller, so a run outlives the sheet that
// started it; destroying the controller cancels its run. Cancel stops a run in
// every state: after each wait (token, creating the upload, rendering,
// finishing) the run looks at the cancel flag, cancels the exporter and the
// uploader, and ends `idle`, having recorded and copied nothing. Any failure
// after the video was created cancels the uploader, which aborts the upload
// unless the worker had already completed it.
//
// Main thread only. The exporter renders on a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Cloud/CloudRecords.h"
#include "Cloud/ServiceOrigins.h"
#include "Cloud/UploadError.h"
#include "Export/ExportError.h"
#include "Export/ExportOptions.h"

class AccountControl;
class Clock;
class EffectsExporter;
class StreamingUploader;
class TimerSource;
class UnfinishedShareFile;

class ExportRunController : public QObject {
    Q_OBJECT
    Q_PROPERTY(ExportState exportState READ exportState NOTIFY exportStateChanged)
    Q_PROPERTY(quint64 uploadedBytes READ uploadedBytes NOTIFY uploadedBytesChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static inline const QString kRecordingFileName = QStringLiteral("recording.mp4");

    struct Services {
        // The sign-in: the token is read from its keychain item before the
        // upload is created, and it is signed out on a refusal. Not owned.
        AccountControl* account = nullptr;
        // The service's addresses for the uploader.
        ServiceOrigins origins = ServiceOrigins::production();
        // The uploader's monitor ticks and retry waits. Required; not owned.
        TimerSource* timers = nullptr;
        // The clock of the run's start, the share's elapsed time and the
        // plain exporter's runs. Required; not owned.
        const Clock* clock = nullptr;
        // One new exporter per run; empty makes a plain one for the session.
        std::function<std::shared_ptr<EffectsExporter>(const SessionInfo&)> makeExporter;
        // Records the share in "session.json" of `folder`; logs its own failure.
        std::function<void(const QString& id, const QString& url, const QString& folder)> writeSharedVideo;
        // Replaces the clipboard's text.
        std::function<void(const QString& text)> copyToClipboard;
        // A share whose file grows past this many bytes is stopped.
        std::int64_t maxShareFileBytes = ExportOptions::kUploadLimitBytes;
    };

    // What a share fails with: the uploader's failures, or the exporter's.
    using ShareFailure = std::variant<UploadError, ServiceError, ExportRunError>;

    explicit ExportRunController(Services services, QObject* parent = nullptr);
    // Cancels a running run.
    ~ExportRunController() override;

    ExportState exportState() const { return m_exportState; }
    quint64 uploadedBytes() const { return m_uploadedBytes; }
    // A run is under way, from its first step to its end (also before the
    // state says so, while a share reads the token and creates the upload).
    bool isRunning() const { return m_running; }
    // "(12s)" while a run has a start time; empty before.
    QString elapsedText() const;

    // The exporter of the current or last run; the uploader of the current
    // share, kept after a successful one.
    std::shared_ptr<EffectsExporter> exporter() const { return m_exporter; }
    std::shared_ptr<StreamingUploader> streamingUploader() const { return m_streamingUploader; }

    // Renders the session into `destination` (a file the user chose).
    QCoro::Task<> performExport(SessionInfo session, ExportSettings settings, QString destination);
    // Renders beside `shareFile` ("export.mp4" in the session folder) and
    // uploads it as `title` (the default title when empty); once the share is
    // done, the movie replaces `shareFile`. `settingsAtRender` is asked once,
    // when rendering starts.
    QCoro::Task<> performStreamingUpload(SessionInfo session, QString title, QString defaultTitle,
        std::function<ExportSettings()> settingsAtRender, QString shareFile);

    // The sheet's "Cancel" while a run is under way: stops the exporter and
    // the uploader now; the run ends `idle` at its next step.
    void cancel();

    // Shows `state` as if a run had reached it, for previews and view tests;
    // ignored while a run is under way.
    void showState(ExportState state, double startTime = 0, quint64 uploadedBytes = 0);

    // The text shown for a failed share.
    static QString uploadErrorMessage(const ShareFailure& failure);
    // The failure's own description.
    static QString describeFailure(const ShareFailure& failure);

signals:
    void exportStateChanged();
    void uploadedBytesChanged();
    void isRunningChanged();
    // After `completed`, with the file's path.
    void exportCompleted(const QString& path);
    // The background thumbnail upload of a finished share has ended (either way).
    void thumbnailFinished();

private:
    void setExportState(ExportState state);
    void setRunning(bool running);
    double now() const;
    std::shared_ptr<EffectsExporter> makeExporter(const SessionInfo& session) const;
    // Stops a share whose file has grown past the limit.
    void checkShareFileSize(const QString& shareFile);
    // The steps of a share, up to its outcome (the caller ends the run).
    struct RunFlags;
    QCoro::Task<> shareSteps(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags, SessionInfo session,
        QString title, QString defaultTitle, std::function<ExportSettings()> settingsAtRender, QString shareFile,
        std::shared_ptr<UnfinishedShareFile> unfinished);
    // Those steps, in order. A step that returns false or nothing has ended
    // the run's part in it or found the controller gone; the coroutines check
    // `self` after every wait.
    QCoro::Task<std::optional<QString>> readToken(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags);
    void makeUploader(RunFlags& flags, const SessionInfo& session, const QString& uploadTitle, const QString& token);
    // Creates the video and the multipart upload.
    QCoro::Task<bool> startUpload(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags);
    // A new exporter, writing the share file in place.
    void startExporter(RunFlags& flags, const SessionInfo& session);
    void monitorShareFile(
        QPointer<ExportRunController> self, const std::shared_ptr<RunFlags>& flags, const QString& shareFile);
    QCoro::Task<bool> render(QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags,
        std::function<ExportSettings()> settingsAtRender, QString shareFile);
    QCoro::Task<std::optional<UploadResponse>> finishUpload(
        QPointer<ExportRunController> self, std::shared_ptr<RunFlags> flags);
    static QCoro::Task<> uploadThumbnail(std::shared_ptr<StreamingUploader> uploader, QString movie,
        QPointer<ExportRunController> owner, std::shared_ptr<UnfinishedShareFile> file);
    // Records the shared video, copies its link and reports the share.
    void completeShare(const SessionInfo& session, const UploadResponse& response);
    // Ends the run after rendering or finishing failed or was cancelled.
    void endRun(RunFlags& flags, ExportState state);
    void reportShareFailure(const ShareFailure& failure, const QString& context, int line) const;

    // What one run shares with its coroutine, which may outlive the controller.
    struct RunFlags {
        std::atomic<bool> cancelRequested { false };
        bool uploadCreated = false;
        bool uploaderCancelled = false;
        bool shareTooLarge = false;
        std::shared_ptr<StreamingUploader> uploader;
        std::shared_ptr<EffectsExporter> exporter;
    };
    // Cancels the run's exporter and, once the upload exists, its uploader (once).
    static void stopRun(RunFlags& flags);
    static void cancelUploader(RunFlags& flags);

    Services m_services;
    std::shared_ptr<RunFlags> m_flags;
    ExportState m_exportState;
    double m_exportStartTime = 0;
    quint64 m_uploadedBytes = 0;
    bool m_running = false;
    std::shared_ptr<EffectsExporter> m_exporter;
    std::shared_ptr<StreamingUploader> m_streamingUploader;
};
