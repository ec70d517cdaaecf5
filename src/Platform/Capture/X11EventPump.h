// Delivers the events of one XCB connection on the thread that made the pump
// (its Qt event loop). Private to Platform/Capture.
#pragma once

#include <functional>

#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

class X11EventPump final : public QObject {
public:
    X11EventPump(xcb_connection_t* connection, std::function<void(xcb_generic_event_t*)> handler);

    // Handles every event already read or waiting on the socket. Call after a
    // request that waited for a reply: xcb may have queued events meanwhile,
    // which the socket notifier will not announce again.
    void drain();

private:
    xcb_connection_t* m_connection;
    std::function<void(xcb_generic_event_t*)> m_handler;
    QSocketNotifier m_notifier;
    bool m_draining = false;
};
