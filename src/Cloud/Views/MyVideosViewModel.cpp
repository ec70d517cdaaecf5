/*
 * Fetches and edits the video list through coroutines in two stages: startLoad and startDelete
 * read the session token, then runLoad and runDelete send the request and apply the reply. The
 * setters store a value before emitting its signal, so listeners read the new state. A coroutine
 * can outlive a sign-out or the model itself, so after a wait it checks a guarded pointer and
 * compares m_signOuts with the count it noted before.
 */
#include "Cloud/Views/MyVideosViewModel.h"
#include "Platform/System/Clock.h"

MyVideosViewModel::MyVideosViewModel(AccountControl& account, Services services, QObject* parent)
    : QObject(parent)
    , m_account(&account)
    , m_services(std::move(services))
    , m_client(*m_services.network, account.origins(), m_services.timeoutMs)
{
    Q_ASSERT(m_services.network && m_services.timers);
    // Requests in flight compare this count with their own copy, so a sign-out followed by a new
    // sign-in still invalidates them.
    connect(&account, &AccountControl::signedOut, this, [this] { ++m_signOuts; });
}

MyVideosViewModel::~MyVideosViewModel() = default;

void MyVideosViewModel::setVideos(std::vector<VideoItem> videos)
{
    m_videos = std::move(videos);
    emit videosChanged();
}

double MyVideosViewModel::storageFraction() const
{
    // Also avoids dividing by zero before the first load. Otherwise 250 used of 1000 gives 0.25,
    // and 1500 of 1000 gives 1.5.
    if (m_storageLimit < 1)
        return 0.0;
    return static_cast<double>(m_storageUsed) / static_cast<double>(m_storageLimit);
}

void MyVideosViewModel::setVideoToDelete(std::optional<VideoItem> video)
{
    if (m_videoToDelete == video)
        return;
    m_videoToDelete = std::move(video);
    emit videoToDeleteChanged();
}

void MyVideosViewModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void MyVideosViewModel::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void MyVideosViewModel::setStorage(qint64 used, qint64 limit)
{
    m_storageUsed = used;
    m_storageLimit = limit;
    emit storageChanged();
}

void MyVideosViewModel::loadVideos()
{
    startLoad();
}

QCoro::Task<> MyVideosViewModel::startLoad()
{
    QPointer<MyVideosViewModel> self(this);
    if (!m_account)
        co_return;
    const quint64 signOuts = m_signOuts;
    const std::optional<QString> token = co_await m_account->loadSessionToken();
    if (!self || !m_account || signOuts != m_signOuts)
        co_return;
    // No stored token ends the session; this run has not set isLoading yet, so it has nothing to
    // clear.
    if (!token) {
        m_account->signOut();
        co_return;
    }
    setIsLoading(true);
    setError(std::nullopt);
    co_await runLoad(*token);
}

QCoro::Task<> MyVideosViewModel::runLoad(QString token)
{
    QPointer<MyVideosViewModel> self(this);
    const quint64 signOuts = m_signOuts;
    const QByteArray method = "GET";
    const QString path = QStringLiteral("/api/videos");
    const ServiceResult reply = co_await m_client.api(method, path, token);
    if (!self)
        co_return;
    if (signOuts != m_signOuts) {
        // The user signed out meanwhile: this list is not theirs to show.
        setIsLoading(false);
        co_return;
    }
    if (reply) {
        if (std::optional<VideoListResponse> list = CloudRecords::decodeVideoList(reply->body)) {
            // Cleared before videosChanged goes out, so a listener can tell an empty list from a
            // failed one.
            m_listFailed = false;
            setVideos(std::move(list->videos));
            setStorage(list->storageUsed, list->storageLimit);
            if (m_account)
                m_account->setStorage(list->storageUsed, list->storageLimit);
            setIsLoading(false);
            co_return;
        }
        m_listFailed = true;
        setError(ServiceError::decoding().description());
    } else if (reply.error().kind() == ServiceError::Kind::httpError) {
        m_listFailed = true;
        setError(QStringLiteral("Failed to load videos (%1)").arg(reply.error().statusCode()));
    } else if (reply.error().kind() == ServiceError::Kind::unauthorized) {
        if (m_account)
            m_account->signOut();
    } else {
        m_listFailed = true;
        setError(reply.error().description());
    }
    setIsLoading(false);
}

void MyVideosViewModel::deleteVideo(const VideoItem& video)
{
    startDelete(video);
}

// Takes the video by value, because the caller's reference may be gone once the coroutine resumes.
// A missing token ends the delete quietly, without the sign-out that startLoad does.
QCoro::Task<> MyVideosViewModel::startDelete(VideoItem video)
{
    QPointer<MyVideosViewModel> self(this);
    if (!m_account)
        co_return;
    const quint64 signOuts = m_signOuts;
    const std::optional<QString> token = co_await m_account->loadSessionToken();
    if (!self || !token || signOuts != m_signOuts)
        co_return;
    // Checked before runDelete appends the id to the request path.
    if (!ServiceClient::isPathSegment(video.id)) {
        setError(QStringLiteral("Invalid video ID"));
        co_return;
    }
    co_await runDelete(std::move(video), *token);
}

QCoro::Task<> MyVideosViewModel::runDelete(VideoItem video, QString token)
{
    QPointer<MyVideosViewModel> self(this);
    const quint64 signOuts = m_signOuts;
    const QString path = QStringLiteral("/api/videos/") + video.id;
    const QByteArray method = "DELETE";
    const ServiceResult reply = co_await m_client.api(method, path, token);
    if (!self || signOuts != m_signOuts)
        co_return;
    if (reply) {
        if (const std::optional<VideoDeleteResponse> deleted = CloudRecords::decodeVideoDelete(reply->body)) {
            // Matches by id in the current list, which a load may have replaced during the wait;
            // an id no longer there removes nothing.
            std::erase_if(m_videos, [&](const VideoItem& item) { return item.id == video.id; });
            emit videosChanged();
            // The limit stays as the last load set it; only the used amount is taken from the
            // reply.
            setStorage(deleted->storageUsed, m_storageLimit);
            co_return;
        }
        setError(ServiceError::decoding().description());
    } else if (reply.error().kind() == ServiceError::Kind::unauthorized) {
        if (m_account)
            m_account->signOut();
    } else {
        setError(reply.error().description());
    }
}

void MyVideosViewModel::copyLink(const VideoItem& video)
{
    if (m_services.copyText)
        m_services.copyText(video.url);
    // Drops the earlier timer, which would otherwise clear the new mark too soon: copies at 0 s
    // and 1.5 s keep the mark until 3.5 s.
    m_copiedTimer.reset();
    m_copiedVideoId = video.id;
    emit copiedVideoIdChanged();
    QPointer<MyVideosViewModel> self(this);
    m_copiedTimer = m_services.timers->start(kCopiedMarkSeconds, false, [self] {
        if (!self)
            return;
        self->m_copiedVideoId.reset();
        emit self->copiedVideoIdChanged();
    });
}

void MyVideosViewModel::openInBrowser(const VideoItem& video)
{
    // Strict parsing refuses a malformed link instead of repairing it. QUrl lowercases the scheme,
    // so "HTTPS:" passes the test below, while a relative link has no scheme and is dropped.
    const QUrl url(video.url, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // Only web pages: a "file:" or other link would start a local handler.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    if (m_services.openUrl)
        m_services.openUrl(url);
}
