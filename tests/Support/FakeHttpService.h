// A loopback HTTP/1.1 server for tests: it stands in for the Norvella service,
// the upload worker or any other web peer. It listens on 127.0.0.1 with an
// ephemeral port, answers from scripted replies chosen by method and path
// (the query is not part of the match), and records every request with its
// headers and body. It runs on a thread of its own, so it answers while the
// test's main thread blocks (a child process, a QProcess wait) as well as
// while it runs an event loop.
//
//     FakeHttpService service;
//     service.on("GET", "/api/videos", FakeHttpService::json(200, R"({"videos":[]})"));
//     service.queue("PUT", "/part", FakeHttpService::Reply(500));   // once, before the standing reply
//     service.on("GET", "/slow", FakeHttpService::Reply::dripping(body, std::chrono::milliseconds(20)));
//     ... point the code under test at service.origin() ...
//     ASSERT_TRUE(service.waitForRequests(1));
//     EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer T");
//
// All methods are thread-safe. Unscripted requests get 404 with the body
// "no scripted reply". Connections are kept alive as HTTP/1.1 allows.
//
// Made with Transport::https it speaks the same over TLS, presenting the
// loopback test certificate (tests/Support/LoopbackTls: self-signed for the
// address 127.0.0.1 only); a client trusts it while a TrustedCertificate
// lives, and refuses it otherwise, as it would any unknown certificate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QThread>

class FakeHttpService {
public:
    struct Request {
        QByteArray method; // "GET", "POST", ...
        QByteArray target; // path and query as sent: "/part?uploadId=U&partNumber=2"
        QByteArray path; // the target without its query
        QByteArray query; // after "?", still percent-encoded; empty when none
        QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased, in order
        QByteArray body;

        // The first header of that (lower-case) name; empty when absent.
        QByteArray header(const QByteArray& name) const;
        // A decoded query item; empty when absent.
        QString queryItem(const QString& name) const;
    };

    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Reply {
        Reply(int status = 200, QByteArray body = {}, Headers headers = {})
            : status(status)
            , body(std::move(body))
            , headers(std::move(headers))
        {
        }
        // Closes the connection without answering (a transport failure).
        static Reply dropped()
        {
            Reply reply;
            reply.dropConnection = true;
            return reply;
        }
        // The headers at once, then `body` one byte every `interval`: a peer
        // that is never silent for long yet never finishes.
        static Reply dripping(QByteArray body, std::chrono::milliseconds interval, int status = 200)
        {
            Reply reply(status, std::move(body));
            reply.dripInterval = interval;
            return reply;
        }
        // Headers that promise `declaredBytes` of body, then nothing: a stall
        // after the headers. The connection stays open until the client goes.
        static Reply stalledAfterHeaders(qint64 declaredBytes = 100, int status = 200)
        {
            Reply reply(status);
            reply.declaredLength = declaredBytes;
            return reply;
        }

        int status = 200;
        QByteArray body;
        Headers headers; // e.g. {"Location", "http://..."}
        bool dropConnection = false;
        std::chrono::milliseconds dripInterval { 0 }; // 0: the body goes with the headers
        std::optional<qint64> declaredLength; // the Content-Length sent, when not the body's
    };
    using Handler = std::function<Reply(const Request&)>;

    // A reply with "Content-Type: application/json".
    static Reply json(int status, const QByteArray& body);

    enum class Transport { http, https };

    // While it lives, the process's default TLS configuration (the one every
    // request starts from) also trusts the loopback test certificate; the
    // previous default comes back after. Main thread, before the requests.
    class TrustedCertificate {
    public:
        TrustedCertificate();
        ~TrustedCertificate();
        TrustedCertificate(const TrustedCertificate&) = delete;
        TrustedCertificate& operator=(const TrustedCertificate&) = delete;

    private:
        QSslConfiguration m_previous;
    };

    explicit FakeHttpService(Transport transport = Transport::http);
    ~FakeHttpService();
    FakeHttpService(const FakeHttpService&) = delete;
    FakeHttpService& operator=(const FakeHttpService&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", or "https://..." over TLS.
    QString origin() const;

    // The standing reply for method and path, replacing an earlier one.
    void on(const QByteArray& method, const QByteArray& path, Reply reply);
    void on(const QByteArray& method, const QByteArray& path, Handler handler);
    // A one-shot reply, used (in order) before the standing one.
    void queue(const QByteArray& method, const QByteArray& path, Reply reply);

    // While held, requests are recorded at once but answered only on release().
    void hold();
    void release();

    std::vector<Request> requests() const;
    std::vector<Request> requests(const QByteArray& method, const QByteArray& path) const;
    std::size_t requestCount() const;
    void clearRequests();

    // Waits until `count` requests in all have arrived, running the calling
    // thread's Qt events meanwhile. False after `timeoutMs`.
    bool waitForRequests(std::size_t count, int timeoutMs = 10000) const;

private:
    // Called on the service thread.
    Reply answer(const Request& request);
    void record(const Request& request);
    bool isHeld() const;
    void whenReleased(std::function<void()> work);

    struct Route {
        std::deque<Reply> once;
        Handler standing;
    };
    class Worker;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::map<std::pair<QByteArray, QByteArray>, Route> m_routes; // guarded by m_mutex
    std::vector<Request> m_requests; // guarded by m_mutex
    bool m_held = false; // guarded by m_mutex
    std::vector<std::function<void()>> m_pending; // guarded by m_mutex
    QThread m_thread;
    Worker* m_worker = nullptr; // lives on m_thread
    quint16 m_port = 0;
    Transport m_transport;
};
