#include <cstdlib>

#include <xcb/xcb.h>

#include "Platform/Capture/DisplayServer.h"

namespace DisplayServer {

std::expected<void, CaptureError> reach()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::unexpected(CaptureError { CaptureError::Kind::NoDisplayServer, "DISPLAY is not set" });
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool connected = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    if (!connected)
        return std::unexpected(
            CaptureError { CaptureError::Kind::NoDisplayServer, std::string("\"") + name + "\" does not answer" });
    return {};
}

} // namespace DisplayServer
