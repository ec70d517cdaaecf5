// The model of the "My Videos" window: the signed-in user's uploaded videos
// with the storage used and allowed, deleting one video, copying a video's
// link with a "copied" mark that clears 2 s after the latest copy, and opening
// a video's page in the browser. It reads the session token just before each
// request and signs the user out when the service answers 401 (or, for the
// list, when no token is stored).
//
// Outcomes of requests started before the latest sign-out are dropped. A
// video id enters the delete path only when it is a plain path segment, so a
// hostile id cannot steer the bearer DELETE elsewhere; "Open in Browser"
// opens only http and https links.
//
// Main thread only. Failures land in `error`; nothing is logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "Cloud/AccountControl.h"
#include "Cloud/CloudRecords.h"
#include "Cloud/ServiceClient.h"

class QNetworkAccessManager;
class TimerHandle;
class TimerSource;

class MyVideosViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr double kCopiedMarkSeconds = 2.0;

    struct Services {
        QNetworkAccessManager* network = nullptr;
        TimerSource* timers = nullptr;
        // Puts text on the clipboard (replacing what was there).
        std::function<void(const QString&)> copyText;
        // Opens a URL with the user's default handler.
        std::function<void(const QUrl&)> openUrl;
        int timeoutMs = ServiceClient::kTimeoutMs;
    };

    MyVideosViewModel(AccountControl& account, Services services, QObject* parent = nullptr);
    ~MyVideosViewModel() override;

    const std::vector<VideoItem>& videos() const { return m_videos; }
    void setVideos(std::vector<VideoItem> videos);
    qint64 storageUsed() const { return m_storageUsed; }
    qint64 storageLimit() const { return m_storageLimit; }
    // Used over allowed; 0 when nothing is allowed. Not clamped.
    double storageFraction() const;
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }
    // The latest list request failed, so `videos` is not what the service
    // holds (a 401 does not count: it signs out instead).
    bool listFailed() const { return m_listFailed; }
    std::optional<QString> copiedVideoId() const { return m_copiedVideoId; }
    std::optional<VideoItem> videoToDelete() const { return m_videoToDelete; }
    void setVideoToDelete(std::optional<VideoItem> video);

    void loadVideos();
    void deleteVideo(const VideoItem& video);
    void copyLink(const VideoItem& video);
    void openInBrowser(const VideoItem& video);

signals:
    void videosChanged();
    void storageChanged();
    void isLoadingChanged();
    void errorChanged();
    void copiedVideoIdChanged();
    void videoToDeleteChanged();

private:
    QCoro::Task<> runLoad(QString token);
    QCoro::Task<> runDelete(VideoItem video, QString token);
    QCoro::Task<> startLoad();
    QCoro::Task<> startDelete(VideoItem video);
    void setIsLoading(bool loading);
    void setError(std::optional<QString> error);
    void setStorage(qint64 used, qint64 limit);

    QPointer<AccountControl> m_account;
    Services m_services;
    ServiceClient m_client;
    std::vector<VideoItem> m_videos;
    qint64 m_storageUsed = 0;
    qint64 m_storageLimit = 0;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_listFailed = false;
    std::optional<QString> m_copiedVideoId;
    std::optional<VideoItem> m_videoToDelete;
    std::unique_ptr<TimerHandle> m_copiedTimer;
    quint64 m_signOuts = 0;
};
