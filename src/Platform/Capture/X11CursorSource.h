// CursorSource on X11: XFixes cursor-change notifications; the image, hot spot
// and name of a new cursor are fetched once per change.
#pragma once

#include <expected>
#include <memory>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Capture/CursorSource.h"

class X11Connection;
class X11EventPump;

class X11CursorSource final : public CursorSource {
public:
    // Create on the main thread; every call runs there.
    static std::expected<std::unique_ptr<X11CursorSource>, CaptureError> create();
    ~X11CursorSource() override;

    std::optional<CursorShape> currentCursor() override;
    std::optional<CursorImage> currentCursorImage() override;

private:
    explicit X11CursorSource(std::unique_ptr<X11Connection> connection);
    void handleEvent(void* event);
    bool fetch();

    std::unique_ptr<X11Connection> m_x;
    std::unique_ptr<X11EventPump> m_pump;
    bool m_changed = true;
    std::optional<CursorShape> m_shape;
    std::optional<CursorImage> m_image;
};
