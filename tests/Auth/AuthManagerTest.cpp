/*
 * Drives AuthManager through sign-in, callback, recheck and sign-out against a fake HTTP service,
 * a fake keyring, an analytics recorder and a clock moved by hand. AuthFixture wires these into
 * one manager, and each test or table row builds its own, so no state carries over. Keyring and
 * network answers come on later turns of the event loop, so tests wait for a condition or drain
 * the queue before checking them. A callback counts only with the state of a sign-in begun on the
 * same fixture, so signIn() comes first.
 */
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "Auth/AuthManager.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FakeSecretStore.h"
#include "Support/FakeHttpService.h"
#include "Support/LogCapture.h"
#include "Support/TestHome.h"

namespace {
const QByteArray kUser = R"({"user":{"id":42,"apple_sub":null,"email":"a@example.com","name":"Ann","extra":1}})";

// The manager is given pointers to the members above it and needs service.origin() as it is built.
// Keep auth last, so that the fakes exist before it and outlive it.
struct AuthFixture {
    FakeHttpService service;
    QNetworkAccessManager network;
    FakeSecretStore secrets;
    RecordingAnalytics analytics;
    ManualClock clock;
    QList<QUrl> opened;
    AuthManager auth { AuthManager::Services { &secrets, &network, { service.origin(), service.origin() }, &analytics,
        [this](const QUrl& url) { opened << url; }, &clock, 2000 } };

    AuthFixture() { service.on("GET", "/api/auth/me", FakeHttpService::json(200, kUser)); }

    // Returns the state that the newest login URL carries. It relies on the opener being called
    // before auth.signIn() returns, since last() on an empty list is not allowed.
    QString signIn()
    {
        auth.signIn(auth.origins().webUrl(ServiceOrigins::kLoginPath));
        return QUrlQuery(opened.last()).queryItemValue(QStringLiteral("state"));
    }
    bool settled()
    {
        return processEventsUntil([&] { return !auth.isLoading(); }) && processEventsUntil([] { return true; }, 0);
    }
    // Waits for the user as well as the flag, because a manager can be authenticated with no user,
    // as the 500 row of RecheckOutcomes shows.
    bool signedInAs(const QString& email)
    {
        return processEventsUntil(
            [&] { return auth.isAuthenticated() && auth.currentUser() && auth.currentUser()->email == email; });
    }
    // Lets every queued keyring step run (the fake keyring answers on the
    // next turn of the event loop).
    void drain() { ASSERT_TRUE(processEventsUntilIdle()); }
};
} // namespace

TEST(AuthManager, SignInOpensTheLoginPageWithAFreshState)
{
    AuthFixture f;
    const QString first = f.signIn();
    const QString second = f.signIn();
    ASSERT_EQ(f.opened.size(), 2);
    EXPECT_EQ(f.opened[0].path(), QStringLiteral("/auth/login"));
    EXPECT_EQ(QUrlQuery(f.opened[0]).queryItemValue(QStringLiteral("client")), QStringLiteral("macos"));
    EXPECT_EQ(first.size(), 32); // 128 bits
    EXPECT_NE(first, second);
    EXPECT_FALSE(f.auth.isLoading());
}

TEST(AuthManager, ACallbackWithTheStateSignsInOnceAndNeverLogsTheToken)
{
    LogCapture log;
    AuthFixture f;
    const QString state = f.signIn();
    // %2B decodes to a plus and a bare plus stays a plus instead of turning into a space, so
    // Secret%2Bx+y is stored as Secret+x+y.
    f.auth.handleCallback(QUrl(QStringLiteral("norvella://auth?token=Secret%2Bx+y&state=") + state));
    ASSERT_TRUE(f.signedInAs(QStringLiteral("a@example.com")));
    EXPECT_EQ(f.secrets.value(AccountControl::kSessionTokenKey), QByteArray("Secret+x+y"));
    const auto checks = f.service.requests("GET", "/api/auth/me");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].header("authorization"), "Bearer Secret+x+y");
    EXPECT_EQ(f.analytics.identifiedAs(), QStringLiteral("42"));
    EXPECT_FALSE(f.auth.currentUser()->appleSub.has_value());

    // The same state again, another state, a stale state: nothing happens.
    f.auth.handleCallback(QUrl(QStringLiteral("norvella://auth?token=Other&state=") + state));
    f.auth.handleCallback(QUrl(QStringLiteral("norvella://auth?token=Other&state=0123")));
    const QString stale = f.signIn();
    // One second past the lifetime, so this unused state is refused for its age alone.
    f.clock.advance(AuthManager::kStateLifetimeSeconds + 1);
    f.auth.handleCallback(QUrl(QStringLiteral("norvella://auth?token=Other&state=") + stale));
    // Nothing should happen, so there is no condition to wait for; draining gives a wrongly
    // accepted token time to reach the keyring before the checks.
    f.drain();
    EXPECT_EQ(f.secrets.value(AccountControl::kSessionTokenKey), QByteArray("Secret+x+y"));
    EXPECT_EQ(f.service.requests("GET", "/api/auth/me").size(), 1u);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("Secret"))) << qPrintable(line);
        EXPECT_FALSE(line.contains(QLatin1String("Other"))) << qPrintable(line);
    }
}

TEST(AuthManager, CallbackTokensAreReadAsTheServiceWritesThem)
{
    struct Case {
        const char* query;
        std::optional<QByteArray> stored;
        QString error;
    };
    // Values are percent-decoded before they are judged: a%3Db becomes a=b and is refused, while
    // the closing == of e/f== is accepted. Of two tokens the first wins.
    const Case cases[] = {
        { "token=first&token=second", QByteArray("first"), {} },
        { "token=eyJ.a-b_c~d%2Be/f%3D%3D", QByteArray("eyJ.a-b_c~d+e/f=="), {} },
        { "token", std::nullopt, AuthManager::kInvalidResponseMessage },
        { "other=1", std::nullopt, AuthManager::kInvalidResponseMessage },
        // Not a plain bearer token: refused like a missing one.
        { "token=", std::nullopt, AuthManager::kInvalidResponseMessage },
        { "token=%E2%82%AC", std::nullopt, AuthManager::kInvalidResponseMessage },
        { "token=abc%0D%0AX-Injected:%20yes", std::nullopt, AuthManager::kInvalidResponseMessage },
        { "token=a%20b", std::nullopt, AuthManager::kInvalidResponseMessage },
        { "token=a%3Db", std::nullopt, AuthManager::kInvalidResponseMessage },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        AuthFixture f;
        const QString state = f.signIn();
        // The state is valid in every row, so a refusal can only come from the token.
        f.auth.handleCallback(
            QUrl(QStringLiteral("norvella://auth?") + QString::fromUtf8(c.query) + QStringLiteral("&state=") + state));
        f.drain();
        EXPECT_EQ(f.secrets.value(AccountControl::kSessionTokenKey), c.stored);
        EXPECT_EQ(f.auth.authError(), c.error);
    }
}

TEST(AuthManager, WithoutAKeyringSignInFailsVisibly)
{
    AuthFixture f;
    f.secrets.setFailure(SecretStoreError::noKeyring);
    const QString state = f.signIn();
    f.auth.handleCallback(QUrl(QStringLiteral("norvella://auth?token=T&state=") + state));
    ASSERT_TRUE(processEventsUntil([&] { return !f.auth.authError().isEmpty(); }));
    EXPECT_EQ(f.auth.authError(), QStringLiteral("Could not store the sign-in (no keyring available)"));
    EXPECT_FALSE(f.auth.isAuthenticated());
    // A token that could not be stored is not tried against the service either.
    EXPECT_EQ(f.service.requestCount(), 0u);
}

TEST(AuthManager, RecheckOutcomes)
{
    struct Case {
        const char* name;
        FakeHttpService::Reply reply;
        bool authenticated;
        bool hasUser;
        bool tokenKept;
        const char* logLine;
    };
    // Only the 401 ends the session and removes the token. After a server error, a reply without
    // the required email or a dropped connection the manager stays authenticated, but with no
    // user.
    const Case cases[] = {
        { "200", FakeHttpService::json(200, kUser), true, true, true, nullptr },
        { "401", FakeHttpService::Reply(401), false, false, false, nullptr },
        { "500", FakeHttpService::Reply(500), true, false, true,
            "Auth check failed (server error, staying authenticated on cache): HTTP error 500" },
        { "no email", FakeHttpService::json(200, R"({"user":{"id":1,"name":"x"}})"), true, false, true,
            "Failed to fetch user: " },
        { "dropped", FakeHttpService::Reply::dropped(), true, false, true, "Failed to fetch user: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        AuthFixture f;
        f.service.on("GET", "/api/auth/me", c.reply);
        f.secrets.setValue(AccountControl::kSessionTokenKey, "tok");
        // Starting from a limit of 10 shows whether the recheck cleared the storage figures: it
        // stays 10 with the token and becomes 0 without it.
        f.auth.setStorage(5, 10);
        f.auth.checkAuth();
        // Asking for a request as well keeps the wait from ending before the check has reached the
        // service.
        ASSERT_TRUE(processEventsUntil([&] { return f.service.requestCount() >= 1 && !f.auth.isLoading(); }));
        f.drain();
        EXPECT_EQ(f.auth.isAuthenticated(), c.authenticated);
        EXPECT_EQ(f.auth.currentUser().has_value(), c.hasUser);
        EXPECT_EQ(f.secrets.value(AccountControl::kSessionTokenKey).has_value(), c.tokenKept);
        EXPECT_EQ(f.auth.storageLimit(), c.tokenKept ? 10 : 0);
        if (c.logLine) {
            EXPECT_TRUE(log.lines().filter(QString::fromUtf8(c.logLine)).size() == 1)
                << log.lines().join('\n').toStdString();
        }
    }
}

TEST(AuthManager, AnUnreadableTokenSignsOutAndDeletesIt)
{
    // Not UTF-8, and not a plain bearer token (stored by an earlier version).
    for (const QByteArray& stored : { QByteArray("\xff\xfe", 2), QByteArray("abc\r\nX-Injected: yes") }) {
        AuthFixture f;
        f.secrets.setValue(AccountControl::kSessionTokenKey, stored);
        f.auth.setIsAuthenticated(true);
        f.auth.checkAuth();
        ASSERT_TRUE(processEventsUntil([&] { return !f.secrets.value(AccountControl::kSessionTokenKey); }));
        EXPECT_FALSE(f.auth.isAuthenticated());
        EXPECT_EQ(f.service.requestCount(), 0u);
        EXPECT_EQ(f.analytics.resetCount(), 1);
        // Signing out resets analytics again even though the session is already gone, so the count
        // goes from 1 to 2.
        f.auth.signOut();
        EXPECT_EQ(f.analytics.resetCount(), 2);
    }
}

TEST(AuthManager, AUserCheckStartedBeforeSignOutIsDropped)
{
    AuthFixture f;
    f.secrets.setValue(AccountControl::kSessionTokenKey, "tok");
    // Holding the reply puts signOut() between the request and its answer. The answer is the
    // fixture's 200 for user 42, so without the drop it would fill in the user and the analytics
    // identity.
    f.service.hold();
    f.auth.checkAuth();
    ASSERT_TRUE(f.service.waitForRequests(1));
    EXPECT_TRUE(f.auth.isLoading());
    f.auth.signOut();
    f.service.release();
    ASSERT_TRUE(processEventsUntil([&] { return !f.auth.isLoading(); }));
    f.drain();
    EXPECT_FALSE(f.auth.isAuthenticated());
    EXPECT_FALSE(f.auth.currentUser().has_value());
    EXPECT_TRUE(f.analytics.identifiedAs().isEmpty());
}
