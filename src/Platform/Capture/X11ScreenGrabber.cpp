/*
 * Pulls pictures from the X server into client memory and hands them out either scaled into a
 * caller's buffer or as shared frames without a copy. Both grab paths first drain the event queue,
 * which only sets dirty flags; the display rectangle and the window stack are then looked up again
 * when a picture needs them. Pixels go through readImage() into a segment, and display pictures
 * get the excluded windows painted out there before anything is scaled or handed on. Segments of
 * shared frames live in a pool that frames co-own, so a frame can return its memory even after the
 * grabber is gone.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include "Platform/Capture/PixelConversion.h"
#include "Platform/Capture/X11Connection.h"
#include "Platform/Capture/X11ScreenGrabber.h"
#include "Platform/Capture/X11WindowSystem.h"

// A buffer the X server writes pictures into: a MIT-SHM segment, or plain
// memory filled from GetImage replies when shared memory is not available.
struct X11ScreenGrabber::Segment {
    // Allocates nothing yet: the first ensure() gets the memory, so a segment that is not used
    // costs nothing.
    explicit Segment(xcb_connection_t* connection, bool shmAvailable)
        : c(connection)
        , useShm(shmAvailable)
    {
    }
    ~Segment() { release(); }

    // Makes room for at least this many bytes. Growing drops the old contents and moves the data
    // pointer, so callers read data again after each call. It succeeds with plain memory too, so a
    // caller that needs shared memory checks useShm afterwards.
    bool ensure(size_t bytes)
    {
        if (bytes <= size)
            return true;
        release();
        // Rounds up to whole MiB so that small size changes reuse the segment. A 1920 x 1080
        // picture needs 8294400 bytes and gets 8388608, which is 8 MiB.
        const size_t rounded = (bytes + (1 << 20) - 1) & ~static_cast<size_t>((1 << 20) - 1);
        if (useShm && attach(rounded))
            return true;
        // From here on this segment stays with plain memory, and later growth does not try to
        // attach again.
        useShm = false;
        fallback.resize(rounded);
        data = fallback.data();
        size = rounded;
        return true;
    }

    // Creates a segment, maps it here and has the server map it too. The fields are set only after
    // all three have worked, so a failure leaves the segment empty and ensure() can fall back.
    bool attach(size_t bytes)
    {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* mapped = shmat(id, nullptr, 0);
        if (mapped == reinterpret_cast<void*>(-1)) {
            // Without this the segment would stay in the system after the process ends, as System
            // V segments do not go away with their creator.
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const uint32_t segment = xcb_generate_id(c);
        // The checked request waits for the server's answer. That wait is needed before the
        // removal below, because the server must have attached by id first, and it also shows a
        // server that cannot reach this memory, such as one on another machine.
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0));
        // Marked for removal at once: the kernel frees it when both sides detach,
        // also when this process dies.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(mapped);
            return false;
        }
        seg = segment;
        data = static_cast<uint8_t*>(mapped);
        size = bytes;
        return true;
    }

    void release()
    {
        // A nonzero seg means that data points at a mapping; otherwise data points into fallback
        // and must not go to shmdt.
        if (seg) {
            if (c) { // null once the connection is closed: the server has let go already
                // The server handles requests in order, so it lets go only after the image
                // requests sent before. The flush sends the detach now instead of leaving it in
                // the output buffer.
                xcb_shm_detach(c, seg);
                xcb_flush(c);
            }
            shmdt(data);
            seg = 0;
        }
        data = nullptr;
        size = 0;
        fallback.clear();
    }

    xcb_connection_t* c;
    bool useShm;
    uint32_t seg = 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> fallback;
};

// The segments of frames handed out by grabShared(). A frame may outlive the
// grabber (a writer still holds it): then its segment is only unmapped.
struct X11ScreenGrabber::SharedFrames {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr; // guarded by mutex; null once the grabber is gone
    std::vector<std::unique_ptr<Segment>> idle; // guarded by mutex
    int outstanding = 0; // guarded by mutex
    bool unavailable = false; // no MIT-SHM segment could be attached

    // Runs when a frame is let go, on whichever thread does so, hence the lock. While the grabber
    // lives the segment goes back to the pool, still attached and ready for the next picture.
    // Afterwards the connection must not be touched, so clearing c makes release() skip the detach
    // and just unmap.
    void giveBack(std::unique_ptr<Segment> segment)
    {
        std::lock_guard lock(mutex);
        --outstanding;
        if (connection)
            idle.push_back(std::move(segment));
        else
            segment->c = nullptr;
    }
    // Must run while the connection is still open, because clearing the pool sends a detach for
    // each idle segment. Frames still out then find a null connection in giveBack().
    void close()
    {
        std::lock_guard lock(mutex);
        idle.clear();
        connection = nullptr;
    }
};

namespace {
// Turns points into pixels by rounding the edges instead of the size, so that areas that touch in
// points also touch in pixels. At scale 1.5, left 1 and width 1 give edges 2 and 3, so one pixel
// wide; rounding the width by itself would give 2 and overlap the next area.
QRect scaled(const QRectF& points, double scale)
{
    const int left = static_cast<int>(std::lround(points.left() * scale));
    const int top = static_cast<int>(std::lround(points.top() * scale));
    const int right = static_cast<int>(std::lround((points.left() + points.width()) * scale));
    const int bottom = static_cast<int>(std::lround((points.top() + points.height()) * scale));
    return QRect(left, top, right - left, bottom - top);
}

// Upper limit for one shared memory request, 4 MiB; a row longer than that still goes as a band of
// one row.
constexpr size_t kBandBytes = 4u << 20;

// Tells which events can make the stored window stack stale. Property changes count because the
// background pixmap is named by a property of the root window, and refreshStack() reads it along
// with the stack.
bool isStackEvent(uint8_t type)
{
    switch (type) {
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_PROPERTY_NOTIFY:
        return true;
    default:
        return false;
    }
}
} // namespace

std::expected<std::unique_ptr<X11ScreenGrabber>, CaptureError> X11ScreenGrabber::create(const Target& target)
{
    auto connection = X11Connection::open();
    if (!connection)
        return std::unexpected(connection.error());
    // The constructor is private, which rules out make_unique. If setUp() fails, the grabber is
    // destroyed on return and the connection closes with it.
    std::unique_ptr<X11ScreenGrabber> grabber(new X11ScreenGrabber(std::move(*connection), target));
    if (auto ready = grabber->setUp(); !ready)
        return std::unexpected(ready.error());
    return grabber;
}

X11ScreenGrabber::X11ScreenGrabber(std::unique_ptr<X11Connection> connection, const Target& target)
    : m_x(std::move(connection))
    , m_target(target)
{
}

X11ScreenGrabber::~X11ScreenGrabber()
{
    // Closing the connection also ends the redirection this client asked for.
    if (m_sharedFrames)
        m_sharedFrames->close();
    // These segments send a detach when they go, so they have to be released before the
    // connection.
    m_main.reset();
    m_scratch.reset();
}

// Checks the pixel format, prepares the segments, asks for redirection and events, and last makes
// sure that the target exists. Events are selected before the first look at the displays, so a
// change that comes after that look is already being reported.
std::expected<void, CaptureError> X11ScreenGrabber::setUp()
{
    xcb_connection_t* c = m_x->raw();
    const xcb_setup_t* setup = xcb_get_setup(c);
    m_rootDepth = m_x->screen()->root_depth;
    bool thirtyTwoBitPixels = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == m_rootDepth)
            thirtyTwoBitPixels = it.data->bits_per_pixel == 32;
    }
    // The code that follows treats each pixel as four bytes in the order blue, green, red, padding
    // or alpha. That holds for depth 24 or 32 stored in 32 bits with the least significant byte
    // first, so other layouts are refused here.
    if ((m_rootDepth != 24 && m_rootDepth != 32) || !thirtyTwoBitPixels
        || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::unexpected(
            CaptureError { CaptureError::Kind::UnsupportedPixelFormat, "depth " + std::to_string(m_rootDepth) });

    m_scale = m_x->scale();
    m_main = std::make_unique<Segment>(c, m_x->extensions().shm);
    m_scratch = std::make_unique<Segment>(c, m_x->extensions().shm);
    m_sharedFrames = std::make_shared<SharedFrames>();
    m_sharedFrames->connection = c;
    m_sharedFrames->unavailable = !m_x->extensions().shm;

    m_composite = m_x->extensions().composite;
    // Redirection gives each top-level window a pixmap of its own, which painting out and window
    // pictures read from. The automatic kind leaves drawing them on the screen to the server.
    if (m_composite)
        xcb_composite_redirect_subwindows(c, m_x->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_x->root(), XCB_CW_EVENT_MASK, &mask);
    if (m_x->extensions().randr)
        xcb_randr_select_input(c, m_x->root(),
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(c);

    if (m_target.kind == Target::Kind::Display) {
        if (!displayPixels())
            return std::unexpected(CaptureError { CaptureError::Kind::DisplayNotFound, {} });
    } else if (!X11WindowSystem::framePixels(*m_x, m_target.windowId)) {
        return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, {} });
    }
    return {};
}

// Takes what has arrived without waiting. Many events between two pictures cost one refresh, since
// they only raise flags.
void X11ScreenGrabber::processEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x->raw())) {
        // The top bit marks events sent by another client; without the mask those would not match
        // their type. Errors have type 0 and match neither test.
        const uint8_t type = event->response_type & 0x7f;
        if (isStackEvent(type))
            m_stackDirty = true;
        else if (m_x->extensions().randr && type >= m_x->extensions().randrFirstEvent
            && type <= m_x->extensions().randrFirstEvent + XCB_RANDR_NOTIFY)
            m_displaysDirty = true;
        std::free(event); // errors of pixmaps named for windows that just went away land here too
    }
}

std::optional<QRect> X11ScreenGrabber::displayPixels()
{
    // Monitors are looked at again after RandR events and, since not every
    // change announces itself (monitors that clients define), once a second.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_displaysCheckedAt > std::chrono::seconds(1))
        m_displaysDirty = true;
    if (m_displaysDirty) {
        m_displaysCheckedAt = now;
        // Cleared first, so a display that is no longer listed gives an empty result instead of
        // its last known place. It is found again at a later look if it returns.
        m_displayPixels.reset();
        for (const DisplayInfo& display : X11WindowSystem::displays(*m_x)) {
            if (display.id == m_target.displayId)
                m_displayPixels = display.pixelFrame();
        }
        m_displaysDirty = false;
    }
    return m_displayPixels;
}

// Gives an invalid QSize when the window or display is gone. A display area is answered from the
// target alone, without looking whether its display is still there.
QSize X11ScreenGrabber::sourceSize()
{
    processEvents();
    if (m_target.kind == Target::Kind::Window) {
        const std::optional<QRect> frame = X11WindowSystem::framePixels(*m_x, m_target.windowId);
        return frame ? frame->size() : QSize();
    }
    if (m_target.area)
        return scaled(*m_target.area, m_scale).size();
    const std::optional<QRect> display = displayPixels();
    return display ? display->size() : QSize();
}

// Rebuilds the list of visible top-level windows, their exclusion marks and the background pixmap,
// but only after a stack event. The server lists children from bottom to top, and m_stack keeps
// that order because painting depends on it.
void X11ScreenGrabber::refreshStack()
{
    if (!m_stackDirty)
        return;
    // Cleared before the queries: a change that happens while they run queues an event, and the
    // next processEvents() raises the flag again.
    m_stackDirty = false;
    xcb_connection_t* c = m_x->raw();
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_x->root()), nullptr));
    m_stack.clear();
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Ask for every window's attributes and geometry at once, then collect.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(static_cast<size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geometryCookies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        attributeCookies[i] = xcb_get_window_attributes(c, children[i]);
        geometryCookies[i] = xcb_get_geometry(c, children[i]);
    }
    std::map<uint32_t, bool> exclusion;
    // Both replies are collected before a window can be skipped, so no answer stays behind in the
    // connection's queue.
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        StackWindow window;
        window.id = children[i];
        window.border = geometry->border_width;
        // The position X reports is the outer corner of the border, but width and height leave the
        // border out. A 100 x 50 window with a border of 2 covers 104 x 54 pixels.
        window.outer = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
            geometry->height + 2 * geometry->border_width);
        window.depth = geometry->depth;
        // Decided once per mapping: a window manager's frame only holds its
        // client once it is mapped, and the application marks a window before
        // it shows it.
        auto known = m_exclusion.find(window.id);
        window.excluded
            = known != m_exclusion.end() ? known->second : X11WindowSystem::isExcludedFromCapture(*m_x, window.id);
        exclusion[window.id] = window.excluded;
        m_stack.push_back(window);
    }
    // Replaces the old map instead of adding to it, so unmapped and closed windows drop out. A
    // window that is mapped again, or a new one that gets a reused id, is looked at afresh.
    m_exclusion = std::move(exclusion);

    // The background pixmap is announced by the program that sets the wallpaper, under one of two
    // customary property names. Zero means that there is none, and painting out then uses black.
    std::vector<uint32_t> rootPixmap = m_x->cardinalProperty(m_x->root(), "_XROOTPMAP_ID", XCB_ATOM_PIXMAP);
    if (rootPixmap.empty())
        rootPixmap = m_x->cardinalProperty(m_x->root(), "ESETROOT_PMAP_ID", XCB_ATOM_PIXMAP);
    m_rootPixmap = rootPixmap.empty() ? 0 : rootPixmap.front();
}

// The rectangle is in the drawable's own coordinates and must lie inside it, or the server answers
// with an error and the result is false. The segment may move while growing, so pointers into it
// from before the call are stale.
bool X11ScreenGrabber::readImage(uint32_t drawable, const QRect& rect, Segment& segment, uint8_t* depth)
{
    if (rect.isEmpty())
        return false;
    xcb_connection_t* c = m_x->raw();
    const size_t bytes = static_cast<size_t>(rect.width()) * static_cast<size_t>(rect.height()) * 4;
    // Comes before the look at useShm, because it may switch the segment to plain memory.
    segment.ensure(bytes);
    if (segment.useShm) {
        // Large pictures go in bands of a few megabytes, all asked for at
        // once: the server then works in buffers it reuses instead of mapping
        // fresh memory for every 4K frame.
        const int rowBytes = rect.width() * 4;
        // At 3840 x 2160 a row takes 15360 bytes, so a band has 273 rows and the picture goes in 8
        // bands, the last one with 249 rows.
        const int bandRows = std::max(1, static_cast<int>(kBandBytes / static_cast<size_t>(rowBytes)));
        std::vector<xcb_shm_get_image_cookie_t> cookies;
        for (int top = 0; top < rect.height(); top += bandRows) {
            const int rows = std::min(bandRows, rect.height() - top);
            // Each band lands at its own offset in the one segment, so the rows end up joined as
            // if read in one request.
            cookies.push_back(
                xcb_shm_get_image(c, drawable, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y() + top),
                    static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                    segment.seg, static_cast<uint32_t>(static_cast<size_t>(top) * rowBytes)));
        }
        bool complete = true;
        // Goes through all replies even after a failed one. The server writes into the segment
        // until the last request is answered, so the memory must not be used or given back
        // earlier.
        for (const xcb_shm_get_image_cookie_t& cookie : cookies) {
            XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
            if (!reply)
                complete = false;
            else if (depth)
                *depth = reply->depth;
        }
        return complete;
    }
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(rect.x()),
            static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()),
            ~0u),
        nullptr));
    if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < bytes)
        return false;
    // Rows of 32-bit pixels need no padding, so the reply is already packed the way the segment
    // expects and one copy does.
    std::memcpy(segment.data, xcb_get_image_data(reply.get()), bytes);
    if (depth)
        *depth = reply->depth;
    return true;
}

// Rebuilds the pixels under each excluded window inside a picture that covers the given root
// rectangle. The picture must be a different segment from m_scratch, which each read here
// overwrites.
void X11ScreenGrabber::paintOutExcludedWindows(const QRect& source, Segment& picture)
{
    refreshStack();
    xcb_connection_t* c = m_x->raw();
    const size_t mainStride = static_cast<size_t>(source.width()) * 4;
    // Finds the byte for a root position. With a source at (100, 50) that is 1920 wide, the point
    // (110, 52) is 2 rows of 7680 bytes plus 10 pixels of 4 bytes in, at offset 15400.
    auto mainAt = [&](const QPoint& rootPoint) {
        return picture.data + static_cast<size_t>(rootPoint.y() - source.y()) * mainStride
            + static_cast<size_t>(rootPoint.x() - source.x()) * 4;
    };
    for (const StackWindow& excluded : m_stack) {
        if (!excluded.excluded)
            continue;
        // Cuts the work down to what shows in this picture; an excluded window elsewhere costs
        // nothing.
        const QRect region = excluded.outer.intersected(source);
        if (region.isEmpty())
            continue;
        // The desktop background first, then every other window in stacking order.
        if (m_rootPixmap && readImage(m_rootPixmap, region, *m_scratch))
            PixelConversion::copyOpaque(m_scratch->data, static_cast<size_t>(region.width()) * 4,
                mainAt(region.topLeft()), mainStride, region.width(), region.height());
        else
            PixelConversion::fillBlack(mainAt(region.topLeft()), mainStride, region.width(), region.height());
        // Runs from bottom to top, so higher windows cover lower ones as on the screen. Windows
        // below and above the excluded one are both drawn, since the background has just wiped the
        // whole region. Other excluded windows are skipped, so where two overlap neither brings
        // the other back.
        for (const StackWindow& other : m_stack) {
            if (other.excluded)
                continue;
            const QRect part = other.outer.intersected(region);
            if (part.isEmpty())
                continue;
            const uint32_t pixmap = xcb_generate_id(c);
            // The name refers to the window's present contents, also where other windows cover it.
            // A resize gives the window a new pixmap, so a name is taken for each read and freed
            // right after.
            xcb_composite_name_window_pixmap(c, other.id, pixmap);
            uint8_t depth = 0;
            // The pixmap starts at the outer corner of the border. For a window at (200, 100), the
            // part at root (250, 120) is read from (50, 20).
            const bool read = readImage(pixmap, part.translated(-other.outer.topLeft()), *m_scratch, &depth);
            xcb_free_pixmap(c, pixmap);
            if (!read)
                continue; // gone meanwhile; the next refresh drops it
            const size_t stride = static_cast<size_t>(part.width()) * 4;
            // Depth 32 carries alpha, so shadows and rounded corners let the layers drawn before
            // show through. At depth 24 the fourth byte has no meaning and the pixels are copied
            // as opaque.
            if (depth == 32)
                PixelConversion::blendOver(
                    m_scratch->data, stride, mainAt(part.topLeft()), mainStride, part.width(), part.height());
            else if (depth == 24)
                PixelConversion::copyOpaque(
                    m_scratch->data, stride, mainAt(part.topLeft()), mainStride, part.width(), part.height());
        }
    }
}

std::expected<void, CaptureError> X11ScreenGrabber::grab(uint8_t* dst, int width, int height, size_t bytesPerRow)
{
    if (!dst || width <= 0 || height <= 0 || bytesPerRow < static_cast<size_t>(width) * 4)
        return std::unexpected(CaptureError { CaptureError::Kind::InvalidConfiguration, "frame buffer" });
    processEvents();
    auto result = m_target.kind == Target::Kind::Display ? grabDisplay(dst, width, height, bytesPerRow)
                                                         : grabWindow(dst, width, height, bytesPerRow);
    // Looked at after the grab and put before its result: on a broken connection the replies are
    // simply missing, which would otherwise pass for a closed window or a lost display.
    if (m_x->hasError())
        return std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, {} });
    return result;
}

// Tests everything that rules out a shared frame before touching memory, and answers with a null
// frame so that the caller can turn to grab(). The size must match exactly because nothing is
// scaled on this path.
std::expected<PixelBuffer, CaptureError> X11ScreenGrabber::grabShared(int width, int height, int limit)
{
    if (m_target.kind != Target::Kind::Display || m_sharedFrames->unavailable || width <= 0 || height <= 0)
        return PixelBuffer();
    processEvents();
    const std::optional<QRect> display = displayPixels();
    if (!display)
        return std::unexpected(CaptureError { CaptureError::Kind::DisplayNotFound, {} });
    const QRect source = m_target.area ? scaled(*m_target.area, m_scale) : *display;
    const QRect screen(0, 0, m_x->screen()->width_in_pixels, m_x->screen()->height_in_pixels);
    if (source.size() != QSize(width, height) || !screen.contains(source))
        return PixelBuffer();

    std::unique_ptr<Segment> segment;
    {
        // The lock covers just the count and the pool, so a thread that returns a frame does not
        // wait for the server. A frame returned after this test only lowers the count, so the
        // limit still holds.
        std::lock_guard lock(m_sharedFrames->mutex);
        if (m_sharedFrames->outstanding >= limit)
            return PixelBuffer();
        if (!m_sharedFrames->idle.empty()) {
            segment = std::move(m_sharedFrames->idle.back());
            m_sharedFrames->idle.pop_back();
        }
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (!segment) {
        segment = std::make_unique<Segment>(m_x->raw(), true);
        // A pooled segment skips this and is grown by readImage() if needed. A new one is tried
        // here because ensure() also succeeds with plain memory, which would mean the copy this
        // path is there to avoid.
        if (!segment->ensure(bytes) || !segment->useShm) {
            m_sharedFrames->unavailable = true; // grab() copies from here on
            return PixelBuffer();
        }
    }
    // The segment was not counted as outstanding yet, so on failure it goes straight back to the
    // pool and not through giveBack(), which would lower the count.
    if (!readImage(m_x->root(), source, *segment)) {
        std::lock_guard lock(m_sharedFrames->mutex);
        m_sharedFrames->idle.push_back(std::move(segment));
        return std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, "GetImage" });
    }
    if (m_composite)
        paintOutExcludedWindows(source, *segment);
    if (m_x->hasError())
        return std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, {} });

    // Taken before the segment is moved away below; the mapping itself stays where it is.
    uint8_t* pixels = segment->data;
    {
        // Counted only now that the picture is complete, so the early returns above have nothing
        // to undo. The release callback takes the count down again.
        std::lock_guard lock(m_sharedFrames->mutex);
        ++m_sharedFrames->outstanding;
    }
    // std::function needs a copyable callable: the segment travels as a shared pointer.
    auto held = std::make_shared<std::unique_ptr<Segment>>(std::move(segment));
    // The callback owns both the segment and a share of the pool, so both outlive the grabber for
    // as long as the frame needs them.
    return PixelBuffer::wrap(
        pixels, width, height, width * 4, [frames = m_sharedFrames, held] { frames->giveBack(std::move(*held)); });
}

int X11ScreenGrabber::sharedFramesOutstanding() const
{
    std::lock_guard lock(m_sharedFrames->mutex);
    return m_sharedFrames->outstanding;
}

std::expected<void, CaptureError> X11ScreenGrabber::grabDisplay(uint8_t* dst, int width, int height, size_t bytesPerRow)
{
    const std::optional<QRect> display = displayPixels();
    if (!display)
        return std::unexpected(CaptureError { CaptureError::Kind::DisplayNotFound, {} });
    const QRect source = m_target.area ? scaled(*m_target.area, m_scale) : *display;
    const QRect screen(0, 0, m_x->screen()->width_in_pixels, m_x->screen()->height_in_pixels);
    const QRect visible = source.intersected(screen);
    // The smaller ratio keeps the whole source in view without distortion: 2560 x 1440 into 1280 x
    // 1280 gives min(0.5, 0.89) = 0.5. It may exceed 1, so displays can be enlarged. The lower
    // bound of 1 avoids dividing by zero for an empty area.
    const double fit = std::min(static_cast<double>(width) / std::max(1, source.width()),
        static_cast<double>(height) / std::max(1, source.height()));
    if (visible.isEmpty()) {
        PixelConversion::fillBlack(dst, bytesPerRow, width, height);
        return {};
    }
    // Only the visible part is asked for, as the server refuses a rectangle that reaches beyond
    // the root window.
    if (!readImage(m_x->root(), visible, *m_main))
        return std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, "GetImage" });
    if (m_composite)
        paintOutExcludedWindows(visible, *m_main);

    const size_t stride = static_cast<size_t>(visible.width()) * 4;
    if (visible == source) {
        PixelConversion::scaleToFit(
            m_main->data, stride, source.width(), source.height(), fit, dst, bytesPerRow, width, height);
        return {};
    }
    // Part of the area lies outside the screen: black there.
    std::vector<uint8_t> whole(static_cast<size_t>(source.width()) * static_cast<size_t>(source.height()) * 4);
    const size_t wholeStride = static_cast<size_t>(source.width()) * 4;
    PixelConversion::fillBlack(whole.data(), wholeStride, source.width(), source.height());
    // Puts the visible part at its place within the full area. If the area starts 100 pixels left
    // of the screen, the copy begins 400 bytes into each row and the black before it remains.
    PixelConversion::copyOpaque(m_main->data, stride,
        whole.data() + static_cast<size_t>(visible.y() - source.y()) * wholeStride
            + static_cast<size_t>(visible.x() - source.x()) * 4,
        wholeStride, visible.width(), visible.height());
    PixelConversion::scaleToFit(
        whole.data(), wholeStride, source.width(), source.height(), fit, dst, bytesPerRow, width, height);
    return {};
}

// Reads the window's frame out of its top-level window's pixmap, or off the screen without
// Composite. The top level is needed because the window itself may sit inside a window manager's
// frame, and only direct children of the root are redirected.
std::expected<void, CaptureError> X11ScreenGrabber::grabWindow(uint8_t* dst, int width, int height, size_t bytesPerRow)
{
    xcb_connection_t* c = m_x->raw();
    const std::optional<QRect> frame = X11WindowSystem::framePixels(*m_x, m_target.windowId);
    const std::optional<xcb_window_t> topLevel
        = frame ? X11WindowSystem::topLevelAncestor(*m_x, m_target.windowId) : std::nullopt;
    if (!frame || !topLevel || frame->isEmpty())
        return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, {} });
    // The 1.0 keeps small windows at their own size: 800 x 600 into 1920 x 1080 would fit at 1.8
    // but stays at 1.
    const double fit
        = std::min({ static_cast<double>(width) / frame->width(), static_cast<double>(height) / frame->height(), 1.0 });

    QRect region;
    bool read = false;
    if (m_composite) {
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, *topLevel), nullptr));
        if (!geometry)
            return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, {} });
        const QRect outer(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
            geometry->height + 2 * geometry->border_width);
        // The frame and the geometry come from separate requests, and the window may move or
        // shrink between them. Clipping keeps the read within the outer rectangle just reported.
        region = frame->intersected(outer);
        const uint32_t pixmap = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, *topLevel, pixmap);
        read = readImage(pixmap, region.translated(-outer.topLeft()), *m_main);
        xcb_free_pixmap(c, pixmap);
    } else {
        // The screen is the source here, so whatever covers the window is in the picture and parts
        // beyond the edge are cut off.
        region = frame->intersected(QRect(0, 0, m_x->screen()->width_in_pixels, m_x->screen()->height_in_pixels));
        read = readImage(m_x->root(), region, *m_main);
    }
    if (!read) {
        // Unmapped (minimised, another workspace) or closing: nothing to show this time.
        return std::unexpected(CaptureError { CaptureError::Kind::WindowNotFound, "not viewable" });
    }
    // The region's size is used rather than the frame's, because the segment holds just the
    // clipped part; the scale still comes from the full frame.
    PixelConversion::scaleToFit(m_main->data, static_cast<size_t>(region.width()) * 4, region.width(), region.height(),
        fit, dst, bytesPerRow, width, height);
    return {};
}
