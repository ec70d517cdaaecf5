// In-process notifications between parts of the application that hold no
// reference to each other (menu commands to editor windows, mask generation to
// the player that has that session open).
//
// Posting is allowed from any thread; observers always run on the main thread
// (synchronously when posted there, queued otherwise). A notification is not
// remembered: an observer added after a post never sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace NotificationName {
// user info: "folder" (QUrl of the session folder), "progress" (double 0...1)
inline const QString maskGenerationProgress = QStringLiteral("maskGenerationProgress");
// user info: "folder" (QUrl of the session folder)
inline const QString maskGenerationComplete = QStringLiteral("maskGenerationComplete");
// user info: "window" (QObject*, the top-level window of the editor the
// command is for); an editor acts only when it is its own window
inline const QString timelineZoomIn = QStringLiteral("timelineZoomIn");
inline const QString timelineZoomOut = QStringLiteral("timelineZoomOut");
inline const QString timelineFitAll = QStringLiteral("timelineFitAll");
inline const QString timelineExport = QStringLiteral("timelineExport");
inline const QString timelineShare = QStringLiteral("timelineShare");
inline const QString timelineUndo = QStringLiteral("timelineUndo");
inline const QString timelineRedo = QStringLiteral("timelineRedo");
} // namespace NotificationName

class NotificationCenter {
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;
    using Token = std::uint64_t;

    // The process-wide centre. Thread-safe.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers `handler` for `name`. The observer ends when removeObserver() is
    // called with the token or when `context` is destroyed, whichever is first.
    // Call from the main thread.
    Token addObserver(const QString& name, const QObject* context, Handler handler);
    // After this returns no delivery reaches the observer, even one already queued.
    void removeObserver(Token token);

    // Posts to every observer of `name` registered now. Any thread; never blocks
    // on observers running elsewhere.
    void post(const QString& name, const QVariantMap& userInfo = {});

    std::size_t observerCount(const QString& name) const;

private:
    struct Entry {
        Token token;
        QString name;
        const QObject* context;
        std::shared_ptr<Handler> handler;
        QMetaObject::Connection contextWatch;
    };
    bool isRegistered(Token token) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries; // guarded by m_mutex
    Token m_nextToken = 1; // guarded by m_mutex
};
