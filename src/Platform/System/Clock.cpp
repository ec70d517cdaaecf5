/*
 * Supplies real time from the steady and system clocks, real timers from QTimer, and a hand-driven
 * clock that fires its own timers. In the hand-driven one, the timer list and each handle share a
 * timer record: dropping the handle only marks the record dead, and the next advance sweeps it
 * out.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include <QTimer>

#include "Platform/System/Clock.h"

namespace {
class SystemClock final : public Clock {
public:
    double monotonicSeconds() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(double intervalSeconds, bool repeats, std::function<void()> fire)
    {
        m_timer.setSingleShot(!repeats);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        // Rounds to whole milliseconds, so 0.0004 s becomes 0 and fires on the next pass of the
        // event loop; a negative interval is raised to 0.
        m_timer.start(std::max(0, static_cast<int>(std::lround(intervalSeconds * 1000.0))));
    }

private:
    QTimer m_timer;
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> fire) override
    {
        return std::make_unique<QtTimerHandle>(intervalSeconds, repeats, std::move(fire));
    }
};
} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

TimerSource& TimerSource::system()
{
    static QtTimerSource source;
    return source;
}

struct ManualClock::Timer {
    double interval;
    bool repeats;
    double due;
    std::function<void()> fire;
    bool alive = true;
};

class ManualClock::Handle final : public TimerHandle {
public:
    explicit Handle(std::shared_ptr<Timer> timer)
        : m_timer(std::move(timer))
    {
    }
    ~Handle() override { m_timer->alive = false; }

private:
    std::shared_ptr<Timer> m_timer;
};

ManualClock::ManualClock(QDateTime start)
    : m_start(std::move(start))
{
}
ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const
{
    return m_start.addMSecs(static_cast<qint64>(std::llround(m_seconds * 1000.0)));
}

std::unique_ptr<TimerHandle> ManualClock::start(double intervalSeconds, bool repeats, std::function<void()> fire)
{
    auto timer
        = std::make_shared<Timer>(Timer { intervalSeconds, repeats, m_seconds + intervalSeconds, std::move(fire) });
    m_timers.push_back(timer);
    return std::make_unique<Handle>(timer);
}

void ManualClock::advance(double seconds)
{
    const double target = m_seconds + seconds;
    for (;;) {
        std::erase_if(m_timers, [](const auto& t) { return !t->alive; });
        auto next = std::min_element(
            m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        // The tolerance absorbs rounding: a 0.1 s repeating timer reaches 0.30000000000000004 on
        // its third turn and must still fire in advance(0.3).
        if (next == m_timers.end() || (*next)->due > target + 1e-9)
            break;
        // Own a reference while firing: the callback may start timers, which can reallocate the
        // list, or destroy its own handle.
        std::shared_ptr<Timer> timer = *next;
        m_seconds = std::max(m_seconds, timer->due);
        // Reschedule or retire before the callback runs, so that it sees the timer's new state.
        // The minimum step keeps a zero interval from looping here forever.
        if (timer->repeats)
            timer->due += std::max(timer->interval, 1e-6);
        else
            timer->alive = false;
        timer->fire();
    }
    m_seconds = target;
}

std::size_t ManualClock::activeTimerCount() const
{
    return std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t->alive; });
}
