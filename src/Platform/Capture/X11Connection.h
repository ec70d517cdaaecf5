// One XCB connection with the extension facts, atoms and property helpers the
// capture layer needs. Private to Platform/Capture. A connection is used from
// one thread only: each worker opens its own.
#pragma once

#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

#include "Platform/Capture/CaptureTypes.h"

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

class X11Connection {
public:
    // Connects to the display named by the environment, as every X client does.
    static std::expected<std::unique_ptr<X11Connection>, CaptureError> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* raw() const { return m_conn; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    bool hasError() const { return xcb_connection_has_error(m_conn) != 0; }

    struct Extensions {
        bool shm = false;
        bool composite = false;
        bool xfixes = false;
        bool xinput2 = false;
        bool randr = false; // 1.5: monitors
        uint8_t xinputOpcode = 0;
        uint8_t xfixesFirstEvent = 0;
        uint8_t randrFirstEvent = 0;
    };
    const Extensions& extensions() const { return m_ext; }

    // Interned on first use and cached.
    xcb_atom_t atom(std::string_view name);
    std::string atomName(xcb_atom_t atom);

    // A value of the X resource database (RESOURCE_MANAGER on the root), such
    // as "Xft.dpi"; empty when not set. Read once.
    std::string resource(std::string_view name);
    // Pixels per point: Xft.dpi / 96 when the desktop sets it, else 1.
    double scale();

    // Property readers; an absent property gives an empty result.
    std::vector<uint32_t> cardinalProperty(xcb_window_t window, std::string_view property, xcb_atom_t type);
    std::optional<std::string> textProperty(xcb_window_t window, std::string_view property);
    std::string rawProperty(xcb_window_t window, std::string_view property);

private:
    X11Connection(xcb_connection_t* conn, xcb_screen_t* screen);
    void queryExtensions();

    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    Extensions m_ext;
    std::unordered_map<std::string, xcb_atom_t> m_atoms;
    std::optional<std::string> m_resources;
    std::optional<double> m_scale;
};
