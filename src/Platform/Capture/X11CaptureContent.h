// CaptureContent on X11: RandR monitors and the EWMH client list (the root's
// mapped top-level windows when no window manager runs).
#pragma once

#include <memory>
#include <mutex>

#include "Platform/Capture/CaptureContent.h"

class X11Connection;

class X11CaptureContent final : public CaptureContent {
public:
    X11CaptureContent();
    ~X11CaptureContent() override;

    // Connects on first use; a lost connection is opened again on the next call.
    // Any thread (calls are serialised).
    std::expected<ShareableContent, CaptureError> shareableContent() override;

private:
    std::mutex m_mutex;
    std::unique_ptr<X11Connection> m_connection; // guarded by m_mutex
};
