/*
 * Sends the process's outgoing TCP and web traffic for hosts beyond loopback to a FakeHttpService
 * posing as an HTTP proxy, and reports what arrives there as a failure. OnTestEnd() blames the
 * test that just ran; noneUnreported() picks up what came outside a test. Both compare the request
 * count with m_reported and then move it forward. The static origin() works only while a guard
 * lives.
 */
#include <cstdio>
#include <string>

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

#include "Support/LoopbackGuard.h"

namespace {

LoopbackGuard* g_guard = nullptr;
QString g_origin;

// Sends every connection and web request to a host beyond loopback through
// the guard. Qt asks no factory for loopback hosts (it never proxies them),
// and listening or datagram sockets go unproxied: an HTTP proxy cannot carry
// them, and Qt would refuse to open them at all.
class GuardProxyFactory : public QNetworkProxyFactory {
public:
    explicit GuardProxyFactory(quint16 port)
        : m_port(port)
    {
    }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const bool outgoing = query.queryType() == QNetworkProxyQuery::TcpSocket
            || (query.queryType() == QNetworkProxyQuery::UrlRequest
                && QStringList { "http", "https", "ws", "wss" }.contains(query.url().scheme().toLower()));
        if (!outgoing)
            return { QNetworkProxy(QNetworkProxy::NoProxy) };
        return { QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port) };
    }

private:
    quint16 m_port;
};

} // namespace

// Blames each arrival on the test that was running when it came.
class LoopbackGuard::Listener : public ::testing::EmptyTestEventListener {
public:
    explicit Listener(LoopbackGuard& guard)
        : m_guard(guard)
    {
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Read once, so a request that arrives during the report still counts as new at the next
        // check.
        const std::size_t arrived = m_guard.m_service.requestCount();
        if (arrived == m_guard.m_reported)
            return;
        ADD_FAILURE() << "This test reached past loopback: these arrived at the loopback guard, which stands for "
                         "the outside network and for the service's origins of an application a test launches "
                         "(give the code under test a FakeHttpService of the test's own):\n"
                      << m_guard.describeFrom(m_guard.m_reported);
        m_guard.m_reported = arrived;
    }

private:
    LoopbackGuard& m_guard;
};

LoopbackGuard::LoopbackGuard()
{
    g_guard = this;
    g_origin = m_service.origin();
    // Qt takes ownership of the factory, and gtest of the listener appended below.
    QNetworkProxyFactory::setApplicationProxyFactory(new GuardProxyFactory(m_service.port()));
    m_listener = new Listener(*this);
    ::testing::UnitTest::GetInstance()->listeners().Append(m_listener);
}

LoopbackGuard::~LoopbackGuard()
{
    // Release() hands the listener back for deletion; left in the list, it would keep a reference
    // to a destroyed guard.
    delete ::testing::UnitTest::GetInstance()->listeners().Release(m_listener);
    // Deletes the factory, so new connections are no longer sent to the port that closes with the
    // guard.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    g_guard = nullptr;
}

QString LoopbackGuard::origin()
{
    if (!g_guard)
        qFatal("LoopbackGuard::origin: this program runs no loopback guard (the test main makes it)");
    return g_origin;
}

// With no running test to blame, it prints to stderr and leaves the failure to the caller through
// its result. A second call with no new arrivals returns true.
bool LoopbackGuard::noneUnreported()
{
    const std::size_t arrived = m_service.requestCount();
    if (arrived == m_reported)
        return true;
    std::fprintf(stderr, "[  FAILED  ] reached past loopback between tests or after the last one:\n%s",
        describeFrom(m_reported).c_str());
    m_reported = arrived;
    return false;
}

std::string LoopbackGuard::describeFrom(std::size_t from) const
{
    const std::vector<FakeHttpService::Request> requests = m_service.requests();
    std::string lines;
    for (std::size_t i = from; i < requests.size(); ++i) {
        const FakeHttpService::Request& r = requests[i];
        lines += "  " + r.method.toStdString() + ' ' + r.target.toStdString();
        const QByteArray host = r.header("host");
        // A CONNECT target already names host and port, so repeating the Host header would add
        // nothing.
        if (!host.isEmpty() && r.method != "CONNECT")
            lines += " (Host: " + host.toStdString() + ')';
        lines += '\n';
    }
    return lines;
}
