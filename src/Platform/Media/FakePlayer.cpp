/*
 * Simulates playback on the caller's thread: item time is a stored value that seeks and item
 * changes set at once and advance() moves forward. Each time observer carries the item time of its
 * next firing, which advance() consumes in order and which seeks and rate changes restart from the
 * current time. Callbacks run synchronously and may call back into the player, so the loops that
 * call them walk copies or look tokens up again.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QThread>

#include "Platform/Media/FakePlayer.h"
#include "Platform/Media/PlayerSurface.h"

namespace {
void assertMainThread()
{
    // Passes when there is no application object, so a test without one can still use the player.
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
        "FakePlayer", "used off the main thread");
}
} // namespace

FakePlayer::FakePlayer() = default;

FakePlayer::~FakePlayer()
{
    // Walks a copy, so m_surfaces may change while a surface detaches.
    for (PlayerSurface* surface : std::vector<PlayerSurface*>(m_surfaces))
        surface->detach();
}

MediaTime FakePlayer::clamped(const MediaTime& time) const
{
    // Without an item there is no upper bound, only the floor at zero.
    MediaTime t = MediaTime::max(time, MediaTime::zero());
    if (m_item)
        t = MediaTime::min(t, m_item->duration());
    return t;
}

void FakePlayer::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    assertMainThread();
    // Runs before the item changes, so the completions of held seeks still see the old item as
    // current.
    failPendingSeeks();
    m_item = std::move(item);
    ++m_replacements;
    m_time = MediaTime::zero();
    fireTimeObservers();
}

void FakePlayer::setRate(float rate)
{
    assertMainThread();
    rate = std::max(rate, 0.0f);
    // Recorded after clamping and even when unchanged, so the history has one entry per call.
    m_rates.push_back(rate);
    // True only when crossing zero: 0 to 1 fires the observers, 1 to 2 merely reschedules them.
    const bool jump = (rate == 0) != (m_rate == 0);
    m_rate = rate;
    for (auto& [token, observer] : m_timeObservers)
        observer.nextFireSeconds = m_time.seconds() + observer.interval.seconds();
    if (jump)
        fireTimeObservers();
}

void FakePlayer::seek(const MediaTime& time, std::function<void(bool)> completion)
{
    assertMainThread();
    failPendingSeeks();
    // The record keeps the time as requested; only m_time is clamped to the item.
    m_seeks.push_back(SeekRequest { time, false, false });
    m_time = clamped(time);
    for (auto& [token, observer] : m_timeObservers)
        observer.nextFireSeconds = m_time.seconds() + observer.interval.seconds();
    fireTimeObservers();
    if (m_holdSeeks) {
        // Refers to the request by index, because m_seeks may reallocate as later seeks are added.
        m_pending.push_back(PendingSeek { m_seeks.size() - 1, std::move(completion) });
        return;
    }
    m_seeks.back().completed = true;
    m_seeks.back().finished = true;
    if (completion)
        completion(true);
}

void FakePlayer::completeHeldSeeks()
{
    std::vector<PendingSeek> pending;
    // Swapped out before any completion runs, so a seek made inside one lands in the emptied
    // m_pending and stays held until the next call.
    pending.swap(m_pending);
    for (PendingSeek& seek : pending) {
        m_seeks[seek.index].completed = true;
        m_seeks[seek.index].finished = true;
        if (seek.completion)
            seek.completion(true);
    }
}

void FakePlayer::failPendingSeeks()
{
    std::vector<PendingSeek> pending;
    pending.swap(m_pending);
    for (PendingSeek& seek : pending) {
        // `finished` stays false, matching what the completion is told.
        m_seeks[seek.index].completed = true;
        if (seek.completion)
            seek.completion(false);
    }
}

Player::ObserverToken FakePlayer::addPeriodicTimeObserver(
    const MediaTime& interval, std::function<void(const MediaTime&)> observer)
{
    assertMainThread();
    const ObserverToken token = m_nextToken++;
    // The first firing is one interval from now; adding an observer does not call it. At 1.2 s
    // with an interval of 0.5 s it is due at 1.7 s.
    m_timeObservers[token] = TimeObserver { interval, std::move(observer), m_time.seconds() + interval.seconds() };
    return token;
}

void FakePlayer::removeTimeObserver(ObserverToken token)
{
    m_timeObservers.erase(token);
}

Player::ObserverToken FakePlayer::addEndObserver(
    const std::shared_ptr<PlayerItem>& item, std::function<void()> observer)
{
    const ObserverToken token = m_nextToken++;
    // The item is held weakly, so observing its end does not keep it alive.
    m_endObservers[token] = EndObserver { item, std::move(observer) };
    return token;
}

void FakePlayer::removeEndObserver(ObserverToken token)
{
    m_endObservers.erase(token);
}

void FakePlayer::attachSurface(PlayerSurface* surface)
{
    if (std::find(m_surfaces.begin(), m_surfaces.end(), surface) == m_surfaces.end())
        m_surfaces.push_back(surface);
}

void FakePlayer::detachSurface(PlayerSurface* surface)
{
    std::erase(m_surfaces, surface);
}

void FakePlayer::presentFrame(const PixelBuffer& frame)
{
    for (PlayerSurface* surface : std::vector<PlayerSurface*>(m_surfaces))
        surface->present(frame, m_time);
}

void FakePlayer::fireTimeObservers()
{
    // Observers may remove themselves (or others) while being called.
    std::vector<ObserverToken> tokens;
    for (const auto& [token, observer] : m_timeObservers)
        tokens.push_back(token);
    for (ObserverToken token : tokens) {
        auto it = m_timeObservers.find(token);
        if (it != m_timeObservers.end()) {
            // Copied, because an observer that removes itself destroys the stored function while
            // it is running.
            auto callback = it->second.callback;
            callback(m_time);
        }
    }
}

void FakePlayer::advance(double seconds)
{
    assertMainThread();
    if (m_rate <= 0 || !m_item || seconds <= 0)
        return;
    const double end = m_item->duration().seconds();
    double now = m_time.seconds();
    // At time 1.0 and rate 2, advance(0.5) gives a target of 2.0. An observer with interval 0.4
    // due at 1.4 fires at 1.4 and 1.8; its next time, 2.2, lies past the target and ends the loop.
    const double target = std::min(now + seconds * m_rate, end);
    // Each tick fires the observers due at that item time, in time order.
    while (true) {
        double due = std::numeric_limits<double>::infinity();
        for (const auto& [token, observer] : m_timeObservers)
            due = std::min(due, observer.nextFireSeconds);
        // The tolerance absorbs rounding from repeatedly adding the interval. Without observers
        // `due` is infinite and the loop ends at once.
        if (due > target + 1e-9)
            break;
        now = std::max(now, due);
        m_time = MediaTime::fromSeconds(now, 1'000'000'000);
        std::vector<ObserverToken> fire;
        for (auto& [token, observer] : m_timeObservers)
            if (observer.nextFireSeconds <= now + 1e-9) {
                // Rescheduled before the callbacks run. The minimum step keeps a zero interval
                // from holding the loop at one time forever.
                observer.nextFireSeconds += std::max(observer.interval.seconds(), 1e-6);
                fire.push_back(token);
            }
        for (ObserverToken token : fire)
            if (auto it = m_timeObservers.find(token); it != m_timeObservers.end()) {
                auto callback = it->second.callback;
                callback(m_time);
            }
        // An observer paused the player: time stays at this tick instead of moving on to the
        // target.
        if (m_rate <= 0)
            return;
    }
    m_time = MediaTime::fromSeconds(target, 1'000'000'000);
    if (target >= end) {
        m_rate = 0;
        m_rates.push_back(0);
        // Takes the item's exact duration in place of the value converted through double.
        m_time = m_item->duration();
        fireTimeObservers();
        const std::shared_ptr<PlayerItem> item = m_item;
        // Gathered before the first call, so callbacks may add or remove end observers; one
        // removed by an earlier callback still runs this time.
        std::vector<std::function<void()>> callbacks;
        for (auto& [token, observer] : m_endObservers)
            if (observer.item.lock() == item)
                callbacks.push_back(observer.callback);
        for (auto& callback : callbacks)
            callback();
    }
}
