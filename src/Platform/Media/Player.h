// A player of one item at a time: play at a rate, pause, exact seeks with a
// completion, a periodic time observer, end-of-item observers, and the
// surfaces the picture is shown on.
//
// The real player (CompositionPlayer) composites frames on its own render
// thread and plays the mixed audio on the sound server; FakePlayer stands in
// for it in tests. Every call below is made on the main thread, and every
// callback runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PlayerItem.h"

class PlayerSurface;

class Player {
public:
    using ObserverToken = uint64_t;

    virtual ~Player() = default;

    // The item now playing, or null. Replacing it keeps the rate (a playing
    // player goes on playing the new item from its start), the surfaces and
    // the time observers; pending seeks complete unfinished, and end-of-item
    // observers of the old item simply stop hearing from it.
    virtual void replaceCurrentItem(std::shared_ptr<PlayerItem> item) = 0;
    virtual std::shared_ptr<PlayerItem> currentItem() const = 0;

    // 0 is paused; 1 is normal speed; 2 twice as fast (the item's time-pitch
    // choice says whether the pitch is kept). Negative rates are taken as 0.
    virtual void setRate(float rate) = 0;
    virtual float rate() const = 0;
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }

    // The item time now playing (the time of the frame on the surfaces when
    // paused).
    virtual MediaTime currentTime() const = 0;

    // Moves to exactly `time` (no tolerance either side; clamped to the
    // item). Returns at once; `completion` runs on the main thread with true
    // once the frame at that time is on the surfaces, or with false when a
    // later seek or a new item superseded this one. Works playing or paused.
    virtual void seek(const MediaTime& time, std::function<void(bool finished)> completion = {}) = 0;

    // Calls `observer` with the current time every `interval` of item time
    // while playing, and whenever the time jumps (a seek, play, pause, a new
    // item). Remove it before the objects it uses go away.
    virtual ObserverToken addPeriodicTimeObserver(
        const MediaTime& interval, std::function<void(const MediaTime&)> observer)
        = 0;
    virtual void removeTimeObserver(ObserverToken token) = 0;

    // Calls `observer` once each time `item` plays to its end; the player has
    // paused itself (rate 0) at the end by then.
    virtual ObserverToken addEndObserver(const std::shared_ptr<PlayerItem>& item, std::function<void()> observer) = 0;
    virtual void removeEndObserver(ObserverToken token) = 0;

    // Surfaces show every frame the player presents, whichever item it
    // plays. A surface detaches itself when destroyed.
    virtual void attachSurface(PlayerSurface* surface) = 0;
    virtual void detachSurface(PlayerSurface* surface) = 0;
};
