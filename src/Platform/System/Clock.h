// Time and timers behind interfaces, so controllers with timers (recording
// clock, debounces, observers) can be driven deterministically in tests.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic clock; only differences mean anything. Any thread.
    virtual double monotonicSeconds() const = 0;
    // Wall-clock time, for names and stamps shown to the user. Any thread.
    virtual QDateTime now() const = 0;

    // The real clock (steady_clock and the system time).
    static Clock& system();
};

// A started timer; destroying it stops it.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Calls `fire` on the calling thread's event loop after `intervalSeconds`,
    // and again every interval when `repeats`. Call from a thread with an event
    // loop (normally the main thread). The timer lives as long as the handle.
    virtual std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> fire) = 0;

    // Timers on QTimer.
    static TimerSource& system();
};

// A clock and timer source that move only when told to. Single-threaded.
class ManualClock : public Clock, public TimerSource {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualClock() override;

    double monotonicSeconds() const override { return m_seconds; }
    QDateTime now() const override;
    std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> fire) override;

    // Moves time forward, firing every timer that falls due, in time order.
    void advance(double seconds);
    std::size_t activeTimerCount() const;

private:
    struct Timer;
    class Handle;
    QDateTime m_start;
    double m_seconds = 0;
    std::vector<std::shared_ptr<Timer>> m_timers;
};
