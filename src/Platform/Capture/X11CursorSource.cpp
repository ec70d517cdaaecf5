#include <cstring>

#include <xcb/xfixes.h>

#include "Platform/Capture/X11Connection.h"
#include "Platform/Capture/X11CursorSource.h"
#include "Platform/Capture/X11EventPump.h"

std::expected<std::unique_ptr<X11CursorSource>, CaptureError> X11CursorSource::create()
{
    auto connection = X11Connection::open();
    if (!connection)
        return std::unexpected(connection.error());
    if (!(*connection)->extensions().xfixes)
        return std::unexpected(CaptureError { CaptureError::Kind::MissingExtension, "XFIXES 2" });
    return std::unique_ptr<X11CursorSource>(new X11CursorSource(std::move(*connection)));
}

X11CursorSource::X11CursorSource(std::unique_ptr<X11Connection> connection)
    : m_x(std::move(connection))
{
    xcb_xfixes_select_cursor_input(m_x->raw(), m_x->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_flush(m_x->raw());
    m_pump = std::make_unique<X11EventPump>(m_x->raw(), [this](xcb_generic_event_t* event) { handleEvent(event); });
}

X11CursorSource::~X11CursorSource() = default;

void X11CursorSource::handleEvent(void* rawEvent)
{
    auto* event = static_cast<xcb_generic_event_t*>(rawEvent);
    if ((event->response_type & 0x7f) == m_x->extensions().xfixesFirstEvent + XCB_XFIXES_CURSOR_NOTIFY)
        m_changed = true;
}

bool X11CursorSource::fetch()
{
    xcb_connection_t* c = m_x->raw();
    XcbReply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
        xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr));
    if (!reply) {
        m_shape.reset();
        m_image.reset();
        return false;
    }
    const double scale = m_x->scale();
    CursorShape shape;
    shape.serial = reply->cursor_serial;
    shape.name.assign(xcb_xfixes_get_cursor_image_and_name_name(reply.get()),
        xcb_xfixes_get_cursor_image_and_name_name_length(reply.get()));
    shape.hotSpot = QPointF(reply->xhot / scale, reply->yhot / scale);
    shape.imageSize = QSizeF(reply->width / scale, reply->height / scale);

    // XFixes hands the image as premultiplied 0xAARRGGBB words in this
    // client's byte order, which is Format_ARGB32_Premultiplied.
    CursorImage image;
    image.image = QImage(reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.get());
    const int available = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(reply.get());
    if (!image.image.isNull() && available >= reply->width * reply->height) {
        for (int row = 0; row < reply->height; ++row)
            std::memcpy(image.image.scanLine(row), pixels + static_cast<size_t>(row) * reply->width,
                static_cast<size_t>(reply->width) * 4);
    }
    image.hotSpotPixels = QPointF(reply->xhot, reply->yhot);
    m_shape = std::move(shape);
    m_image = std::move(image);
    return true;
}

std::optional<CursorShape> X11CursorSource::currentCursor()
{
    m_pump->drain();
    if (m_changed) {
        m_changed = false;
        fetch();
        m_pump->drain();
    }
    return m_shape;
}

std::optional<CursorImage> X11CursorSource::currentCursorImage()
{
    currentCursor();
    return m_image;
}
