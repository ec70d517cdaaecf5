// Stands, in every test program, where the network beyond loopback would be.
// The process's Qt network proxy points at it for every host but loopback
// (Qt never proxies loopback), so a request or connection that the code under
// test opens to the outside arrives here instead of leaving the machine; and
// an application a test launches gets it as the service's API and web origins
// (launchEnvironment, pointAppAtLoopbackGuard in TestHome.h), so whatever the
// application would ask of the real service arrives here too. Every arrival is
// a fault: the test running when it came fails, naming the request, and one
// that comes between tests fails the program. A test that talks to a service
// starts its own FakeHttpService and points the code at that.
//
// The test main makes one after the Qt application object; main thread.
#pragma once

#include <cstddef>
#include <memory>

#include <QString>

#include "Support/FakeHttpService.h"

class LoopbackGuard {
public:
    LoopbackGuard();
    ~LoopbackGuard();
    LoopbackGuard(const LoopbackGuard&) = delete;
    LoopbackGuard& operator=(const LoopbackGuard&) = delete;

    // "http://127.0.0.1:<port>" of the guard this program runs. A program
    // without one (not started by the test main) stops here.
    static QString origin();

    // The arrivals not yet blamed on a test, each said on stderr; true when
    // there were none. The test main asks once all tests have run.
    bool noneUnreported();

private:
    class Listener;
    // What arrived from the `from`th arrival on, as lines for a failure message.
    std::string describeFrom(std::size_t from) const;

    FakeHttpService m_service;
    Listener* m_listener = nullptr; // owned by GoogleTest's listener list while installed
    std::size_t m_reported = 0; // arrivals already blamed on a test
};
