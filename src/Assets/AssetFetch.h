// How the asset catalogs talk to the service: plain GETs without
// authorisation, on the main thread, through the service client's one bounded
// exchange (its deadline, reply cap and transport failures). Only a 2xx reply
// counts (an error page would otherwise be cached for good), a body over the
// size cap is dropped, and a request that has not finished within the
// time-out is aborted (a stalled or dripping download would keep a pack
// "activating" for ever).
//
// Asset URLs come from the service's lists, so they are checked before any
// connection: https, or plain http to a loopback host while the API origin
// itself is loopback (tests and norvella-dev against a fake). Anything else
// counts as not forming a URL.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "Cloud/ServiceOrigins.h"

class QNetworkAccessManager;

// A value, or what went wrong in words. (Not std::expected: GCC 12 cannot
// make a coroutine's result of one that holds a QByteArray or a QString.)
template <class T> struct AssetResult {
    std::optional<T> value;
    QString error;

    AssetResult() = default;
    AssetResult(T v)
        : value(std::move(v))
    {
    }
    static AssetResult failure(QString why)
    {
        AssetResult result;
        result.error = std::move(why);
        return result;
    }
    bool has_value() const { return value.has_value(); }
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

struct AssetFetchLimits {
    std::chrono::milliseconds timeout { 60000 };
    qint64 maxBodyBytes = 50LL * 1024 * 1024;
};

class AssetFetcher {
public:
    AssetFetcher() = default;
    AssetFetcher(QNetworkAccessManager* network, ServiceOrigins origins, AssetFetchLimits limits = {});

    // The API origin followed by `path` ("/api/backgrounds"); none when that
    // does not form a URL.
    std::optional<QUrl> apiUrl(const QString& path) const;
    // An asset URL from a list, when it may be fetched (see above).
    std::optional<QUrl> assetUrl(const std::string& text) const;

    // The body of a 2xx reply to GET `url`, or what went wrong, in words.
    // Main thread; resumes on the main thread.
    QCoro::Task<AssetResult<QByteArray>> get(QUrl url) const;

    const ServiceOrigins& origins() const { return m_origins; }

private:
    QPointer<QNetworkAccessManager> m_network;
    ServiceOrigins m_origins;
    AssetFetchLimits m_limits;
};
