#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "Platform/Capture/X11Connection.h"

std::expected<std::unique_ptr<X11Connection>, CaptureError> X11Connection::open()
{
    int screenNumber = 0;
    xcb_connection_t* conn = nullptr;
    // X servers occasionally hang up a connection made right after another
    // client of the same process closed (the server still holds the old
    // socket's slot): a short pause and another try get through.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
        conn = xcb_connect(nullptr, &screenNumber);
        if (conn && !xcb_connection_has_error(conn))
            break;
        if (conn)
            xcb_disconnect(conn);
        conn = nullptr;
    }
    if (!conn)
        return std::unexpected(CaptureError { CaptureError::Kind::NoDisplayServer, {} });
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return std::unexpected(CaptureError { CaptureError::Kind::NoDisplayServer, "no screen" });
    }
    std::unique_ptr<X11Connection> connection(new X11Connection(conn, it.data));
    connection->queryExtensions();
    return connection;
}

X11Connection::X11Connection(xcb_connection_t* conn, xcb_screen_t* screen)
    : m_conn(conn)
    , m_screen(screen)
{
}

X11Connection::~X11Connection()
{
    if (m_conn)
        xcb_disconnect(m_conn);
}

void X11Connection::queryExtensions()
{
    // Send every query first, then collect: one round trip for all of them.
    auto shmCookie = xcb_shm_query_version(m_conn);
    auto compositeCookie = xcb_composite_query_version(m_conn, 0, 4);
    auto xfixesCookie = xcb_xfixes_query_version(m_conn, 5, 0);
    auto randrCookie = xcb_randr_query_version(m_conn, 1, 5);
    auto xinputCookie = xcb_input_xi_query_version(m_conn, 2, 2);

    XcbReply<xcb_shm_query_version_reply_t> shm(xcb_shm_query_version_reply(m_conn, shmCookie, nullptr));
    m_ext.shm = shm != nullptr;

    XcbReply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(m_conn, compositeCookie, nullptr));
    m_ext.composite = composite && (composite->major_version > 0 || composite->minor_version >= 2);

    XcbReply<xcb_xfixes_query_version_reply_t> xfixes(xcb_xfixes_query_version_reply(m_conn, xfixesCookie, nullptr));
    m_ext.xfixes = xfixes && xfixes->major_version >= 2;
    if (const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_conn, &xcb_xfixes_id); data && data->present)
        m_ext.xfixesFirstEvent = data->first_event;
    else
        m_ext.xfixes = false;

    XcbReply<xcb_randr_query_version_reply_t> randr(xcb_randr_query_version_reply(m_conn, randrCookie, nullptr));
    m_ext.randr = randr && (randr->major_version > 1 || randr->minor_version >= 5);
    if (const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_conn, &xcb_randr_id); data && data->present)
        m_ext.randrFirstEvent = data->first_event;
    else
        m_ext.randr = false;

    XcbReply<xcb_input_xi_query_version_reply_t> xinput(
        xcb_input_xi_query_version_reply(m_conn, xinputCookie, nullptr));
    m_ext.xinput2 = xinput && (xinput->major_version > 2 || (xinput->major_version == 2 && xinput->minor_version >= 1));
    if (const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_conn, &xcb_input_id); data && data->present)
        m_ext.xinputOpcode = data->major_opcode;
    else
        m_ext.xinput2 = false;
}

xcb_atom_t X11Connection::atom(std::string_view name)
{
    std::string key(name);
    if (auto found = m_atoms.find(key); found != m_atoms.end())
        return found->second;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(key.size()), key.data()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (reply)
        m_atoms.emplace(std::move(key), value);
    return value;
}

std::string X11Connection::atomName(xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, atom), nullptr));
    if (!reply)
        return {};
    return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

std::string X11Connection::rawProperty(xcb_window_t window, std::string_view property)
{
    const xcb_atom_t name = atom(property);
    if (name == XCB_ATOM_NONE)
        return {};
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<uint32_t> X11Connection::cardinalProperty(xcb_window_t window, std::string_view property, xcb_atom_t type)
{
    const xcb_atom_t name = atom(property);
    if (name == XCB_ATOM_NONE)
        return {};
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, window, name, type, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<uint32_t>(values, values + count);
}

std::optional<std::string> X11Connection::textProperty(xcb_window_t window, std::string_view property)
{
    const xcb_atom_t name = atom(property);
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    if (reply->type == XCB_ATOM_STRING) {
        // ISO 8859-1: widen to UTF-8.
        std::string utf8;
        for (unsigned char c : value) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return utf8;
    }
    return value;
}

std::string X11Connection::resource(std::string_view name)
{
    if (!m_resources)
        m_resources = rawProperty(root(), "RESOURCE_MANAGER");
    std::istringstream lines(*m_resources);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
        if (key != name)
            continue;
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        if (first == std::string::npos)
            return {};
        const auto last = value.find_last_not_of(" \t\r");
        return value.substr(first, last - first + 1);
    }
    return {};
}

double X11Connection::scale()
{
    if (!m_scale) {
        double dpi = std::atof(resource("Xft.dpi").c_str());
        m_scale = dpi > 0 ? std::max(1.0, dpi / 96.0) : 1.0;
    }
    return *m_scale;
}
