// A deterministic Player for tests: no threads, no decoding, time moves only
// when the test says so.
//
// - seek() moves the time at once, records the request and, unless seeks are
//   held (holdSeeks(true)), completes it at once; held seeks complete with
//   completeHeldSeeks() (a later seek or a new item completes them unfinished,
//   as the real player does).
// - advance(seconds) plays: while the rate is above 0, item time moves by
//   seconds × rate, time observers fire every interval of item time, and at
//   the item's end the player pauses and tells the item's end observers.
// - Time observers also fire on every jump (seek, rate change to or from 0,
//   new item), synchronously, like the real player's posted calls.
// - A test can present a frame to the surfaces with presentFrame().
// Main thread only; breaking that is a test bug and asserts.
#pragma once

#include <map>
#include <vector>

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/Player.h"

class FakePlayer final : public Player {
public:
    struct SeekRequest {
        MediaTime time;
        bool finished = false; // what its completion was told (when it ran)
        bool completed = false;
    };

    FakePlayer();
    ~FakePlayer() override;

    void replaceCurrentItem(std::shared_ptr<PlayerItem> item) override;
    std::shared_ptr<PlayerItem> currentItem() const override { return m_item; }
    void setRate(float rate) override;
    float rate() const override { return m_rate; }
    MediaTime currentTime() const override { return m_time; }
    void seek(const MediaTime& time, std::function<void(bool)> completion = {}) override;
    ObserverToken addPeriodicTimeObserver(
        const MediaTime& interval, std::function<void(const MediaTime&)> observer) override;
    void removeTimeObserver(ObserverToken token) override;
    ObserverToken addEndObserver(const std::shared_ptr<PlayerItem>& item, std::function<void()> observer) override;
    void removeEndObserver(ObserverToken token) override;
    void attachSurface(PlayerSurface* surface) override;
    void detachSurface(PlayerSurface* surface) override;

    // --- Test controls ---------------------------------------------------
    void holdSeeks(bool hold) { m_holdSeeks = hold; }
    void completeHeldSeeks();
    void advance(double seconds);

    const std::vector<SeekRequest>& seeks() const { return m_seeks; }
    void clearSeeks() { m_seeks.clear(); }
    std::vector<float> rateHistory() const { return m_rates; }
    int itemReplacements() const { return m_replacements; }
    void presentFrame(const PixelBuffer& frame);

private:
    struct TimeObserver {
        MediaTime interval;
        std::function<void(const MediaTime&)> callback;
        double nextFireSeconds = 0;
    };
    struct EndObserver {
        std::weak_ptr<PlayerItem> item;
        std::function<void()> callback;
    };
    struct PendingSeek {
        std::size_t index;
        std::function<void(bool)> completion;
    };

    void fireTimeObservers();
    void failPendingSeeks();
    MediaTime clamped(const MediaTime& time) const;

    std::shared_ptr<PlayerItem> m_item;
    float m_rate = 0;
    MediaTime m_time = MediaTime::zero();
    bool m_holdSeeks = false;
    std::vector<SeekRequest> m_seeks;
    std::vector<PendingSeek> m_pending;
    std::vector<float> m_rates;
    int m_replacements = 0;
    ObserverToken m_nextToken = 1;
    std::map<ObserverToken, TimeObserver> m_timeObservers;
    std::map<ObserverToken, EndObserver> m_endObservers;
    std::vector<PlayerSurface*> m_surfaces;
};
