// One running Norvella per user. The first process holds a lock file and
// listens on a local socket, both in the user's private runtime folder
// ($XDG_RUNTIME_DIR); a later launch finds the lock taken, hands its arguments
// to the running process over the socket and exits.
//
// Wire format: a 4-byte big-endian length, then that many bytes of a JSON
// object {"arguments": [text, ...]}; the server answers with one byte 0x01
// once it has accepted the message. Messages over kMaxMessageBytes, malformed
// ones and connections that stall are dropped.
#pragma once

#include <expected>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace SingleInstance {
inline constexpr qint64 kMaxMessageBytes = 64 * 1024;
inline constexpr int kMaxArguments = 64;
// How long a later launch waits for the running instance. That instance may
// itself still be starting up (it takes the lock before it listens) or be busy
// on its main thread, which on a loaded machine takes seconds; a later launch
// gives up only on one that hangs.
inline constexpr int kLaterLaunchWaitMs = 30000;

enum class ForwardError { noRunningInstance, timedOut, rejected, tooLarge, pathTooLong };
QString message(ForwardError error);

// The user's private runtime folder.
QString runtimeFolder();
QString lockPath(const QString& folder);
QString socketPath(const QString& folder);

// Takes the lock of `folder` when no living process holds it (a lock left by
// a crashed process is taken over). Null when another instance runs. Does not
// need a Qt application object.
std::unique_ptr<QLockFile> tryBecomePrimary(const QString& folder);

// Hands `arguments` to the instance listening on `socketPath`, waiting up to
// `timeoutMs` (the running instance may still be starting). Blocks; needs no
// Qt application object or event loop.
std::expected<void, ForwardError> forward(const QString& socketPath, const QStringList& arguments, int timeoutMs);

// The framed message of `arguments`.
QByteArray encode(const QStringList& arguments);
// The arguments of a complete payload (without the length prefix); none when
// it is not a valid message.
std::optional<QStringList> decode(const QByteArray& payload);
} // namespace SingleInstance

// The running instance's end of the socket. Lives on the main thread.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceServer(QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Replaces a socket left by a crashed instance; call only while holding
    // the lock of its folder.
    bool listen(const QString& socketPath);

signals:
    // Emitted on the main thread for every accepted message.
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};
