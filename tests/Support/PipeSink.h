// A sound-server sink that writes to a FIFO (module-pipe-sink), playing a
// 440 Hz tone (module-sine) without end: the sink mixes only as fast as the
// test reads the FIFO, so its monitor, the system audio, hands the tone over
// exactly when, and in what blocks, the test reads it. Header only; needs the
// test sound server (scripts/with-test-services.sh) and `pactl`.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QTemporaryDir>

#include "PactlModules.h"

class PipeSink {
public:
    static constexpr int kRate = 48000;
    static constexpr int kFrameBytes = 2 * 2; // 16-bit stereo

    // Loads the sink `name` with its tone and opens its FIFO for reading;
    // ok() tells whether all of it worked.
    explicit PipeSink(std::string name)
        : m_name(std::move(name))
    {
        const std::string fifo = m_folder.filePath(QStringLiteral("sink.fifo")).toStdString();
        if (!m_modules.load({ QStringLiteral("module-pipe-sink"), QString::fromStdString("sink_name=" + m_name),
                QString::fromStdString("file=" + fifo), QStringLiteral("format=s16le"),
                QStringLiteral("rate=%1").arg(kRate), QStringLiteral("channels=2") }))
            return;
        if (!m_modules.load({ QStringLiteral("module-sine"), QString::fromStdString("sink=" + m_name),
                QStringLiteral("frequency=440") }))
            return;
        // The server holds the writing end, so this does not wait.
        m_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

    ~PipeSink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PipeSink(const PipeSink&) = delete;
    PipeSink& operator=(const PipeSink&) = delete;

    bool ok() const { return m_fd >= 0; }

    // Makes it the server's default sink until it is destroyed.
    bool makeDefault() { return m_modules.makeDefault(QStringLiteral("sink"), m_name); }

    // Reads `seconds` of what the sink played, letting it mix that much at
    // once; false when it did not come within five seconds.
    bool readBurst(double seconds)
    {
        std::vector<char> bytes(size_t(seconds * kRate) * kFrameBytes);
        size_t read = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (read < bytes.size() && m_fd >= 0) {
            const ssize_t n = ::read(m_fd, bytes.data() + read, bytes.size() - read);
            if (n > 0) {
                read += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd waiting { m_fd, POLLIN, 0 };
            ::poll(&waiting, 1, 100);
        }
        return read == bytes.size();
    }

private:
    QTemporaryDir m_folder;
    std::string m_name;
    PactlModules m_modules;
    int m_fd = -1;
};
