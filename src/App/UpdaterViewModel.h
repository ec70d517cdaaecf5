// "Check for Updates...": reads the release feed configured at build time (an
// appcast: RSS items carrying a version and a release-notes link) and tells
// the user whether a newer version exists, offering to open its release page
// in the browser. It never downloads or runs code. Without a configured feed
// it is unavailable and the menus hide the command. Main thread.
//
// The feed is fetched with the service client's bounded exchange on the
// application's network manager: no byte for kStallMs fails it, and so does
// the whole fetch outlasting its deadline, so that a feed that drips a byte
// now and then cannot hold it open; either ends with a time-out alert. A
// redirect is not followed, and a feed larger than kMaxFeedBytes is refused.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class DialogPresenter;
class QNetworkAccessManager;
class QWidget;

class UpdaterViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kStallMs = 15000;
    static constexpr std::chrono::milliseconds kDeadline { 30000 };
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;

    struct Release {
        QString version;
        QUrl releaseNotes; // http(s) only; empty when the feed gives none
    };

    // The feed this build was configured with; empty when none.
    static QUrl configuredFeed();
    // The version of this build.
    static QString currentVersion();

    // The newest release in an appcast document; none when it names none.
    static std::optional<Release> newestRelease(const QByteArray& appcast);

    // `network` is the application's manager of the main thread; it and
    // `dialogs` outlive the view model.
    UpdaterViewModel(QNetworkAccessManager& network, const QUrl& feed, const QString& currentVersion,
        DialogPresenter& dialogs, std::function<void(const QUrl&)> openExternalUrl, QObject* parent = nullptr,
        std::chrono::milliseconds deadline = kDeadline);

    bool isAvailable() const { return m_feed.isValid() && !m_feed.isEmpty(); }
    bool isChecking() const { return m_checking; }

    // Fetches the feed and shows the outcome in an alert over `parent`.
    // A check already under way makes this do nothing.
    void checkForUpdates(QWidget* parent = nullptr);

private:
    enum class Outcome { fetched, failed, timedOut };
    QCoro::Task<> runCheck(QPointer<QWidget> parent);
    void finishCheck(const QByteArray& body, Outcome outcome, QPointer<QWidget> parent);

    QNetworkAccessManager& m_network;
    QUrl m_feed;
    QString m_currentVersion;
    DialogPresenter& m_dialogs;
    std::function<void(const QUrl&)> m_openExternalUrl;
    std::chrono::milliseconds m_deadline;
    bool m_checking = false;
};
