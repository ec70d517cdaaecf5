// The two addresses of the Norvella service: the API origin, to which request
// paths beginning "/api/" are appended, and the web-site origin, to which page
// paths ("/auth/login?client=macos", "/account", "/faq") are appended. Both are
// written as scheme, host and (for loopback fakes only) port, with no path and
// no trailing slash. URLs are formed by joining the texts, nothing escaped.
//
// Production values are fixed at build time (NORVELLA_API_ORIGIN,
// NORVELLA_WEB_ORIGIN). Tests and norvella-dev pass loopback origins through
// constructors; the application accepts an override from its settings only as
// plain http to a loopback address with an explicit port, so a fake service
// can stand in during end-to-end tests and nothing else can be swapped in.
// A plain value, safe to copy between threads.
#pragma once

#include <optional>

#include <QString>
#include <QStringView>
#include <QUrl>

class SettingsStore;

struct ServiceOrigins {
    QString api;
    QString web;

    // Settings keys of the loopback override.
    static inline const QString kApiOriginKey = QStringLiteral("serviceApiOrigin");
    static inline const QString kWebOriginKey = QStringLiteral("serviceWebOrigin");

    static inline const QString kFaqPath = QStringLiteral("/faq");
    static inline const QString kAccountPath = QStringLiteral("/account");
    static inline const QString kLoginPath = QStringLiteral("/auth/login?client=macos");

    // The build's own origins.
    static ServiceOrigins production();

    // production(), with each origin replaced by its settings value when that
    // value is a loopback http origin with a port; any other stored value is
    // logged (without itself) and ignored.
    static ServiceOrigins fromSettings(const SettingsStore& settings);

    // `text` as an origin when it is "https://host[:port]" or, for a loopback
    // host (127.0.0.1, ::1, localhost), "http://host:port". No path, query,
    // fragment or user info; a trailing slash is dropped.
    static std::optional<QString> parseOrigin(const QString& text);
    // Only "http://<loopback>:<port>".
    static std::optional<QString> parseLoopbackOrigin(const QString& text);
    static bool isLoopbackHost(const QString& host);

    // The origin followed by `path` (which starts with "/").
    QUrl apiUrl(QStringView path) const;
    QUrl webUrl(QStringView path) const;
    QUrl faqUrl() const { return webUrl(kFaqPath); }

    // True while the API origin is a loopback address (tests, norvella-dev
    // against a fake): the upload worker may then be plain http on loopback.
    bool apiIsLoopback() const;

    bool operator==(const ServiceOrigins&) const = default;
};
