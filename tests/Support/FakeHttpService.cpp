/*
 * Parses HTTP/1.1 requests from loopback sockets on a service thread and answers them with replies
 * scripted by other threads. Bytes go from accept() to read(), which cuts them into requests,
 * records each one and then asks answer() for its reply, or parks that step in m_pending while the
 * service is held. Routes, recorded requests, the held flag and the parked work are shared under
 * m_mutex; sockets and their buffers stay on the service thread and need no lock. Destruction has
 * to release the held work, delete the worker on its own thread and stop the thread, in that
 * order.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "FakeHttpService.h"

namespace {
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// Reads from the source tree named at build time, so the tests need that tree when they run. A
// file that cannot be opened ends the process.
QByteArray loopbackTlsFile(const char* name)
{
    QFile file(QStringLiteral(NORVELLA_SOURCE_DIR "/tests/Support/LoopbackTls/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("FakeHttpService: cannot read the loopback test certificate's %s", name);
    return file.readAll();
}

// The server presents this certificate and TrustedCertificate trusts it; both load it here, so
// they cannot drift apart.
QSslCertificate loopbackCertificate()
{
    const QSslCertificate certificate(loopbackTlsFile("certificate.pem"), QSsl::Pem);
    if (certificate.isNull())
        qFatal("FakeHttpService: the loopback test certificate does not load");
    return certificate;
}

// A status without a case still gets a phrase: 418 is sent as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
} // namespace

// Owns the listening socket and the connections; lives on the service thread.
class FakeHttpService::Worker : public QObject {
public:
    explicit Worker(FakeHttpService& service)
        : m_service(service)
    {
    }

    // Has to run on the service thread, so that the server and its sockets belong to that thread's
    // event loop. Returns the port the system picked.
    quint16 listen(Transport transport)
    {
        if (transport == Transport::https) {
            auto* server = new QSslServer(this);
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(loopbackCertificate());
            tls.setPrivateKey(QSslKey(loopbackTlsFile("key.pem"), QSsl::Ec));
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(tls);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            qFatal("FakeHttpService: cannot listen on 127.0.0.1");
        // A TLS connection is pending only once its handshake is done.
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
        return m_server->serverPort();
    }

private:
    void accept()
    {
        // Drains every pending connection, so a second signal for the same connection finds
        // nothing to do.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.erase(socket);
                socket->deleteLater();
            });
            // A request may have come with the end of the TLS handshake.
            if (socket->bytesAvailable() > 0)
                read(socket);
        }
    }

    // Handles each complete request in the buffer, since one readyRead may bring part of a request
    // or several at once. An incomplete one stays buffered until more bytes come.
    void read(QTcpSocket* socket)
    {
        m_buffers[socket] += socket->readAll();
        for (;;) {
            // Looked up again on each pass, because answering can disconnect the socket and erase
            // its entry.
            QByteArray& buffer = m_buffers[socket];
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) {
                // Applies only while the end of the headers is missing: 65536 bytes may still wait
                // for more, 65537 drop the connection.
                if (buffer.size() > kMaxHeaderBytes)
                    socket->abort();
                return;
            }
            Request request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            // Splitting at '\n' left a '\r' at the end of the line; trimmed() takes it off the
            // version.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() < 3) {
                socket->abort();
                return;
            }
            request.method = requestLine[0];
            request.target = requestLine[1];
            const qsizetype question = request.target.indexOf('?');
            // "/part?partNumber=2" has its '?' at 5, which gives the path "/part" and the query
            // "partNumber=2".
            request.path = question < 0 ? request.target : request.target.left(question);
            request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
            qsizetype contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                QByteArray line = lines[i];
                if (line.endsWith('\r'))
                    line.chop(1);
                const qsizetype colon = line.indexOf(':');
                // Skips a line with no colon or with nothing before it.
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                // Leading blanks only: a value's trailing space is part of what was sent.
                QByteArray value = line.mid(colon + 1);
                while (value.startsWith(' ') || value.startsWith('\t'))
                    value.remove(0, 1);
                request.headers.append({ name, value });
                if (name == "content-length")
                    contentLength = value.toLongLong();
            }
            // The 4 is the blank line's "\r\n\r\n". With headerEnd 40 and a Content-Length of 5
            // the request takes 49 bytes: a buffer of 45 waits, and one of 60 keeps 11 for the
            // next request.
            const qsizetype total = headerEnd + 4 + contentLength;
            if (buffer.size() < total)
                return;
            request.body = buffer.mid(headerEnd + 4, contentLength);
            buffer.remove(0, total);

            // Recorded before the held check, so waitForRequests() can see a request that has no
            // answer yet.
            m_service.record(request);
            // A held answer may run long after the client has gone; the pointer is null once the
            // socket is deleted.
            QPointer<QTcpSocket> guarded(socket);
            // Captures the request by value, since it may run after this pass of the loop has
            // ended.
            auto respond = [this, guarded, request] {
                if (!guarded)
                    return;
                // The reply is chosen when the answer runs, not when the request arrives, so
                // routes scripted during a hold still count. A client that has gone uses up no
                // queued reply.
                const Reply reply = m_service.answer(request);
                if (reply.dropConnection) {
                    guarded->abort();
                    return;
                }
                // A declared length of 100 with an empty body leaves the client waiting for 100
                // bytes.
                const qint64 length = reply.declaredLength.value_or(reply.body.size());
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                    + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: keep-alive\r\n";
                for (const auto& [name, value] : reply.headers)
                    out += name + ": " + value + "\r\n";
                out += "\r\n";
                if (reply.dripInterval.count() > 0) {
                    guarded->write(out);
                    drip(guarded, reply.body, reply.dripInterval);
                    return;
                }
                guarded->write(out + reply.body);
            };
            if (m_service.isHeld()) {
                // release() runs the parked work on its caller's thread; invokeMethod brings the
                // answer back to the thread that owns the socket.
                m_service.whenReleased([this, respond] { QMetaObject::invokeMethod(this, respond); });
            } else {
                respond();
                // A dropped connection has gone with its buffer.
                if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                    return;
            }
        }
    }

    // Sends `body` one byte per tick; the timer goes with the socket, so a
    // client that gives up ends the drip.
    static void drip(QTcpSocket* socket, const QByteArray& body, std::chrono::milliseconds interval)
    {
        auto* timer = new QTimer(socket);
        // Shared, so the position outlives this call and carries over from tick to tick.
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
            // The timer ends one tick after the last byte: 3 bytes at 20 ms go out at about 20, 40
            // and 60 ms, and the timer is deleted at 80. The connection stays open.
            if (*sent >= body.size()) {
                timer->deleteLater();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(interval);
    }

    FakeHttpService& m_service;
    QTcpServer* m_server = nullptr;
    // Bytes received but not yet parsed, by connection; an entry goes when its socket disconnects.
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

// Compares exactly with the stored lower-case names, so "Authorization" finds nothing. A header
// sent without a value also gives an empty result.
QByteArray FakeHttpService::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

QString FakeHttpService::Request::queryItem(const QString& name) const
{
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue(name, QUrl::FullyDecoded);
}

FakeHttpService::Reply FakeHttpService::json(int status, const QByteArray& body)
{
    return Reply(status, body, { { "Content-Type", "application/json" } });
}

// Adds to a copy of the current default, so the authorities already trusted stay trusted.
FakeHttpService::TrustedCertificate::TrustedCertificate()
    : m_previous(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration trusting = m_previous;
    trusting.addCaCertificate(loopbackCertificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
}

// Puts back the whole saved configuration, so overlapping instances have to go in reverse order of
// their making.
FakeHttpService::TrustedCertificate::~TrustedCertificate()
{
    QSslConfiguration::setDefaultConfiguration(m_previous);
}

// The thread has to run before the blocking call, which would otherwise wait forever. That call
// also sets m_port before the constructor returns, so port() and origin() need no lock.
FakeHttpService::FakeHttpService(Transport transport)
    : m_transport(transport)
{
    m_thread.setObjectName(QStringLiteral("fake-http-service"));
    m_thread.start();
    // Made without a parent, because moveToThread() refuses an object that has one.
    m_worker = new Worker(*this);
    m_worker->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(m_transport); }, Qt::BlockingQueuedConnection);
}

FakeHttpService::~FakeHttpService()
{
    // Posts the held answers ahead of the deletion below, so they run while the worker still
    // exists.
    release();
    // Sockets and timers have to be destroyed on the thread they live on.
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString FakeHttpService::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_transport == Transport::https ? QLatin1String("https") : QLatin1String("http"))
        .arg(m_port);
}

void FakeHttpService::on(const QByteArray& method, const QByteArray& path, Reply reply)
{
    // Wraps the fixed reply in a handler, so both overloads fill the same slot and each request
    // gets its own copy.
    on(method, path, Handler([reply](const Request&) { return reply; }));
}

void FakeHttpService::on(const QByteArray& method, const QByteArray& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Replaces only the standing handler; replies already queued for the route stay.
    m_routes[{ method, path }].standing = std::move(handler);
}

void FakeHttpService::queue(const QByteArray& method, const QByteArray& path, Reply reply)
{
    std::lock_guard lock(m_mutex);
    // May create a route without a standing handler, which gives 404 once its queue is empty.
    m_routes[{ method, path }].once.push_back(std::move(reply));
}

void FakeHttpService::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeHttpService::release()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        // Takes the work out under the lock and runs it after unlocking: on the service thread an
        // answer runs at once and locks m_mutex itself.
        pending.swap(m_pending);
    }
    for (auto& work : pending)
        work();
}

bool FakeHttpService::isHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void FakeHttpService::whenReleased(std::function<void()> work)
{
    std::unique_lock lock(m_mutex);
    // Checked again under the lock that guards m_pending: a release() since the caller's isHeld()
    // would otherwise leave this work parked.
    if (m_held) {
        m_pending.push_back(std::move(work));
        return;
    }
    lock.unlock();
    work();
}

// Queued replies go first, in order: with 500 and 503 queued over a standing 200, three requests
// get 500, 503 and 200.
FakeHttpService::Reply FakeHttpService::answer(const Request& request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_routes.find({ request.method, request.path });
        if (it == m_routes.end())
            return Reply(404, "no scripted reply");
        if (!it->second.once.empty()) {
            Reply reply = std::move(it->second.once.front());
            it->second.once.pop_front();
            return reply;
        }
        handler = it->second.standing;
    }
    // Called without the lock, so a handler may itself use the service.
    return handler ? handler(request) : Reply(404, "no scripted reply");
}

void FakeHttpService::record(const Request& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    m_arrived.notify_all();
}

std::vector<FakeHttpService::Request> FakeHttpService::requests() const
{
    // Returns a copy, which later arrivals do not change.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<FakeHttpService::Request> FakeHttpService::requests(const QByteArray& method, const QByteArray& path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Request> matching;
    for (const Request& request : m_requests)
        if (request.method == method && request.path == path)
            matching.push_back(request);
    return matching;
}

std::size_t FakeHttpService::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void FakeHttpService::clearRequests()
{
    std::lock_guard lock(m_mutex);
    // requestCount() and waitForRequests() count from zero again after this.
    m_requests.clear();
}

// Events are processed only when the caller is on the application's thread; other threads just
// wait. A count already reached returns true at once, even with a timeout of 0.
bool FakeHttpService::waitForRequests(std::size_t count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    std::unique_lock lock(m_mutex);
    while (m_requests.size() < count) {
        if (deadline.hasExpired())
            return false;
        // Requests may be sent by the caller's own event loop: run it between
        // short waits on the arrival signal.
        lock.unlock();
        // Runs unlocked, since event handlers may call back into the service.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lock.lock();
        // The predicate catches a request that arrived while the lock was released.
        m_arrived.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_requests.size() >= count; });
    }
    return true;
}
