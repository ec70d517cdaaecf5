#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVersionNumber>
#include <QWidget>
#include <QXmlStreamReader>

#include "App/UpdaterViewModel.h"
#include "Platform/Ui/DialogPresenter.h"

namespace {
constexpr qint64 kMaxFeedBytes = 1024 * 1024;

bool isWebUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty();
}
} // namespace

QUrl UpdaterViewModel::configuredFeed()
{
    const QString feed = QStringLiteral(NORVELLA_UPDATE_FEED);
    return feed.isEmpty() ? QUrl() : QUrl(feed, QUrl::StrictMode);
}

QString UpdaterViewModel::currentVersion()
{
    return QStringLiteral(NORVELLA_VERSION);
}

std::optional<UpdaterViewModel::Release> UpdaterViewModel::newestRelease(const QByteArray& appcast)
{
    std::optional<Release> newest;
    QVersionNumber newestNumber;
    QXmlStreamReader xml(appcast);
    Release item;
    bool inItem = false;
    auto finishItem = [&] {
        const QVersionNumber number = QVersionNumber::fromString(item.version.trimmed());
        if (!number.isNull() && (!newest || number > newestNumber)) {
            newestNumber = number;
            newest = Release { item.version.trimmed(), item.releaseNotes };
        }
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                item = {};
            } else if (inItem && name == QLatin1String("shortVersionString")) {
                item.version = xml.readElementText();
            } else if (inItem && name == QLatin1String("version") && item.version.isEmpty()) {
                item.version = xml.readElementText();
            } else if (inItem && name == QLatin1String("link")) {
                const QUrl link(xml.readElementText().trimmed(), QUrl::StrictMode);
                if (isWebUrl(link))
                    item.releaseNotes = link;
            } else if (inItem && name == QLatin1String("enclosure") && item.version.isEmpty()) {
                for (const auto& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("shortVersionString"))
                        item.version = attribute.value().toString();
                }
                if (item.version.isEmpty()) {
                    for (const auto& attribute : xml.attributes()) {
                        if (attribute.name() == QLatin1String("version"))
                            item.version = attribute.value().toString();
                    }
                }
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && inItem) {
            inItem = false;
            finishItem();
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return newest;
}

UpdaterViewModel::UpdaterViewModel(const QUrl& feed, const QString& currentVersion, DialogPresenter& dialogs,
    std::function<void(const QUrl&)> openExternalUrl, QObject* parent, std::chrono::milliseconds deadline)
    : QObject(parent)
    , m_feed(feed)
    , m_currentVersion(currentVersion)
    , m_dialogs(dialogs)
    , m_openExternalUrl(std::move(openExternalUrl))
    , m_deadline(deadline)
{
}

void UpdaterViewModel::checkForUpdates(QWidget* parent)
{
    if (!isAvailable() || m_checking)
        return;
    m_checking = true;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_feed);
    // The stall limit; the deadline below bounds the whole fetch.
    request.setTransferTimeout(kStallMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    QPointer<QWidget> guardedParent(parent);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    auto pastDeadline = std::make_shared<bool>(false);
    // The transfer time-out restarts with every byte; this one does not. It
    // belongs to the reply, so it goes with it.
    auto* deadlineTimer = new QTimer(reply);
    deadlineTimer->setSingleShot(true);
    connect(deadlineTimer, &QTimer::timeout, reply, [reply, pastDeadline] {
        *pastDeadline = true;
        reply->abort();
    });
    deadlineTimer->start(m_deadline);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        if (*tooLarge)
            return;
        body->append(reply->readAll());
        if (body->size() > kMaxFeedBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, pastDeadline, guardedParent] {
        reply->deleteLater();
        if (!*tooLarge)
            body->append(reply->readAll());
        // Besides the cap and the deadline, only the stall limit aborts it.
        const QNetworkReply::NetworkError error = reply->error();
        const bool timedOut
            = *pastDeadline || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        const Outcome outcome = *tooLarge     ? Outcome::failed
            : timedOut                        ? Outcome::timedOut
            : error != QNetworkReply::NoError ? Outcome::failed
                                              : Outcome::fetched;
        finishCheck(*body, outcome, guardedParent);
    });
}

void UpdaterViewModel::finishCheck(const QByteArray& body, Outcome outcome, QPointer<QWidget> parent)
{
    const std::optional<Release> newest = outcome == Outcome::fetched ? newestRelease(body) : std::nullopt;
    AlertRequest alert;
    if (!newest) {
        alert.style = AlertRequest::Style::warning;
        alert.message = QStringLiteral("Update Error!");
        alert.informativeText = outcome == Outcome::timedOut
            ? QStringLiteral("Retrieving update information timed out. Please try again later.")
            : QStringLiteral("An error occurred in retrieving update information. Please try again later.");
        m_dialogs.runAlert(alert, parent);
    } else if (QVersionNumber::fromString(newest->version) > QVersionNumber::fromString(m_currentVersion)) {
        alert.message = QStringLiteral("A new version of Norvella is available!");
        alert.informativeText
            = QStringLiteral("Norvella %1 is now available. You have %2.").arg(newest->version, m_currentVersion);
        if (newest->releaseNotes.isEmpty()) {
            m_dialogs.runAlert(alert, parent);
        } else {
            alert.buttons = { QStringLiteral("Open Release Page"), QStringLiteral("Later") };
            if (m_dialogs.runAlert(alert, parent) == 0 && m_openExternalUrl)
                m_openExternalUrl(newest->releaseNotes);
        }
    } else {
        alert.message = QStringLiteral("You're up to date!");
        alert.informativeText
            = QStringLiteral("Norvella %1 is currently the newest version available.").arg(m_currentVersion);
        m_dialogs.runAlert(alert, parent);
    }
    m_checking = false;
    emit checkFinished();
}
