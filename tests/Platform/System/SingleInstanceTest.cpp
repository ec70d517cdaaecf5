/*
 * Checks how a later start of the application hands its arguments to the one already running. A
 * lock in a folder decides who is primary, and the primary serves a local socket whose path is
 * derived from the same folder. A message is a 4-byte length, most significant byte first,
 * followed by a JSON object with a list of strings under "arguments". Server and client share one
 * process here, so events must be pumped while a client waits.
 */
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include "Platform/System/SingleInstance.h"
#include "Support/TestHome.h"

namespace {
// forward() blocks, so it runs beside the event loop that serves the socket.
std::expected<void, SingleInstance::ForwardError> forwardWhileServing(
    const QString& path, const QStringList& args, int timeoutMs = 3000)
{
    QFuture<std::expected<void, SingleInstance::ForwardError>> future
        = QtConcurrent::run([=] { return SingleInstance::forward(path, args, timeoutMs); });
    // Waits 2 s longer than forward() does, so that its own timeout is reported as an error;
    // result() would block on an unfinished future.
    processEventsUntil([&] { return future.isFinished(); }, timeoutMs + 2000);
    return future.result();
}
} // namespace

TEST(SingleInstanceTest, OnlyOnePrimaryPerFolder)
{
    QTemporaryDir dir;
    std::unique_ptr<QLockFile> first = SingleInstance::tryBecomePrimary(dir.path());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SingleInstance::tryBecomePrimary(dir.path()), nullptr);
    // Destroying the QLockFile releases the lock, which is why the holder must keep it for as long
    // as it is primary.
    first.reset();
    EXPECT_NE(SingleInstance::tryBecomePrimary(dir.path()), nullptr) << "free again once released";
}

TEST(SingleInstanceTest, ArgumentsReachTheRunningInstance)
{
    QTemporaryDir dir;
    const QString path = SingleInstance::socketPath(dir.path());
    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(path));
    QList<QStringList> received;
    QObject::connect(&server, &SingleInstanceServer::argumentsReceived,
        [&](const QStringList& arguments) { received.append(arguments); });

    const QStringList arguments { "norvella://auth?token=abc", QString::fromUtf8("/home/ü/Videos/Norvella/A b") };
    ASSERT_TRUE(forwardWhileServing(path, arguments).has_value());
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], arguments);
    // A start without arguments is still delivered, as an empty list.
    ASSERT_TRUE(forwardWhileServing(path, {}).has_value());
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].isEmpty());

    // The argument alone has the length of the limit, so the JSON around it takes the message
    // over.
    EXPECT_EQ(forwardWhileServing(path, { QString(SingleInstance::kMaxMessageBytes, 'a') }).error(),
        SingleInstance::ForwardError::tooLarge);
}

TEST(SingleInstanceTest, MalformedOrOversizedMessagesAreDropped)
{
    QTemporaryDir dir;
    const QString path = SingleInstance::socketPath(dir.path());
    SingleInstanceServer server;
    ASSERT_TRUE(server.listen(path));
    int received = 0;
    QObject::connect(&server, &SingleInstanceServer::argumentsReceived, [&] { ++received; });

    // Sends raw bytes past forward(), then reports whether the server hung up and what it
    // answered.
    auto send = [&](const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(path);
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        bool closed = false;
        QObject::connect(&socket, &QLocalSocket::disconnected, [&] { closed = true; });
        // These 4 s must outlast the server's patience with a stalled message, or the last case
        // would count as never closed.
        processEventsUntil([&] { return closed; }, 4000);
        return std::pair { closed, socket.readAll() };
    };
    auto framed = [](const QByteArray& payload) {
        QByteArray header(4, '\0');
        const quint32 size = static_cast<quint32>(payload.size());
        // For "not json", 8 bytes long, the header becomes 00 00 00 08.
        for (int i = 0; i < 4; ++i)
            header[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xff);
        return header + payload;
    };
    // The first four are framed correctly but hold the wrong JSON. The last two carry explicit
    // lengths because a zero byte would end a C string; the final one announces 16 bytes and sends
    // 6.
    const QByteArray cases[] = {
        framed("not json"), framed(R"({"arguments": "one"})"), framed(R"({"arguments": [1, 2]})"), framed(R"([])"),
        QByteArray("\x7f\xff\xff\xff", 4), // claims 2 GiB
        QByteArray("\x00\x00\x00\x10{\"argum", 10), // stalls mid-message
    };
    for (const QByteArray& bytes : cases) {
        const auto [closed, answer] = send(bytes);
        EXPECT_TRUE(closed) << bytes.toHex().toStdString();
        EXPECT_TRUE(answer.isEmpty()) << "no acceptance";
    }
    EXPECT_EQ(received, 0);
    EXPECT_EQ(SingleInstance::decode(R"({"arguments": ["a", "b"]})"), (QStringList { "a", "b" }));
}

TEST(SingleInstanceTest, NoRunningInstanceIsReported)
{
    QTemporaryDir dir;
    // Called directly, without pumping events, since no server here needs them.
    const auto result = SingleInstance::forward(SingleInstance::socketPath(dir.path()), {}, 200);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), SingleInstance::ForwardError::noRunningInstance);
}
