// The usage-analytics client. The application only ever captures named events
// with properties, identifies the signed-in user and resets on sign-out.
// Delivery, batching and retry are the client's own business.
#pragma once

#include <mutex>
#include <vector>

#include <QString>
#include <QVariantMap>

class QObject;

class Analytics {
public:
    virtual ~Analytics() = default;
    // Any thread; returns at once.
    virtual void capture(const QString& event, const QVariantMap& properties = {}) = 0;
    virtual void identify(const QString& distinctId, const QVariantMap& properties = {}) = 0;
    virtual void reset() = 0;

    // The client this build is configured for: an HTTPS batch sender owned by
    // `parent` when a project key was given at build time, otherwise one that
    // drops everything and lasts as long as the process. Call on the main
    // thread (the sender's network access lives there).
    static Analytics* makeConfigured(QObject* parent);
};

// Drops everything.
class NullAnalytics final : public Analytics {
public:
    void capture(const QString&, const QVariantMap&) override { }
    void identify(const QString&, const QVariantMap&) override { }
    void reset() override { }
};

// Keeps every call, for tests. Thread-safe.
class RecordingAnalytics final : public Analytics {
public:
    struct Event {
        QString name;
        QVariantMap properties;
    };
    void capture(const QString& event, const QVariantMap& properties = {}) override;
    void identify(const QString& distinctId, const QVariantMap& properties = {}) override;
    void reset() override;

    std::vector<Event> events() const;
    std::vector<Event> events(const QString& name) const;
    QString identifiedAs() const;
    int resetCount() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events; // guarded by m_mutex
    QString m_identified; // guarded by m_mutex
    int m_resets = 0; // guarded by m_mutex
};
