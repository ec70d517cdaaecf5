/*
 * Converts between Qt's coordinates, whose y grows downwards, and a space whose y grows upwards
 * from the bottom of the first screen, and works out where to centre a window. The rest uses Qt's
 * own xcb connection to put a window on all desktops, read that state back and look for a
 * compositing manager. Without an X11 connection these calls do nothing or answer false.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "Platform/Ui/WindowPlacement.h"

namespace {

// xcb allocates its replies with malloc(), so they must go back through free() rather than delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Null without an application or on a platform such as Wayland, which lacks this interface. The
// connection belongs to Qt and must not be closed here.
xcb_connection_t* x11Connection()
{
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The 0 asks the server to create a missing atom, so NONE means the request failed, not that the
// name is unknown. Each call waits for the server's reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_screen_t* defaultScreen(xcb_connection_t* c, int* number = nullptr)
{
    // Qt opens the display named by DISPLAY; its screen number is the default one.
    int screenNumber = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        // ":0.1" gives screen 1 and ":0" gives 0. In "host.lan:0" the dot comes before the colon
        // and belongs to the host name, so it is ignored.
        const char* dot = std::strrchr(display, '.');
        const char* colon = std::strrchr(display, ':');
        if (dot && colon && dot > colon)
            screenNumber = std::atoi(dot + 1);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber) {
            if (number)
                *number = i;
            return it.data;
        }
    }
    // A number beyond the server's screens falls back to the first one, and the reported number
    // follows.
    if (number)
        *number = 0;
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

} // namespace

namespace WindowPlacement {

double firstScreenHeight()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? 0 : screens.first()->geometry().height();
}

// The result's y is the rectangle's lower edge. With a height of 1080, y 100 and height 200 give
// 780, and flipping again gives 1080 - 780 - 200 = 100, which is why both directions share this
// function.
QRectF flipped(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF flipped(const QPointF& point, double height)
{
    return QPointF(point.x(), height - point.y());
}

QRectF toScreenSpace(const QRectF& qtRect)
{
    return flipped(qtRect, firstScreenHeight());
}
QRectF toQtSpace(const QRectF& screenRect)
{
    return flipped(screenRect, firstScreenHeight());
}
QPointF toScreenSpace(const QPointF& qtPoint)
{
    return flipped(qtPoint, firstScreenHeight());
}

// The first screen's height is the reference for every screen: below a first screen of 1080, one
// at Qt y 1080 and equally high gets y -1080.
QRectF screenFrame(const QScreen* screen)
{
    return screen ? toScreenSpace(QRectF(screen->geometry())) : QRectF();
}

QList<QRectF> screenFrames()
{
    QList<QRectF> frames;
    for (const QScreen* screen : QGuiApplication::screens())
        frames.append(screenFrame(screen));
    return frames;
}

QScreen* screenWithPointer()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

// In an area of 1920 by 1040, a window of 800 by 600 is offset by 560 and 220.
QPoint centredOnPointerScreen(const QSize& size)
{
    const QScreen* screen = screenWithPointer();
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    // A window larger than the area keeps its top-left corner (and title) on it.
    return area.topLeft()
        + QPoint(std::max(0, (area.width() - size.width()) / 2), std::max(0, (area.height() - size.height()) / 2));
}

void setOnAllDesktops(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    if (!window || !c)
        return;
    // winId() creates the native window if there is none yet, so the properties can be set before
    // the first show.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    if (!desktop || !state || !sticky)
        return;

    // The properties are what a window manager reads when it maps the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    // Qt writes its own states (above, modal...) into _NET_WM_STATE and keeps
    // the ones it finds there, so sticky is appended, not replaced.
    Reply<xcb_get_property_reply_t> current(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    bool hasSticky = false;
    if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        // The length is in bytes and each atom takes 4, so 8 bytes are two atoms.
        const int count = xcb_get_property_value_length(current.get()) / 4;
        for (int i = 0; i < count; ++i)
            hasSticky = hasSticky || atoms[i] == sticky;
    }
    if (!hasSticky)
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);

    // A mapped window belongs to the window manager: ask it (EWMH client messages).
    if (window->isVisible()) {
        xcb_screen_t* screen = defaultScreen(c);
        auto send = [&](xcb_atom_t type, std::array<uint32_t, 5> data) {
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = type;
            for (size_t i = 0; i < data.size(); ++i)
                event.data.data32[i] = data[i];
            // EWMH requests go to the root window with these masks, where the window manager
            // listens for them.
            xcb_send_event(c, 0, screen->root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&event));
        };
        // The 1 after the desktop, like the one in the fourth place below, names a normal
        // application as the source.
        send(desktop, { kAllDesktops, 1, 0, 0, 0 });
        send(state, { 1 /* add */, sticky, 0, 1, 0 });
    }
    // xcb only queues requests; without a flush they could stay in the buffer.
    xcb_flush(c);
}

bool isOnAllDesktops(QWindow* window)
{
    xcb_connection_t* c = x11Connection();
    // Testing handle() first keeps a mere question from creating the native window through
    // winId().
    if (!window || !c || !window->handle())
        return false;
    const auto id = xcb_window_t(window->winId());
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // An unset property comes back with format 0 and no data, so this must precede the read of the
    // value.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == kAllDesktops;
}

bool hasCompositingManager()
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return false;
    int number = 0;
    defaultScreen(c, &number);
    // The selection is named per screen, "_NET_WM_CM_S0" for screen 0, and a running compositing
    // manager owns it.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
    const xcb_atom_t selection = atom(c, name.constData());
    if (!selection)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace WindowPlacement
