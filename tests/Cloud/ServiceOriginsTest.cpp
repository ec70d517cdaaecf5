/*
 * Checks which origin strings are accepted, how URLs are built from a pair of origins, and when
 * stored settings replace the production pair. The parsing table gives the same text to the
 * general parser and to the loopback one, so a row where the two columns differ shows where the
 * rules part. The settings test shows the stricter outcome at work: a loopback http origin is
 * taken from the store, an https one is not.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Cloud/ServiceOrigins.h"
#include "Platform/System/SettingsStore.h"

TEST(ServiceOrigins, ParsesHttpsAnywhereAndHttpOnlyOnLoopbackWithAPort)
{
    struct Case {
        const char* text;
        const char* any; // parseOrigin, "" = refused
        const char* loopback; // parseLoopbackOrigin, "" = refused
    };
    const Case cases[] = {
        { "https://api.example.com", "https://api.example.com", "" },
        { "https://api.example.com/", "https://api.example.com", "" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://[::1]:9", "http://[::1]:9", "http://[::1]:9" },
        { "http://localhost:3000", "http://localhost:3000", "http://localhost:3000" },
        { "http://127.0.0.1", "", "" }, // no port
        { "http://api.example.com:80", "", "" }, // clear text to another host
        { "http://10.0.0.2:80", "", "" },
        { "https://api.example.com/api", "", "" }, // a path
        { "https://user@api.example.com", "", "" },
        { "file:///etc/passwd", "", "" },
        { "ftp://127.0.0.1:21", "", "" },
        { "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A refusal is an empty optional, which `value_or` turns into the empty string the table
        // uses for it.
        EXPECT_EQ(ServiceOrigins::parseOrigin(QString::fromUtf8(c.text)).value_or(QString()), QString::fromUtf8(c.any));
        EXPECT_EQ(ServiceOrigins::parseLoopbackOrigin(QString::fromUtf8(c.text)).value_or(QString()),
            QString::fromUtf8(c.loopback));
    }
}

TEST(ServiceOrigins, UrlsAreTheOriginAndPathJoinedAsText)
{
    const ServiceOrigins origins { QStringLiteral("http://127.0.0.1:4000"), QStringLiteral("https://web.example") };
    EXPECT_EQ(origins.apiUrl(u"/api/videos/V1/thumbnail").toString(),
        QStringLiteral("http://127.0.0.1:4000/api/videos/V1/thumbnail"));
    // The expected URL carries a query. Joined as text, the `?` still starts one; set through QUrl
    // as a path it would be escaped to `%3F`.
    EXPECT_EQ(origins.webUrl(ServiceOrigins::kLoginPath).toString(),
        QStringLiteral("https://web.example/auth/login?client=macos"));
    EXPECT_EQ(origins.faqUrl().toString(), QStringLiteral("https://web.example/faq"));
    EXPECT_TRUE(origins.apiIsLoopback());
    EXPECT_FALSE(ServiceOrigins::production().apiIsLoopback());
    EXPECT_TRUE(ServiceOrigins::production().api.startsWith(QLatin1String("https://")));
}

TEST(ServiceOrigins, SettingsOverrideOnlyWithLoopbackHttp)
{
    QTemporaryDir dir;
    // The directory is new, so neither key is set and both origins fall back to production.
    SettingsStore settings(dir.filePath(QStringLiteral("s.conf")));
    EXPECT_EQ(ServiceOrigins::fromSettings(settings), ServiceOrigins::production());

    // The two keys are judged apart: the api value is taken although the web value beside it is
    // refused.
    settings.setValue(ServiceOrigins::kApiOriginKey, QStringLiteral("http://127.0.0.1:5000"));
    settings.setValue(ServiceOrigins::kWebOriginKey, QStringLiteral("https://elsewhere.example"));
    const ServiceOrigins origins = ServiceOrigins::fromSettings(settings);
    EXPECT_EQ(origins.api, QStringLiteral("http://127.0.0.1:5000"));
    EXPECT_EQ(origins.web, ServiceOrigins::production().web); // an https host is not a test fake: ignored
}
