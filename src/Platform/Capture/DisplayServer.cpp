/*
 * Opens the X connection named by DISPLAY and wraps it in a move-only style owner that disconnects
 * it exactly once.
 */
#include <cstdlib>
#include <utility>

#include <xcb/xcb.h>

#include "Platform/Capture/DisplayServer.h"

namespace DisplayServer {

Connection& Connection::operator=(Connection&& other) noexcept
{
    // Without this check, self-assignment would disconnect the very connection being kept.
    if (this != &other) {
        if (m_connection)
            xcb_disconnect(m_connection);
        // Nulling the source keeps its destructor from disconnecting the handle a second time.
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

Connection::~Connection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::expected<Connection, CaptureError> reach()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::unexpected(CaptureError { CaptureError::Kind::NoDisplayServer, "DISPLAY is not set" });
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    if (connection && !xcb_connection_has_error(connection))
        return Connection(connection);
    // xcb reports failure through an error state on the returned object, which still has to be
    // released with xcb_disconnect.
    if (connection)
        xcb_disconnect(connection);
    return std::unexpected(
        CaptureError { CaptureError::Kind::NoDisplayServer, std::string("\"") + name + "\" does not answer" });
}

} // namespace DisplayServer
