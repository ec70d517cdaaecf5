/*
 * Passes the command-line arguments of a later launch to the process that already holds the lock
 * file. The sending side uses plain POSIX sockets and poll(), so it works without an event loop:
 * it frames the arguments, connects with retries, writes, then waits for one answer byte. The
 * receiving side is driven by Qt signals: it collects bytes per connection until a whole frame is
 * there, decodes it, answers and then emits the arguments. Both sides apply the same size limit,
 * and the lock must be taken before the server listens.
 */
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "Platform/System/SingleInstance.h"

namespace SingleInstance {

namespace {
constexpr char kAccepted = 0x01;
constexpr int kStallTimeoutMs = 2000;
constexpr int kMaxPendingConnections = 8;

// Owns one descriptor, so every early return in forward() closes its socket. Copying is barred
// because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Waits until `fd` is ready or the deadline passes. The remaining time is worked out again on each
// turn, so a signal that interrupts poll() does not extend the wait. An error or hang-up also
// counts as ready; the send() or recv() that follows reports it.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        const int remaining = static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
        const int result = ::poll(&entry, 1, remaining);
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}
} // namespace

// The texts for noRunningInstance and timedOut both say that Norvella is running, since a launch
// forwards its arguments after finding the lock taken.
QString message(ForwardError error)
{
    switch (error) {
    case ForwardError::noRunningInstance:
        return QStringLiteral("Norvella is already running but does not answer.");
    case ForwardError::timedOut:
        return QStringLiteral("Norvella is already running but did not answer in time.");
    case ForwardError::rejected:
        return QStringLiteral("The running Norvella refused the request.");
    case ForwardError::tooLarge:
        return QStringLiteral("The arguments are too long to hand to the running Norvella.");
    case ForwardError::pathTooLong:
        return QStringLiteral("The runtime folder path is too long for a local socket.");
    }
    return {};
}

QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
QString lockPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("norvella.lock"));
}
QString socketPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("norvella.socket"));
}

// The lock lasts as long as the returned object, so the caller must keep it for the whole run;
// destroying it lets another process become primary. tryLock(0) makes a single attempt without
// waiting.
std::unique_ptr<QLockFile> tryBecomePrimary(const QString& folder)
{
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(lockPath(folder));
    // Only a lock whose process is gone is stale: the running instance keeps
    // its lock for hours.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// Builds the length prefix by shifts, so the byte order does not depend on the machine. For the
// single argument "a" the payload is {"arguments":["a"]}, 19 bytes, and the prefix is 00 00 00 13
// in hex.
QByteArray encode(const QStringList& arguments)
{
    QJsonObject object;
    object.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    const quint32 size = static_cast<quint32>(payload.size());
    message[0] = static_cast<char>((size >> 24) & 0xff);
    message[1] = static_cast<char>((size >> 16) & 0xff);
    message[2] = static_cast<char>((size >> 8) & 0xff);
    message[3] = static_cast<char>(size & 0xff);
    return message + payload;
}

// Accepts all or nothing: one element that is not a string rejects the whole message. An empty
// array is valid and gives an empty list, which differs from nullopt. 64 arguments pass and 65 do
// not.
std::optional<QStringList> decode(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("arguments"));
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() > kMaxArguments)
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return std::nullopt;
        arguments.append(item.toString());
    }
    return arguments;
}

std::expected<void, ForwardError> forward(const QString& path, const QStringList& arguments, int timeoutMs)
{
    const QByteArray message = encode(arguments);
    // The limit covers the payload without its 4-byte prefix, as in the server's check, so a
    // payload of exactly 65536 bytes passes on both sides.
    if (message.size() - 4 > kMaxMessageBytes)
        return std::unexpected(ForwardError::tooLarge);
    const QByteArray encodedPath = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, because one byte must remain for the
    // terminating zero, which the zero-initialised address supplies.
    if (static_cast<std::size_t>(encodedPath.size()) >= sizeof(address.sun_path))
        return std::unexpected(ForwardError::pathTooLong);
    std::memcpy(address.sun_path, encodedPath.constData(), static_cast<std::size_t>(encodedPath.size()));

    // One deadline spans connecting, writing and waiting for the answer; time spent on retries is
    // taken from the later steps.
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance takes its lock before it listens: retry a refused
    // or missing socket until the deadline.
    std::unique_ptr<FileDescriptor> socket;
    for (;;) {
        // Each attempt gets a fresh socket, since the state of one whose connect() failed is not
        // specified by POSIX. The failed one is closed at the end of the turn.
        auto candidate = std::make_unique<FileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (candidate->get() < 0)
            return std::unexpected(ForwardError::noRunningInstance);
        if (::connect(candidate->get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            socket = std::move(candidate);
            break;
        }
        if (errno != ECONNREFUSED && errno != ENOENT && errno != EINTR && errno != EAGAIN)
            return std::unexpected(ForwardError::noRunningInstance);
        // Checked after the attempt, so even a timeout of 0 tries to connect once.
        if (deadline.hasExpired())
            return std::unexpected(ForwardError::noRunningInstance);
        QThread::msleep(20);
    }

    qsizetype written = 0;
    while (written < message.size()) {
        if (!waitFor(socket->get(), POLLOUT, deadline))
            return std::unexpected(ForwardError::timedOut);
        // send() may take only part of the message, hence the running offset. MSG_NOSIGNAL turns a
        // closed peer into an error return; otherwise SIGPIPE would end the process.
        const ssize_t n = ::send(socket->get(), message.constData() + written,
            static_cast<std::size_t>(message.size() - written), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::unexpected(ForwardError::rejected);
        }
        written += n;
    }

    for (;;) {
        // A timeout here does not take the message back: the running instance may still act on it
        // later.
        if (!waitFor(socket->get(), POLLIN, deadline))
            return std::unexpected(ForwardError::timedOut);
        char answer = 0;
        const ssize_t n = ::recv(socket->get(), &answer, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A connection closed without an answer gives n == 0 and counts as rejected; that is how
        // the server turns down a malformed message.
        if (n == 1 && answer == kAccepted)
            return {};
        return std::unexpected(ForwardError::rejected);
    }
}

} // namespace SingleInstance

SingleInstanceServer::SingleInstanceServer(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(SingleInstance::kMaxPendingConnections);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::accept);
}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listen(const QString& socketPath)
{
    // Removes whatever socket file has this name, even one in use, which is why the folder's lock
    // must be held first.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

void SingleInstanceServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Room for the largest payload plus its prefix. read() waits until the whole frame is
        // buffered, so with a smaller buffer a message of maximum size would never complete.
        socket->setReadBufferSize(SingleInstance::kMaxMessageBytes + 4);
        // A client that never finishes its message is dropped.
        auto* stall = new QTimer(socket);
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Started once and not restarted when data arrives, so the 2 seconds cover the whole
        // message. The timer is a child of the socket and goes away with it.
        stall->start(SingleInstance::kStallTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected may bring no further signal, so they
        // are handled here.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

// Runs again on each arrival of data and returns without consuming anything until the frame is
// complete. With a length of 19 it waits for 23 bytes.
void SingleInstanceServer::read(QLocalSocket* socket)
{
    // One message per connection: bytes that follow the first one are ignored until the socket is
    // deleted.
    if (socket->property("norvellaDone").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    // peek() leaves the prefix in the buffer for the next call. The casts through uchar keep bytes
    // from 0x80 up from being sign-extended where char is signed.
    const QByteArray header = socket->peek(4);
    const quint32 size = (static_cast<quint32>(static_cast<uchar>(header[0])) << 24)
        | (static_cast<quint32>(static_cast<uchar>(header[1])) << 16)
        | (static_cast<quint32>(static_cast<uchar>(header[2])) << 8)
        | static_cast<quint32>(static_cast<uchar>(header[3]));
    // Judged from the prefix alone, before any payload is awaited.
    if (size > SingleInstance::kMaxMessageBytes) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
        return;
    socket->read(4);
    const QByteArray payload = socket->read(size);
    socket->setProperty("norvellaDone", true);
    const std::optional<QStringList> arguments = SingleInstance::decode(payload);
    if (!arguments) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The answer goes out before the signal is emitted, so the waiting launch is not held up by
    // what the connected slots do.
    socket->write(QByteArray(1, SingleInstance::kAccepted));
    socket->flush();
    socket->disconnectFromServer();
    emit argumentsReceived(*arguments);
}
