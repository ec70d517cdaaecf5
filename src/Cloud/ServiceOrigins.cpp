/*
 * Decides which texts may serve as service addresses and builds page and API URLs from the
 * accepted ones. Settings values pass through the strict loopback parser before they replace a
 * built-in origin, while the general parser also admits https. Both parsers share one check and
 * return the origin without a trailing slash, which the plain joining of origin and path relies
 * on.
 */
#include <QHostAddress>

#include "Cloud/ServiceOrigins.h"
#include "Platform/System/Log.h"
#include "Platform/System/SettingsStore.h"

ServiceOrigins ServiceOrigins::production()
{
    return { QStringLiteral(NORVELLA_API_ORIGIN), QStringLiteral(NORVELLA_WEB_ORIGIN) };
}

bool ServiceOrigins::isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

static std::optional<QString> origin(const QString& text, bool loopbackOnly)
{
    QString trimmed = text.trimmed();
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const bool loopback = ServiceOrigins::isLoopbackHost(url.host());
    if (loopbackOnly) {
        // port() is -1 when the text names none, so this test refuses both a missing port and port
        // 0.
        if (scheme != QLatin1String("http") || !loopback || url.port() < 1)
            return std::nullopt;
    } else if (scheme == QLatin1String("http")) {
        if (!loopback || url.port() < 1)
            return std::nullopt;
    } else if (scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> ServiceOrigins::parseOrigin(const QString& text)
{
    return origin(text, false);
}

std::optional<QString> ServiceOrigins::parseLoopbackOrigin(const QString& text)
{
    return origin(text, true);
}

ServiceOrigins ServiceOrigins::fromSettings(const SettingsStore& settings)
{
    ServiceOrigins result = production();
    // Handles the two origins independently: a rejected value leaves its target at the production
    // origin and does not affect the other.
    const auto apply = [&settings](const QString& key, QString& target) {
        if (!settings.contains(key))
            return;
        if (const auto parsed = parseLoopbackOrigin(settings.stringValue(key)))
            target = *parsed;
        else
            qCWarning(Log::auth) << "Ignoring the setting" << key << "(only http to a loopback address with a port)";
    };
    apply(kApiOriginKey, result.api);
    apply(kWebOriginKey, result.web);
    return result;
}

QUrl ServiceOrigins::apiUrl(QStringView path) const
{
    // Strict mode yields an invalid QUrl for a malformed path instead of repairing it.
    return QUrl(api + path.toString(), QUrl::StrictMode);
}

QUrl ServiceOrigins::webUrl(QStringView path) const
{
    return QUrl(web + path.toString(), QUrl::StrictMode);
}

bool ServiceOrigins::apiIsLoopback() const
{
    return isLoopbackHost(QUrl(api).host());
}
