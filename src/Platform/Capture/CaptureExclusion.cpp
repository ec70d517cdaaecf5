/*
 * Tags a native X11 window with a 32-bit property of value 1, whose name comes from a constant in
 * X11WindowSystem.
 */
#include <string_view>

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "Platform/Capture/CaptureExclusion.h"
#include "Platform/Capture/X11WindowSystem.h"

namespace CaptureExclusion {

void excludeFromCapture(QWindow* window)
{
    // The interface is null when Qt runs on another platform, so both lookups fall through to the
    // guard below.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!window || !c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::string_view name = X11WindowSystem::kExcludedFromCaptureProperty;
    // Passing 0 for only_if_exists makes the server create the atom if nobody has interned it yet;
    // waiting for the reply costs a round trip.
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    if (!atom)
        return;
    const uint32_t excluded = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &excluded);
    // Sent before Qt's map request, which goes out on this connection later.
    xcb_flush(c);
}

} // namespace CaptureExclusion
