// The camera's person mask made on demand: "camera_mask.mov" generated from
// "camera.mov" off the main thread the first time a background mode needs
// it, with progress and completion travelling as notifications (the recorder
// also announces a real-time mask it kept), and the preview rebuilt with the
// mask once it is there.
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "Platform/Camera/SegmentationMaskGenerator.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Platform/System/Notifications.h"
#include "Timeline/InFlightFiles.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace fs = std::filesystem;

namespace {

// Folders are compared as the file system resolves them, so a session opened
// through a link or a path with "." in it still hears its own generation.
QString canonicalFolder(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString folderOf(const QVariantMap& userInfo)
{
    const QVariant folder = userInfo.value(QStringLiteral("folder"));
    if (folder.typeId() == QMetaType::QUrl)
        return folder.toUrl().toLocalFile();
    return folder.toString();
}

// ".camera_mask-<16 hex digits>.mov": the partial masks that runs write
// (earlier versions put a UUID between, which the sweep takes as well). The
// suffix names the container the generator writes.
InFlightFiles& partialMasksInFlight()
{
    static InFlightFiles files(".camera_mask-", ".mov");
    return files;
}

ErrorDescription describe(const MaskGenerationError& error)
{
    return std::visit([](const auto& e) { return describeError(e); }, error);
}

} // namespace

void TimelinePlayer::removeLeftoverMaskFiles(const fs::path& sessionFolder)
{
    for (const fs::path& path : partialMasksInFlight().removeLeftovers(sessionFolder))
        qCInfo(Log::timeline(), "Removed a partial camera mask left by an earlier run: %s", path.filename().c_str());
}

void TimelinePlayer::generateCameraMaskIfNeeded()
{
    if (!m_sessionInfo || !writesSessionFolder())
        return;
    if (m_sessionInfo->hasCamera && !m_sessionInfo->hasCameraMask && !m_isMaskGenerating) {
        PUBLISH(isMaskGenerating, true);
        PUBLISH(maskGenerationProgress, 0.0);
        generateCameraMask(m_sessionInfo->folderURL);
    }
}

void TimelinePlayer::generateCameraMask(const fs::path& sessionFolder)
{
    const QString folder = QString::fromStdString(sessionFolder.string());
    const QUrl folderUrl = QUrl::fromLocalFile(folder);
    const QString cameraPath = QString::fromStdString((sessionFolder / "camera.mov").string());
    // Written beside the mask and moved over it when complete: a partial
    // mask (a failed or killed run) is never taken for a mask. A run killed
    // mid-way never removed its partial file: this run sweeps such
    // leftovers, after registering its own so that no sweep takes it.
    auto partial = std::make_shared<InFlightFile>(partialMasksInFlight(), sessionFolder / "camera_mask.mov");
    const QString partialPath = QString::fromStdString(partial->path().string());
    removeLeftoverMaskFiles(sessionFolder);
    auto makeSegmenter = m_services.makePersonSegmenter;
    NotificationCenter* center = m_services.notifications;
    QPointer<TimelinePlayer> player(this);

    // A previous handle is simply replaced: the task runs to its end.
    m_maskGenerationTask = QtConcurrent::run([=, partial = std::move(partial)]() mutable {
        std::unique_ptr<PersonSegmenter> segmenter = makeSegmenter ? makeSegmenter() : nullptr;
        std::expected<QString, MaskGenerationError> outcome = std::unexpected(MaskGenerationError(
            SegmentationMaskGeneratorError { SegmentationMaskGeneratorError::Kind::readerSetupFailed,
                QStringLiteral("No person segmenter is available"), 0 }));
        if (segmenter) {
            SegmentationMaskGenerator generator(std::move(segmenter));
            generator.onProgress = [center, folderUrl](double progress) {
                center->post(NotificationName::maskGenerationProgress,
                    { { QStringLiteral("folder"), folderUrl }, { QStringLiteral("progress"), progress } });
            };
            outcome = generator.generate(cameraPath, partialPath);
        }
        if (outcome) {
            if (const std::error_code moved = partial->complete())
                outcome = std::unexpected(MaskGenerationError(
                    SegmentationMaskGeneratorError { SegmentationMaskGeneratorError::Kind::writerSetupFailed,
                        QString::fromStdString(moved.message()), 0 }));
        }
        if (outcome) {
            center->post(NotificationName::maskGenerationComplete, { { QStringLiteral("folder"), folderUrl } });
            return;
        }
        // The partial file goes before anyone hears of the failure.
        partial.reset();
        const MaskGenerationError error = outcome.error();
        qCCritical(Log::timeline(), "Mask generation failed: %s", qPrintable(localizedDescription(error)));
        captureErrorDescription(describe(error), QStringLiteral("generate_camera_mask"), {},
            QStringLiteral("TimelinePlayerMask.cpp"), QStringLiteral("generateCameraMask(sessionFolder:)"), __LINE__);
        // The busy state ends so that the user can try again.
        postToMain([player, folder] {
            if (!player || !player->m_sessionInfo
                || canonicalFolder(QString::fromStdString(player->m_sessionInfo->folderURL.string()))
                    != canonicalFolder(folder))
                return;
            player->assign(player->m_isMaskGenerating, false, &TimelinePlayer::isMaskGeneratingChanged);
            player->assign(player->m_maskGenerationProgress, 0.0, &TimelinePlayer::maskGenerationProgressChanged);
        });
    });
}

void TimelinePlayer::removeMaskObservers()
{
    if (m_maskObserver)
        m_services.notifications->removeObserver(*m_maskObserver);
    if (m_maskProgressObserver)
        m_services.notifications->removeObserver(*m_maskProgressObserver);
    m_maskObserver.reset();
    m_maskProgressObserver.reset();
}

void TimelinePlayer::observeMaskGeneration(const SessionInfo& session)
{
    // A reload observes again: the earlier observers go, so one completion
    // rebuilds once.
    removeMaskObservers();
    const QString folder = canonicalFolder(QString::fromStdString(session.folderURL.string()));
    NotificationCenter& center = *m_services.notifications;
    m_maskProgressObserver
        = center.addObserver(NotificationName::maskGenerationProgress, this, [this, folder](const QVariantMap& info) {
              const QVariant progress = info.value(QStringLiteral("progress"));
              if (canonicalFolder(folderOf(info)) != folder || progress.typeId() != QMetaType::Double)
                  return;
              PUBLISH(isMaskGenerating, true);
              PUBLISH(maskGenerationProgress, progress.toDouble());
          });
    m_maskObserver
        = center.addObserver(NotificationName::maskGenerationComplete, this, [this, folder](const QVariantMap& info) {
              if (canonicalFolder(folderOf(info)) == folder)
                  handleMaskGenerationComplete();
          });
}

void TimelinePlayer::handleMaskGenerationComplete()
{
    PUBLISH(isMaskGenerating, false);
    PUBLISH(maskGenerationProgress, 1.0);
    removeMaskObservers();
    if (m_sessionInfo) {
        m_sessionInfo->hasCameraMask = true;
        emit sessionInfoChanged();
    }
    rebuildForStylingChange();
}
