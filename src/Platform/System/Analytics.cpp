/*
 * Chooses the analytics client from the build's settings and implements two of them: one that
 * keeps calls in memory and one that posts them in batches. In the sender, capture() only appends
 * to a queue under the mutex, and a repeating timer has flush() take the whole queue and post it
 * as JSON. The current distinct id is shared state under the same mutex: identify() and reset()
 * change it, and each event copies it when captured.
 */
#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include "Platform/System/Analytics.h"
#include "Platform/System/HttpAnalytics.h"

Analytics* Analytics::makeConfigured(QObject* parent)
{
    const QString key = QStringLiteral(NORVELLA_ANALYTICS_KEY);
    const QUrl host(QStringLiteral(NORVELLA_ANALYTICS_HOST));
    if (key.isEmpty() || !host.isValid() || host.scheme() != QLatin1String("https")) {
        static NullAnalytics silent;
        // Shared by all callers and not owned by `parent`, so it must not be deleted.
        return &silent;
    }
    return new HttpAnalytics(key, host, parent);
}

void RecordingAnalytics::capture(const QString& event, const QVariantMap& properties)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({ event, properties });
}

void RecordingAnalytics::identify(const QString& distinctId, const QVariantMap&)
{
    std::lock_guard lock(m_mutex);
    m_identified = distinctId;
}

void RecordingAnalytics::reset()
{
    std::lock_guard lock(m_mutex);
    // Only the identity is forgotten; recorded events stay until clear(), which in turn leaves the
    // identity and the reset count alone.
    m_identified.clear();
    ++m_resets;
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::events(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Event> out;
    for (const Event& e : m_events)
        if (e.name == name)
            out.push_back(e);
    return out;
}

QString RecordingAnalytics::identifiedAs() const
{
    std::lock_guard lock(m_mutex);
    return m_identified;
}

int RecordingAnalytics::resetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

void RecordingAnalytics::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

HttpAnalytics::HttpAnalytics(QString projectKey, QUrl host, QObject* parent, std::chrono::milliseconds deadline)
    : QObject(parent)
    , m_projectKey(std::move(projectKey))
    , m_host(std::move(host))
    , m_network(new QNetworkAccessManager(this))
    , m_deadline(deadline)
    , m_distinctId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // In milliseconds, so a batch leaves every ten seconds at most. The timer needs a running
    // event loop in this object's thread.
    m_flushTimer.setInterval(10'000);
    connect(&m_flushTimer, &QTimer::timeout, this, &HttpAnalytics::flush);
    m_flushTimer.start();
}

HttpAnalytics::~HttpAnalytics() = default;

void HttpAnalytics::capture(const QString& event, const QVariantMap& properties)
{
    std::lock_guard lock(m_mutex);
    // At the limit the new event is dropped and the queued ones stay; there is room again once
    // flush() has taken the queue.
    if (m_queue.size() >= 1000)
        return; // the service is unreachable for long: keep memory bounded
    // Id and time are fixed now, not at sending, so a later identify() or reset() does not relabel
    // events already queued.
    m_queue.append(QVariantMap { { QStringLiteral("event"), event }, { QStringLiteral("properties"), properties },
        { QStringLiteral("distinct_id"), m_distinctId },
        { QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } });
}

void HttpAnalytics::identify(const QString& distinctId, const QVariantMap& properties)
{
    {
        // The lock ends with this block because capture() takes the same mutex. The id is set
        // first so that the event carries the new one.
        std::lock_guard lock(m_mutex);
        m_distinctId = distinctId;
    }
    capture(QStringLiteral("$identify"), { { QStringLiteral("$set"), properties } });
}

void HttpAnalytics::reset()
{
    std::lock_guard lock(m_mutex);
    m_distinctId = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void HttpAnalytics::flush()
{
    QVariantList batch;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the queue in one step, and callers of capture() need not wait while the
        // batch is encoded and posted.
        batch.swap(m_queue);
    }
    if (batch.isEmpty())
        return;
    QUrl url = m_host;
    // Replaces any path the host was configured with rather than adding to it.
    url.setPath(QStringLiteral("/batch/"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QVariantMap body { { QStringLiteral("api_key"), m_projectKey }, { QStringLiteral("batch"), batch } };
    // A host that stalls, or answers a byte at a time, holds no batch for
    // ever: the transfer time-out restarts with every byte, the deadline not.
    request.setTransferTimeout(static_cast<int>(m_deadline.count()));
    QNetworkReply* reply = m_network->post(request, QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    ++m_pendingBatches;
    // With the reply as context, the timer does nothing once the reply is gone. An abort also
    // emits finished, so the handler below does the cleanup in either case.
    QTimer::singleShot(m_deadline, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        --m_pendingBatches;
        // Deleted later because the reply is still emitting its signal here.
        reply->deleteLater();
    });
}
