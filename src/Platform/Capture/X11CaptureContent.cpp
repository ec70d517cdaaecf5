/*
 * Lists displays and windows over one X connection kept between calls, opened when there is none
 * or the last one failed. The lock is held for the whole call, as all callers share that
 * connection.
 */
#include <unistd.h>

#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Capture/X11Connection.h"
#include "Platform/Capture/X11WindowSystem.h"

X11CaptureContent::X11CaptureContent() = default;
X11CaptureContent::~X11CaptureContent() = default;

std::expected<ShareableContent, CaptureError> X11CaptureContent::shareableContent()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection || m_connection->hasError()) {
        auto opened = X11Connection::open();
        if (!opened)
            return std::unexpected(opened.error());
        m_connection = std::move(*opened);
    }
    ShareableContent content;
    content.displays = X11WindowSystem::displays(*m_connection);
    content.windows = X11WindowSystem::windows(*m_connection, static_cast<int64_t>(::getpid()));
    // Checked after both queries, so that lists gathered over a broken connection are not
    // returned; dropping it makes the next call reconnect.
    if (m_connection->hasError()) {
        m_connection.reset();
        return std::unexpected(CaptureError { CaptureError::Kind::ConnectionLost, {} });
    }
    return content;
}
