// Waiting in tests: on a condition with a deadline, never for a fixed time.
// processEventsUntil() (TestHome.h) is the form for conditions that the event
// loop makes true; these are for conditions made true by other threads or
// processes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The deadline for a wait on a process, a window or a server that only a
// hang reaches: a later launch or a window's first showing is a whole Qt
// start-up, which a machine running other builds and tests beside this one
// stretches to many seconds.
inline constexpr int kHangDeadlineMs = 60000;

// Polls `done` until it holds or `timeout` has passed; returns done(). The
// default deadline is only reached by a fault, so it is long enough for a
// machine busy with other work.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// For checking that something does not happen: true when `happened` stayed
// false for all of `window`. The window is how long the thing would take to
// show if it were going to, not a wait for anything.
inline bool staysFalse(const std::function<bool()>& happened, std::chrono::milliseconds window)
{
    return !waitUntil(happened, window);
}
