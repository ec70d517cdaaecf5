/*
 * Drives an X display for tests over an XCB connection of its own, separate from the one Qt holds.
 * The constructor connects and probes the extensions, and ok() has to be true before the rest is
 * used. Methods that change something send their requests and then call sync(), so when they
 * return the server has acted and other connections can see the result. Queries ask the server
 * afresh each time and free the replies they get. settleQt() goes further and runs Qt's event loop
 * until a marker message shows that Qt has caught up as well.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include "Platform/Capture/X11WindowSystem.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

struct X11TestDriver::Impl {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    bool xtest = false;
    // Windows the destructor still has to destroy; destroyWindow() takes its window out.
    std::vector<uint32_t> windows;
    // Qt's window that settleQt() sends its marker to; made on first use.
    std::unique_ptr<QWindow> marker;
    // Raised by each settleQt() call, so a marker that arrives after its call timed out cannot
    // satisfy a later one.
    uint32_t markerSerial = 0;

    // Creates the atom if the server does not know it yet (only_if_exists is 0). Each call waits
    // for a reply; 0 means that none came.
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }

    // Looks only at the first keysym of each keycode, the one typed without modifiers: a keysym
    // that needs Shift is found only if some key also has it in first place. Returns 0 for none,
    // which no real key uses, since X keycodes start at 8.
    uint8_t keycodeFor(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        // Both ends count: keycodes 8 to 255 make 248, which still fits in the byte the request
        // takes.
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* mapping
            = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        if (!mapping)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int per = mapping->keysyms_per_keycode;
        uint8_t found = 0;
        for (int i = 0; i < count && !found; ++i) {
            // The table holds `per` keysyms for each keycode in turn: with 7 per keycode, the
            // third keycode starts at index 14.
            if (syms[i * per] == keysym)
                found = static_cast<uint8_t>(setup->min_keycode + i);
        }
        std::free(mapping);
        return found;
    }
};

X11TestDriver::X11TestDriver()
    : d(std::make_unique<Impl>())
{
    int screenNumber = 0;
    // The server now and then hangs up a connection made right after another
    // one closed; try again after a pause.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // xcb_connect() never returns null: a failed attempt gives an object in an error state,
        // which still has to be released with xcb_disconnect(). The null set below is what tells
        // the code after the loop that every attempt failed.
        d->c = xcb_connect(nullptr, &screenNumber);
        if (!xcb_connection_has_error(d->c))
            break;
        xcb_disconnect(d->c);
        d->c = nullptr;
        usleep(2000);
    }
    if (!d->c)
        return;
    // screenNumber comes from the display name; the iterator has to be stepped that many times to
    // reach its screen.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    d->screen = it.data;
    // Only whether a reply comes matters: without XTest there is none, and ok() stays false.
    xcb_test_get_version_reply_t* version = xcb_test_get_version_reply(d->c, xcb_test_get_version(d->c, 2, 1), nullptr);
    d->xtest = version != nullptr;
    std::free(version);
    // XFixes wants a client to announce its version before other requests, so setNamedCursor()
    // depends on this exchange although the answer is dropped.
    xcb_xfixes_query_version_reply_t* xfixes
        = xcb_xfixes_query_version_reply(d->c, xcb_xfixes_query_version(d->c, 5, 0), nullptr);
    std::free(xfixes);
}

X11TestDriver::~X11TestDriver()
{
    if (d->c) {
        for (uint32_t window : d->windows)
            xcb_destroy_window(d->c, window);
        // xcb_disconnect() does not send what is still buffered, so the destroy requests are
        // flushed first.
        xcb_flush(d->c);
        xcb_disconnect(d->c);
    }
}

// Also turns false when the connection breaks later on. The other methods use the connection and
// screen without checking them.
bool X11TestDriver::ok() const
{
    return d->c && !xcb_connection_has_error(d->c) && d->screen && d->xtest;
}

QSize X11TestDriver::screenSize() const
{
    return QSize(d->screen->width_in_pixels, d->screen->height_in_pixels);
}

namespace {
// Packs the colour as 0xRRGGBB and drops alpha: (40, 160, 220) becomes 0x28A0DC. This fits a root
// visual with 8 bits per channel in that order.
uint32_t pixelOf(const QColor& color)
{
    return (static_cast<uint32_t>(color.red()) << 16) | (static_cast<uint32_t>(color.green()) << 8)
        | static_cast<uint32_t>(color.blue());
}
} // namespace

uint32_t X11TestDriver::createWindow(const QRect& rect, const QColor& color, Owner owner, const QString& title,
    const QString& applicationClass, Capture capture)
{
    const uint32_t window = xcb_generate_id(d->c);
    const uint32_t pixel = pixelOf(color);
    // Attribute values must follow the order of their mask bits, lowest first: background pixel,
    // then event mask.
    const uint32_t values[] = { pixel, XCB_EVENT_MASK_EXPOSURE };
    xcb_create_window(d->c, XCB_COPY_FROM_PARENT, window, d->screen->root, static_cast<int16_t>(rect.x()),
        static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, d->screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // This connection creates both kinds of window; the pid property alone makes one look like
    // another process's, here pid 1.
    const uint32_t pid = owner == Owner::ThisProcess ? static_cast<uint32_t>(::getpid()) : 1u;
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, d->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (!title.isEmpty()) {
        const QByteArray utf8 = title.toUtf8();
        xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, d->atom("_NET_WM_NAME"), d->atom("UTF8_STRING"), 8,
            static_cast<uint32_t>(utf8.size()), utf8.constData());
    }
    if (!applicationClass.isEmpty()) {
        // WM_CLASS is two strings, instance then class, each ended by a zero byte: "Editor" gives
        // "editor", 0, "Editor", 0, 14 bytes in all.
        QByteArray wmClass = applicationClass.toLower().toUtf8();
        wmClass.append('\0');
        wmClass.append(applicationClass.toUtf8());
        wmClass.append('\0');
        xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<uint32_t>(wmClass.size()), wmClass.constData());
    }
    if (capture == Capture::LeftOut) {
        // The copy gives atom() a terminated string, which its strlen() needs.
        const std::string name(X11WindowSystem::kExcludedFromCaptureProperty);
        const uint32_t excluded = 1;
        xcb_change_property(
            d->c, XCB_PROP_MODE_REPLACE, window, d->atom(name.c_str()), XCB_ATOM_CARDINAL, 32, 1, &excluded);
    }
    // Mapped last: the server takes one connection's requests in order, so whoever sees the window
    // appear finds its properties in place.
    xcb_map_window(d->c, window);
    d->windows.push_back(window);
    sync();
    return window;
}

std::optional<std::chrono::steady_clock::time_point> X11TestDriver::fillWindow(uint32_t window, const QColor& color)
{
    // The fill goes to the server in one write with a property change
    // behind it, which the server handles straight after: the time its
    // event carries is when the window was filled, however late this
    // process reads it. (A fill rather than a map: mapping a window makes
    // the server allocate and composite it, which on a busy machine keeps
    // it at work for a tenth of a second or more, so that the moment the
    // picture changed is no longer one.)
    const uint32_t attributes[] = { pixelOf(color), XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_PROPERTY_CHANGE };
    // The new mask replaces the one from createWindow(), so Expose is named again. PropertyChange
    // must be selected before the property is written, or no event comes back.
    xcb_change_window_attributes(d->c, window, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, attributes);
    // A new background pixel does not repaint by itself; the clear does. Width and height 0 reach
    // to the window's far edges.
    xcb_clear_area(d->c, 0, window, 0, 0, 0, 0);
    const xcb_atom_t marker = d->atom("_NORVELLA_TEST_FILLED");
    const uint8_t byte = 1;
    // The server reports a property write even when the value is unchanged, so filling the same
    // window again works too.
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, marker, XCB_ATOM_CARDINAL, 8, 1, &byte);
    // Events sent before the reply are read along with it, so the notification is already queued
    // and the loop below need not wait.
    sync();
    std::optional<uint32_t> serverMs;
    // Empties the whole queue, dropping Expose and other events, and keeps the time of the last
    // matching one.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(d->c)) {
        // The top bit only marks events made by SendEvent, so it is masked off before comparing
        // types.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (property->window == window && property->atom == marker)
                serverMs = property->time;
        }
        std::free(event);
    }
    if (!serverMs)
        return std::nullopt;
    // The server's clock wraps at 2^32 ms: the difference is what counts.
    const auto now = std::chrono::steady_clock::now();
    const auto nowMs
        = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    // Unsigned subtraction carries over the wrap: now at 5 and the server at 4294967290 gives 11
    // ms. The signed cast lets a server slightly ahead come out as a small negative number.
    const auto agoMs = static_cast<int32_t>(nowMs - *serverMs);
    // Filled before it was read back, and not long before (the server's
    // coarse clock may lag by a few milliseconds): else another clock.
    if (agoMs < -10 || agoMs > 60'000)
        return std::nullopt;
    // Applying the age to the full steady_clock value brings back the high bits that the 32-bit
    // time lacks.
    return now - std::chrono::milliseconds(agoMs);
}

void X11TestDriver::moveWindow(uint32_t window, const QPoint& topLeft)
{
    // Negative positions survive the cast: the server reads the low 16 bits as signed, so -5
    // arrives as 0xFFFB and is -5 again.
    const uint32_t values[] = { static_cast<uint32_t>(topLeft.x()), static_cast<uint32_t>(topLeft.y()) };
    xcb_configure_window(d->c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void X11TestDriver::resizeWindow(uint32_t window, const QSize& size)
{
    const uint32_t values[] = { static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()) };
    xcb_configure_window(d->c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

std::vector<uint32_t> X11TestDriver::stackingOrder()
{
    std::vector<uint32_t> front;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(d->c, xcb_query_tree(d->c, d->screen->root), nullptr);
    if (!tree)
        return front;
    // The server lists the root's children bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Walks backwards to get front to back: children A, B, C come out as C, B, A. A window
    // destroyed since the tree was read gives no attributes and is left out.
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) {
        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(d->c, xcb_get_window_attributes(d->c, children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            front.push_back(children[i]);
        std::free(attributes);
    }
    std::free(tree);
    return front;
}

QRect X11TestDriver::geometryOf(uint32_t window)
{
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, window), nullptr);
    // GetGeometry gives a position relative to the parent, which may be a window manager's frame,
    // so the window's own origin is translated to the root instead.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        d->c, xcb_translate_coordinates(d->c, window, d->screen->root, 0, 0), nullptr);
    QRect rect;
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return rect;
}

void X11TestDriver::destroyWindow(uint32_t window)
{
    xcb_destroy_window(d->c, window);
    // Forgotten here so that the destructor does not destroy the same id a second time.
    std::erase(d->windows, window);
    sync();
}

void X11TestDriver::setNamedCursor(uint32_t window, const std::string& name)
{
    const uint32_t font = xcb_generate_id(d->c);
    xcb_open_font(d->c, font, 6, "cursor");
    const uint32_t cursor = xcb_generate_id(d->c);
    // Glyph 58 of the cursor font is the hand, 68 the arrow: any glyph will do,
    // the name is what is looked at.
    xcb_create_glyph_cursor(d->c, cursor, font, font, 58, 59, 0, 0, 0, 0xffff, 0xffff, 0xffff);
    // The name belongs to the cursor, so it is set while the id is still valid, before the cursor
    // is freed below.
    xcb_xfixes_set_cursor_name(d->c, cursor, static_cast<uint16_t>(name.size()), name.data());
    xcb_change_window_attributes(d->c, window, XCB_CW_CURSOR, &cursor);
    // Only the id goes: the server keeps the cursor itself for as long as the window uses it.
    xcb_free_cursor(d->c, cursor);
    xcb_close_font(d->c, font);
    sync();
}

void X11TestDriver::setInputFocus(uint32_t window)
{
    // The server refuses focus for a window that is not viewable. If the window is later hidden or
    // destroyed, focus reverts to PointerRoot.
    xcb_set_input_focus(d->c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

uint32_t X11TestDriver::inputFocus()
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr);
    // A failed query also gives 0, the same as no focus.
    const uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

std::vector<std::string> X11TestDriver::windowTypes(uint32_t window)
{
    std::vector<std::string> names;
    // The length limit counts 4-byte units, so up to 32 atoms are read. A window without the
    // property still gives a reply, of length 0.
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        d->c, xcb_get_property(d->c, 0, window, d->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 32), nullptr);
    if (!property)
        return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
    const int count = xcb_get_property_value_length(property) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(d->c, xcb_get_atom_name(d->c, atoms[i]), nullptr);
        // Atom names come without a terminating zero, so the length is passed along.
        if (name)
            names.emplace_back(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
        std::free(name);
    }
    std::free(property);
    return names;
}

bool X11TestDriver::overridesRedirect(uint32_t window)
{
    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(d->c, xcb_get_window_attributes(d->c, window), nullptr);
    const bool overrides = attributes && attributes->override_redirect;
    std::free(attributes);
    return overrides;
}

void X11TestDriver::movePointer(const QPoint& rootPixels)
{
    // Detail 0 makes the motion absolute, in pixels of the given root; 1 would make it relative.
    xcb_test_fake_input(d->c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, d->screen->root,
        static_cast<int16_t>(rootPixels.x()), static_cast<int16_t>(rootPixels.y()), 0);
    sync();
}

// The server keeps the button down until a release is sent, so each press needs its own.
void X11TestDriver::button(int button, bool press)
{
    xcb_test_fake_input(d->c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11TestDriver::key(uint32_t keysym, bool press)
{
    const uint8_t keycode = d->keycodeFor(keysym);
    // A keysym without a keycode sends nothing and reports nothing to the caller.
    if (!keycode)
        return;
    xcb_test_fake_input(d->c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// Asks for something that needs an answer and throws it away: the server handles a connection's
// requests in order, so the reply proves that the earlier ones are done. Other clients may not
// have read their events yet.
void X11TestDriver::sync()
{
    std::free(xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr));
}

namespace {
// Sees the marker message on Qt's side, before Qt's own handling.
class MarkerFilter final : public QAbstractNativeEventFilter {
public:
    MarkerFilter(xcb_window_t window, xcb_atom_t type, uint32_t serial)
        : m_window(window)
        , m_type(type)
        , m_serial(serial)
    {
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->window != m_window || client->type != m_type || client->data.data32[0] != m_serial)
            return false;
        seen = true;
        // Returning true stops the marker here, so Qt does not handle it any further.
        return true;
    }
    bool seen = false;

private:
    xcb_window_t m_window;
    xcb_atom_t m_type;
    uint32_t m_serial;
};
} // namespace

bool X11TestDriver::settleQt(int timeoutMs)
{
    // The server has handled this driver's requests (XTest input included),
    // so the events they caused are queued for Qt ahead of anything the
    // server does later. A message Qt sends to itself is handled by the
    // server after Qt's own earlier requests and reaches Qt after all of
    // those events: once Qt has handled it, it has handled them.
    sync();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* qt = x11->connection();
    if (!d->marker)
        d->marker = std::make_unique<QWindow>();
    // winId() creates the native window when there is none yet; it need not be shown to receive
    // the message.
    const auto window = xcb_window_t(d->marker->winId());
    // Atoms belong to the server, not to a connection, so one interned by the driver is valid in a
    // message sent over Qt's.
    const xcb_atom_t type = d->atom("_NORVELLA_TEST_SETTLE");
    const uint32_t serial = ++d->markerSerial;
    MarkerFilter filter(window, type, serial);
    // The filter lives on this stack frame, so it is removed again before returning, whether or
    // not the marker came.
    QCoreApplication::instance()->installNativeEventFilter(&filter);

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = serial;
    // No event mask: the message goes to the window's creator, Qt.
    xcb_send_event(qt, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Sending only buffers the message; the flush puts it on its way before the wait starts.
    xcb_flush(qt);

    processEventsUntil([&] { return filter.seen; }, timeoutMs);
    QCoreApplication::instance()->removeNativeEventFilter(&filter);
    // What the marker's arrival queued (expose, paint) runs too.
    QCoreApplication::processEvents();
    return filter.seen;
}
