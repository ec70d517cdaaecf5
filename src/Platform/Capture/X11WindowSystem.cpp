/*
 * Asks the X server what is on screen and turns the replies into DisplayInfo and WindowInfo
 * values. Coordinates are read in root pixels and divided by the connection's one scale, except in
 * framePixels(), whose result stays in pixels. windows() first settles whether a window manager is
 * running, since that decides where the window list comes from and which filters apply. A window
 * can vanish between two requests, so a failed reply is an ordinary outcome that gives an empty
 * result or a skipped entry.
 */
#include <algorithm>
#include <cmath>

#include <xcb/randr.h>

#include "Platform/Capture/X11WindowSystem.h"

namespace X11WindowSystem {

namespace {
// Position and size share one scale, so monitors that touch in pixels still touch in points: at
// scale 2, a 3840 pixel wide monitor ends at 1920, where its right neighbour begins.
QRectF toPoints(const QRect& pixels, double scale)
{
    return QRectF(pixels.x() / scale, pixels.y() / scale, pixels.width() / scale, pixels.height() / scale);
}

// Lists the direct children from bottom to top, the order the X protocol gives and windows()
// relies on. An empty list means either no children or a failed query. The ids lie inside the
// reply, so they are copied out before it goes away.
std::vector<xcb_window_t> children(X11Connection& x, xcb_window_t window, xcb_window_t* parent = nullptr)
{
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.raw(), xcb_query_tree(x.raw(), window), nullptr));
    if (!tree)
        return {};
    if (parent)
        *parent = tree->parent;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
}

bool isNormalWindow(X11Connection& x, xcb_window_t window)
{
    const std::vector<uint32_t> types = x.cardinalProperty(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    if (types.empty()) {
        // ICCCM: an untyped window with WM_TRANSIENT_FOR is a dialog.
        return x.cardinalProperty(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW).empty();
    }
    // The property may list several types in order of preference, and only the first counts here:
    // a window that puts another type ahead of NORMAL is left out.
    return types.front() == x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
}

// Whether `test` holds for a top-level window or a window it holds within two
// levels: a window manager's frame holds the client, sometimes in a parent of
// its own.
template <class Test> bool holdsWithinTwoLevels(X11Connection& x, xcb_window_t topLevel, const Test& test)
{
    if (test(topLevel))
        return true;
    for (xcb_window_t child : children(x, topLevel)) {
        if (test(child))
            return true;
        for (xcb_window_t grandchild : children(x, child)) {
            if (test(grandchild))
                return true;
        }
    }
    return false;
}
} // namespace

std::vector<DisplayInfo> displays(X11Connection& x)
{
    const double scale = x.scale();
    std::vector<DisplayInfo> result;
    if (x.extensions().randr) {
        XcbReply<xcb_randr_get_monitors_reply_t> monitors(
            xcb_randr_get_monitors_reply(x.raw(), xcb_randr_get_monitors(x.raw(), x.root(), 1), nullptr));
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                DisplayInfo display;
                const int outputs = xcb_randr_monitor_info_outputs_length(info);
                display.id = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
                display.name = QString::fromStdString(x.atomName(info->name));
                display.scale = scale;
                display.frame = toPoints(QRect(info->x, info->y, info->width, info->height), scale);
                display.isPrimary = info->primary != 0;
                result.push_back(std::move(display));
            }
        }
    }
    // Also reached when the request fails or reports no monitor. It guarantees one entry, which
    // the front() calls below need.
    if (result.empty()) {
        DisplayInfo whole;
        whole.id = x.root();
        whole.name = QStringLiteral("screen");
        whole.scale = scale;
        whole.frame = toPoints(QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels), scale);
        whole.isPrimary = true;
        result.push_back(std::move(whole));
    }
    // The stable form keeps the server's order among the rest: A, B (primary), C becomes B, A, C.
    std::stable_partition(result.begin(), result.end(), [](const DisplayInfo& d) { return d.isPrimary; });
    // Without a primary monitor the first one holds the origin of recorded
    // coordinates, as the primary would.
    if (!result.front().isPrimary)
        result.front().isPrimary = true;
    return result;
}

bool hasWindowManager(X11Connection& x)
{
    const std::vector<uint32_t> check = x.cardinalProperty(x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (check.empty())
        return false;
    // A stale property left by a window manager that exited points at a
    // window that no longer exists or no longer names itself.
    const std::vector<uint32_t> self = x.cardinalProperty(check.front(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    return !self.empty() && self.front() == check.front();
}

std::optional<xcb_window_t> topLevelAncestor(X11Connection& x, xcb_window_t window)
{
    xcb_window_t current = window;
    // Each step is a separate request, so the tree can change during the walk; the limit makes it
    // end regardless. For a client directly inside a frame, the second step finds the root as the
    // frame's parent and returns the frame.
    for (int depth = 0; depth < 64; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.raw(), xcb_query_tree(x.raw(), current), nullptr));
        if (!tree)
            return std::nullopt;
        // The root has no parent, so the test below could not stop the walk there.
        if (current == x.root())
            return std::nullopt;
        if (tree->parent == x.root())
            return current;
        current = tree->parent;
    }
    return std::nullopt;
}

std::optional<QRect> framePixels(X11Connection& x, xcb_window_t window)
{
    // Both requests go out before either reply is awaited, which saves a round trip. The
    // geometry's own x and y are relative to the parent, which may be a frame, so the position
    // comes from translating the window's corner to the root.
    auto geometryCookie = xcb_get_geometry(x.raw(), window);
    auto translateCookie = xcb_translate_coordinates(x.raw(), window, x.root(), 0, 0);
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x.raw(), geometryCookie, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(x.raw(), translateCookie, nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    const std::vector<uint32_t> extents = x.cardinalProperty(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (extents.size() == 4) {
        // The property's order is left, right, top, bottom, while adjust() takes left, top, right,
        // bottom. With extents 5, 5, 30, 5 an 800x600 window at (105, 130) becomes 810x635 at
        // (100, 100).
        const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
        const int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
        rect.adjust(-left, -top, right, bottom);
    }
    return rect;
}

int64_t processId(X11Connection& x, xcb_window_t window)
{
    const std::vector<uint32_t> pid = x.cardinalProperty(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    return pid.empty() ? 0 : static_cast<int64_t>(pid.front());
}

// ownProcessId must not be 0, because processId() returns 0 for a window without the property and
// such windows would then match.
bool isOwnTopLevel(X11Connection& x, xcb_window_t topLevel, int64_t ownProcessId)
{
    return holdsWithinTwoLevels(x, topLevel, [&](xcb_window_t w) { return processId(x, w) == ownProcessId; });
}

bool isExcludedFromCapture(X11Connection& x, xcb_window_t topLevel)
{
    return holdsWithinTwoLevels(x, topLevel, [&](xcb_window_t w) {
        const std::vector<uint32_t> mark = x.cardinalProperty(w, kExcludedFromCaptureProperty, XCB_ATOM_CARDINAL);
        return !mark.empty() && mark.front() != 0;
    });
}

std::vector<WindowInfo> windows(X11Connection& x, int64_t ownProcessId)
{
    std::vector<xcb_window_t> stacking; // bottom to top
    const bool managed = hasWindowManager(x);
    if (managed) {
        for (uint32_t w : x.cardinalProperty(x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
            stacking.push_back(w);
        // This list is in mapping order, oldest first, so the front-to-back result is then only an
        // approximation.
        if (stacking.empty()) {
            for (uint32_t w : x.cardinalProperty(x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
                stacking.push_back(w);
        }
    } else {
        stacking = children(x, x.root());
    }

    const double scale = x.scale();
    std::vector<WindowInfo> result;
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const xcb_window_t window = *it;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.raw(), xcb_get_window_attributes(x.raw(), window), nullptr));
        // The window may be gone since it was listed. Viewable means that it and its ancestors are
        // mapped; input-only windows have no pixels to show.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        if (!managed && attributes->override_redirect)
            continue; // menus, tooltips and popups
        if (!isNormalWindow(x, window))
            continue;
        if (managed) {
            const std::vector<uint32_t> state = x.cardinalProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
            // A minimized window can stay mapped under a window manager, so the map state alone
            // does not rule it out.
            if (std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_HIDDEN")) != state.end())
                continue;
        }
        const std::optional<QRect> frame = framePixels(x, window);
        if (!frame || frame->isEmpty())
            continue;

        WindowInfo info;
        info.id = window;
        info.frame = toPoints(*frame, scale);
        std::optional<std::string> title = x.textProperty(window, "_NET_WM_NAME");
        if (!title)
            title = x.textProperty(window, "WM_NAME");
        info.title = QString::fromStdString(title.value_or(std::string()));
        // WM_CLASS is "instance\0class\0"; the class names the application.
        const std::string wmClass = x.rawProperty(window, "WM_CLASS");
        const auto split = wmClass.find('\0');
        // For "edit\0Editor\0" split is 4, the rest is "Editor\0" and cutting at its null leaves
        // "Editor". Without a null the whole value is used.
        if (split != std::string::npos) {
            std::string className = wmClass.substr(split + 1);
            if (const auto end = className.find('\0'); end != std::string::npos)
                className.resize(end);
            info.applicationName = QString::fromStdString(className);
        } else {
            info.applicationName = QString::fromStdString(wmClass);
        }
        info.processId = processId(x, window);
        info.isOwnWindow = info.processId != 0 && info.processId == ownProcessId;
        // Without a window manager the entries are children of the root, and the process id may
        // sit on a window inside them.
        if (!info.isOwnWindow && !managed)
            info.isOwnWindow = isOwnTopLevel(x, window, ownProcessId);
        result.push_back(std::move(info));
    }
    return result;
}

} // namespace X11WindowSystem
