/*
 * Carries one update check from the request to its alert. checkForUpdates() raises the busy flag
 * and starts the coroutine runCheck(), which fetches the feed, sorts the reply into an outcome and
 * passes it to finishCheck(). That parses the body with newestRelease(), compares versions and
 * shows one alert. The flag drops only after the alert has returned, so a request made while it is
 * open is ignored.
 */
#include <QVersionNumber>
#include <QWidget>
#include <QXmlStreamReader>

#include "App/UpdaterViewModel.h"
#include "Cloud/ServiceClient.h"
#include "Platform/Ui/DialogPresenter.h"

namespace {
bool isWebUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty();
}
} // namespace

QUrl UpdaterViewModel::configuredFeed()
{
    const QString feed = QStringLiteral(NORVELLA_UPDATE_FEED);
    // Strict parsing turns a malformed setting into an invalid URL, which isAvailable() then
    // treats like no feed.
    return feed.isEmpty() ? QUrl() : QUrl(feed, QUrl::StrictMode);
}

QString UpdaterViewModel::currentVersion()
{
    return QStringLiteral(NORVELLA_VERSION);
}

// A single forward pass: `item` gathers the fields between an item's start and end tags, then
// finishItem() compares it with the best so far. Versions compare number by number, so 1.10 beats
// 1.9 whatever their order in the feed.
std::optional<UpdaterViewModel::Release> UpdaterViewModel::newestRelease(const QByteArray& appcast)
{
    std::optional<Release> newest;
    QVersionNumber newestNumber;
    QXmlStreamReader xml(appcast);
    Release item;
    bool inItem = false;
    auto finishItem = [&] {
        const QVersionNumber number = QVersionNumber::fromString(item.version.trimmed());
        // Text that does not start with a number gives a null version, and that item is skipped.
        // The strict comparison keeps the first of two items with equal versions.
        if (!number.isNull() && (!newest || number > newestNumber)) {
            newestNumber = number;
            newest = Release { item.version.trimmed(), item.releaseNotes };
        }
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // name() leaves out any namespace prefix. The view is good only until the next read,
            // so each branch reads on only after the comparisons are done.
            const QStringView name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                item = {};
            } else if (inItem && name == QLatin1String("shortVersionString")) {
                // This element overwrites whatever was found before, while "version" and the
                // enclosure only fill an empty field. With both elements present the short string
                // therefore wins in either order.
                item.version = xml.readElementText();
            } else if (inItem && name == QLatin1String("version") && item.version.isEmpty()) {
                item.version = xml.readElementText();
            } else if (inItem && name == QLatin1String("link")) {
                // Trimmed first because strict parsing would reject the line breaks and spaces
                // that often surround element text.
                const QUrl link(xml.readElementText().trimmed(), QUrl::StrictMode);
                if (isWebUrl(link))
                    item.releaseNotes = link;
            } else if (inItem && name == QLatin1String("enclosure") && item.version.isEmpty()) {
                for (const auto& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("shortVersionString"))
                        item.version = attribute.value().toString();
                }
                if (item.version.isEmpty()) {
                    // A second loop, so that "version" counts only when no attribute gave a short
                    // version, whatever the attribute order.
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
    // A parse error discards releases already found, so a document cut off midway is reported as
    // an error and not judged by its first items.
    if (xml.hasError())
        return std::nullopt;
    return newest;
}

UpdaterViewModel::UpdaterViewModel(QNetworkAccessManager& network, const QUrl& feed, const QString& currentVersion,
    DialogPresenter& dialogs, std::function<void(const QUrl&)> openExternalUrl, QObject* parent,
    std::chrono::milliseconds deadline)
    : QObject(parent)
    , m_network(network)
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
    // Set before the call because the coroutine runs in this call until it first suspends. The
    // returned task can be dropped: a QCoro task starts at once and runs on without its handle.
    m_checking = true;
    runCheck(parent);
}

// `parent` is a QPointer held by value in the coroutine frame, so it becomes null if the window
// closes during the fetch.
QCoro::Task<> UpdaterViewModel::runCheck(QPointer<QWidget> parent)
{
    // The view model can be destroyed while the fetch is suspended; no member may be touched after
    // co_await before this check.
    QPointer<UpdaterViewModel> self(this);
    const QUrl feed = m_feed;
    const ExchangeBounds bounds { kStallMs, m_deadline, kMaxFeedBytes };
    const ServiceResult reply = co_await boundedGet(m_network, feed, bounds, Redirects::noLessSafe);
    if (!self)
        co_return;
    // Only a transport error can count as a time-out. A reply with a status outside 200 to 299,
    // such as 404, ends as `failed` and its body is dropped.
    const bool timedOut = !reply && reply.error().kind() == ServiceError::Kind::transport
        && networkFailure(reply.error().networkError()) == NetworkFailure::timedOut;
    const bool fetched = reply && reply->statusCode >= 200 && reply->statusCode <= 299;
    finishCheck(fetched ? reply->body : QByteArray(),
        fetched        ? Outcome::fetched
            : timedOut ? Outcome::timedOut
                       : Outcome::failed,
        parent);
}

void UpdaterViewModel::finishCheck(const QByteArray& body, Outcome outcome, QPointer<QWidget> parent)
{
    // A feed that arrived but is malformed or names no usable version also yields nothing here,
    // and gets the general error text below.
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
            // runAlert() returns the index of the chosen button, so 0 is "Open Release Page";
            // another result opens nothing.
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
}
