#include "Cloud/AccountControl.h"
#include "Cloud/ServiceClient.h"

std::optional<QString> AccountControl::utf8Text(const QByteArray& bytes)
{
    QString text;
    if (!decodeUtf8(bytes, text))
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> AccountControl::loadSessionToken()
{
    const std::optional<QByteArray> bytes = co_await loadFromKeychain(kSessionTokenKey);
    if (!bytes)
        co_return std::nullopt;
    // A stored value that is no plain token is as good as none: it is never
    // sent.
    const std::optional<QString> token = utf8Text(*bytes);
    if (!token || !ServiceClient::isBearerToken(*token))
        co_return std::nullopt;
    co_return token;
}
