// Sends captured events in batches as JSON over HTTPS to the analytics host
// configured at build time. Events wait in memory and go out every few seconds;
// a failed batch is dropped (usage data is not worth retrying forever), and so
// is one the host has not taken within kDeadline, however slowly it answers.
#pragma once

#include <chrono>

#include <QObject>
#include <QTimer>
#include <QUrl>

#include "Platform/System/Analytics.h"

class QNetworkAccessManager;

class HttpAnalytics final : public QObject, public Analytics {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeadline { 30000 };

    // Lives on the thread that creates it (the main thread).
    HttpAnalytics(
        QString projectKey, QUrl host, QObject* parent = nullptr, std::chrono::milliseconds deadline = kDeadline);
    ~HttpAnalytics() override;

    void capture(const QString& event, const QVariantMap& properties = {}) override;
    void identify(const QString& distinctId, const QVariantMap& properties = {}) override;
    void reset() override;

    // Sends what is queued now. Main thread.
    void flush();
    // Batches sent and not yet answered or given up. Main thread.
    int pendingBatches() const { return m_pendingBatches; }

private:
    QString m_projectKey;
    QUrl m_host;
    QNetworkAccessManager* m_network;
    std::chrono::milliseconds m_deadline;
    int m_pendingBatches = 0;
    QTimer m_flushTimer;
    std::mutex m_mutex;
    QVariantList m_queue; // guarded by m_mutex
    QString m_distinctId; // guarded by m_mutex
};
