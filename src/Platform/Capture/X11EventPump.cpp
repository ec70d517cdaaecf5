#include <cstdlib>

#include "Platform/Capture/X11EventPump.h"

X11EventPump::X11EventPump(xcb_connection_t* connection, std::function<void(xcb_generic_event_t*)> handler)
    : m_connection(connection)
    , m_handler(std::move(handler))
    , m_notifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

void X11EventPump::drain()
{
    if (m_draining)
        return; // a handler that made a request: the outer loop picks the rest up
    m_draining = true;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        m_handler(event);
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection))
        m_notifier.setEnabled(false);
    m_draining = false;
}
