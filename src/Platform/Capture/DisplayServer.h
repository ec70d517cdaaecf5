// Whether the X display that DISPLAY names can be reached, asked before
// anything is made that cannot run without one: Qt's X11 platform ends the
// process with a signal when it finds no display, so a program asks here
// first and says so in its own words.
#pragma once

#include <expected>
#include <utility>

#include "Platform/Capture/CaptureTypes.h"

struct xcb_connection_t;

namespace DisplayServer {

// The connection reach() made, held until it is dropped. A server resets
// when its last client leaves (Xvfb, the display of an xinit session) and
// refuses a connection made during the reset: a program that probes first
// holds the probe until its X11 platform has connected, so that the probe
// leaving is never the last client leaving.
class Connection {
public:
    explicit Connection(xcb_connection_t* connection)
        : m_connection(connection)
    {
    }
    Connection(Connection&& other) noexcept
        : m_connection(std::exchange(other.m_connection, nullptr))
    {
    }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

private:
    xcb_connection_t* m_connection = nullptr;
};

// Connects to the display. The error is CaptureError::Kind::NoDisplayServer,
// its detail naming the display (or saying that none is set). Blocks for one
// connection attempt; any thread.
std::expected<Connection, CaptureError> reach();

} // namespace DisplayServer
