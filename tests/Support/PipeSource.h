// A sound-server source fed from a FIFO (module-pipe-source): a microphone
// whose sound comes exactly when, and in what blocks, the test writes it.
// Header only; needs the test sound server (scripts/with-test-services.sh)
// and `pactl`.
#pragma once

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <numbers>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QTemporaryDir>

#include "PactlModules.h"

class PipeSource {
public:
    static constexpr int kRate = 48000;

    // Loads the source `name` (16-bit mono at 48 kHz) and opens its FIFO
    // for writing; ok() tells whether both worked.
    explicit PipeSource(std::string name)
        : m_name(std::move(name))
    {
        const std::string fifo = m_folder.filePath(QStringLiteral("source.fifo")).toStdString();
        if (!m_modules.load({ QStringLiteral("module-pipe-source"), QString::fromStdString("source_name=" + m_name),
                QString::fromStdString("file=" + fifo), QStringLiteral("format=s16le"),
                QStringLiteral("rate=%1").arg(kRate), QStringLiteral("channels=1") }))
            return;
        // The server holds the reading end, so this does not wait.
        m_fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }

    ~PipeSource()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;

    bool ok() const { return m_fd >= 0; }
    const std::string& name() const { return m_name; }

    // Makes it the server's default source until it is destroyed.
    bool makeDefault() { return m_modules.makeDefault(QStringLiteral("source"), m_name); }

    // Writes `seconds` of a 1 kHz tone at once, continuing the previous one;
    // false when the server did not take it within five seconds.
    bool writeTone(double seconds)
    {
        std::vector<int16_t> samples(size_t(seconds * kRate));
        for (int16_t& sample : samples) {
            sample = int16_t(12000 * std::sin(2 * std::numbers::pi * 1000 * double(m_written % kRate) / kRate));
            ++m_written;
        }
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        size_t left = samples.size() * sizeof(int16_t);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (left > 0 && m_fd >= 0) {
            const ssize_t n = ::write(m_fd, bytes, left);
            if (n > 0) {
                bytes += n;
                left -= size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            pollfd waiting { m_fd, POLLOUT, 0 };
            ::poll(&waiting, 1, 100);
        }
        return left == 0;
    }

private:
    QTemporaryDir m_folder;
    std::string m_name;
    PactlModules m_modules;
    int m_fd = -1;
    int64_t m_written = 0;
};
