// A sound-server source fed from a FIFO (module-pipe-source): a microphone
// whose sound comes exactly when, and in what blocks, the test writes it.
// PipeSourceFeeder feeds it on a thread of its own as a microphone would, in
// real time, and as a troubled one would: stalling, flooding, dropping out.
// Header only; needs the test sound server (scripts/with-test-services.sh)
// and `pactl`.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <numbers>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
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

    // The amplitude (of full scale) of the 1 kHz tone writeTone() writes.
    static constexpr double kToneAmplitude = 12000.0 / 32768;

    // From now on what is written (the tone or silence) carries a second
    // tone, of `frequencyHz` (a whole number) at `amplitude` of full scale:
    // what a microphone hears back of a tone the computer plays.
    void addEcho(int frequencyHz, double amplitude)
    {
        m_echoHz = frequencyHz;
        m_echoAmplitude = amplitude;
    }

    // Writes `seconds` of a 1 kHz tone at once, continuing the previous one;
    // false when the server did not take it within five seconds.
    bool writeTone(double seconds) { return write(seconds, true, std::chrono::seconds(5)) == size_t(seconds * kRate); }

    // Writes `seconds` of the tone (or of silence, the tone going on
    // unheard), as much as the server takes within `wait`; returns how many
    // samples it took. The rest is lost, as a microphone loses what nobody
    // reads.
    size_t write(double seconds, bool tone, std::chrono::milliseconds wait)
    {
        return writeSamples(int64_t(seconds * kRate), tone, wait);
    }
    // The same, `count` samples of it.
    size_t writeSamples(int64_t count, bool tone, std::chrono::milliseconds wait)
    {
        std::vector<int16_t> samples(size_t(std::max<int64_t>(count, 0)));
        for (int16_t& sample : samples) {
            const double t = double(m_written % kRate) / kRate;
            const double voice = tone ? kToneAmplitude * std::sin(2 * std::numbers::pi * 1000 * t) : 0;
            sample = int16_t(
                std::lround(32768 * (voice + m_echoAmplitude * std::sin(2 * std::numbers::pi * m_echoHz * t))));
            ++m_written;
        }
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        size_t left = samples.size() * sizeof(int16_t);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (left > 0 && m_fd >= 0) {
            const ssize_t n = ::write(m_fd, bytes, left);
            if (n > 0) {
                bytes += n;
                left -= size_t(n);
                continue;
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                break;
            pollfd waiting { m_fd, POLLOUT, 0 };
            ::poll(&waiting, 1, 10);
        }
        return samples.size() - left / sizeof(int16_t);
    }

private:
    QTemporaryDir m_folder;
    std::string m_name;
    PactlModules m_modules;
    int m_fd = -1;
    int64_t m_written = 0;
    int m_echoHz = 0;
    double m_echoAmplitude = 0;
};

// Feeds a PipeSource on a thread of its own, step by step, as a microphone
// delivers: each piece of sound once it has been heard, on a schedule kept
// from the start, so that a feeder held up on a busy machine writes what is
// due at once. Every sample has a place on that schedule, the moment it was
// heard; the steps say when they begin there.
//
// The source keeps a sample clock of its own, as a sound card does: it hears
// `clockRatio` times kRate samples in each second of the host clock (1.002:
// 0.2 % fast), so that the samples it counts drift from the host clock while
// the steps keep their host-clock times. A clock that changes its rate
// mid-take (a network sender that resynchronises) runs at
// `clockRatioAfterStep` from `clockStepSeconds` of the schedule on.
class PipeSourceFeeder {
public:
    enum class Kind {
        Tone, // heard and delivered in real time
        Silence, // the same, silent: a marker in the tone
        Stall, // heard, held back by the source: nothing delivered
        Flood, // what a stall held back, delivered at once (tone)
        Dropout, // nothing heard, nothing delivered
    };
    struct Step {
        Kind kind;
        // How long; none: until next() (then the step ends with its piece).
        std::optional<double> seconds;
    };
    using Clock = std::chrono::steady_clock;

    // Pieces of `minPieceSeconds` to `maxPieceSeconds`, at random.
    PipeSourceFeeder(PipeSource& source, std::vector<Step> steps, double minPieceSeconds = 0.01,
        double maxPieceSeconds = 0.01, double clockRatio = 1.0, double clockStepSeconds = 0,
        double clockRatioAfterStep = 0)
        : m_source(source)
        , m_steps(std::move(steps))
        , m_starts(m_steps.size())
        , m_minPiece(minPieceSeconds)
        , m_maxPiece(maxPieceSeconds)
        , m_clockRatio(clockRatio)
        , m_clockStepSeconds(clockStepSeconds)
        , m_clockRatioAfterStep(clockRatioAfterStep > 0 ? clockRatioAfterStep : clockRatio)
        , m_thread([this] { run(); })
    {
    }
    ~PipeSourceFeeder()
    {
        m_stop = true;
        m_thread.join();
    }
    PipeSourceFeeder(const PipeSourceFeeder&) = delete;
    PipeSourceFeeder& operator=(const PipeSourceFeeder&) = delete;

    // Ends the open-ended step being fed, so that the next one begins.
    void next() { ++m_nexts; }
    // Where step `index` begins on the schedule: the moment its first sample
    // was heard; none before it began.
    std::optional<Clock::time_point> stepStart(size_t index) const
    {
        std::lock_guard lock(m_mutex);
        return m_starts[index];
    }
    // Whether every step has been fed.
    bool done() const { return m_done; }
    // Seconds of sound the source did not take (a FIFO full while nobody
    // reads the source), and the most a piece was written after it was due.
    double lostSeconds() const { return double(m_lost) / PipeSource::kRate; }
    double latestSeconds() const
    {
        std::lock_guard lock(m_mutex);
        return m_latest;
    }

private:
    void run()
    {
        // A microphone's clock keeps time whatever else the machine does: the
        // feeder stands in for it, so it runs ahead of the busy work beside
        // it where the system allows (as root, as the tests run), rather
        // than hand the recorder sound that a starved test thread made late.
        const sched_param realtime { .sched_priority = 10 };
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
        std::mt19937 random(20240611);
        std::uniform_real_distribution<double> pieceLength(m_minPiece, m_maxPiece);
        const Clock::time_point start = Clock::now();
        double heard = 0; // seconds of the schedule passed
        int64_t counted = 0; // samples the source's clock has counted by then
        const auto samplesBy = [&](double seconds) {
            const double before = m_clockStepSeconds > 0 ? std::min(seconds, m_clockStepSeconds) : seconds;
            const double counted = before * m_clockRatio + (seconds - before) * m_clockRatioAfterStep;
            return int64_t(std::llround(counted * PipeSource::kRate));
        };
        int nextsSeen = 0;
        const auto at = [&](double seconds) {
            return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
        for (size_t i = 0; i < m_steps.size() && !m_stop; ++i) {
            const Step step = m_steps[i];
            {
                std::lock_guard lock(m_mutex);
                m_starts[i] = at(heard);
            }
            if (step.kind == Kind::Flood) {
                const int64_t samples = samplesBy(step.seconds.value_or(0));
                m_lost += samples - int64_t(m_source.writeSamples(samples, true, std::chrono::seconds(5)));
                continue;
            }
            const double end = step.seconds ? heard + *step.seconds : 1e9;
            while (heard < end - 1e-9 && !m_stop) {
                if (!step.seconds && m_nexts > nextsSeen) {
                    ++nextsSeen;
                    break;
                }
                const double piece = std::min(pieceLength(random), end - heard);
                std::this_thread::sleep_until(at(heard + piece));
                heard += piece;
                const int64_t samples = samplesBy(heard) - counted;
                counted += samples;
                if (step.kind == Kind::Stall || step.kind == Kind::Dropout)
                    continue;
                {
                    std::lock_guard lock(m_mutex);
                    m_latest = std::max(m_latest, std::chrono::duration<double>(Clock::now() - at(heard)).count());
                }
                m_lost += samples
                    - int64_t(m_source.writeSamples(samples, step.kind == Kind::Tone, std::chrono::milliseconds(0)));
            }
        }
        m_done = true;
    }

    PipeSource& m_source;
    const std::vector<Step> m_steps;
    mutable std::mutex m_mutex;
    std::vector<std::optional<Clock::time_point>> m_starts; // guarded by m_mutex
    double m_latest = 0; // guarded by m_mutex
    const double m_minPiece;
    const double m_maxPiece;
    const double m_clockRatio;
    const double m_clockStepSeconds;
    const double m_clockRatioAfterStep;
    std::atomic<int> m_nexts { 0 };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_done { false };
    std::atomic<int64_t> m_lost { 0 };
    std::thread m_thread;
};
