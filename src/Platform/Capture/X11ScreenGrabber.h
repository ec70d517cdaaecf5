// Grabs one picture of a display, an area of a display or one window into a
// BGRA buffer. Used on one thread (the video worker, or a benchmark).
//
// Display pictures are MIT-SHM grabs of the root window. When the X server
// offers Composite, every top-level window is redirected (automatically, so the
// server still shows them) and the top-level windows marked as left out of
// capture (CaptureExclusion: the camera bubble, the panels that mark a
// recording) are painted out of each picture: the area they cover is rebuilt
// from the root's background and the pixmaps of the windows around them, in
// stacking order. Every other window, the application's own editor included,
// stays in the picture. Window pictures come from the window's own Composite
// pixmap, so they stay whole when other windows cover it or it leaves the
// screen. Without Composite the marked windows stay in the picture and a
// window is grabbed from the screen where it lies.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QRect>
#include <QRectF>

#include "Platform/Capture/CaptureTypes.h"
#include "Platform/Media/PixelBuffer.h"

class X11Connection;

class X11ScreenGrabber {
public:
    struct Target {
        enum class Kind { Display, Window };
        Kind kind = Kind::Display;
        uint32_t displayId = 0;
        std::optional<QRectF> area; // root-space points within the display; the whole display when absent
        uint32_t windowId = 0;
    };

    static std::expected<std::unique_ptr<X11ScreenGrabber>, CaptureError> create(const Target& target);
    ~X11ScreenGrabber();

    // The pixel size of the target now (a window's current frame).
    QSize sourceSize();

    // Grabs the target and draws it scaled to fit into the top-left corner of a
    // width x height BGRA buffer (opaque; black where the picture does not
    // reach). Windows are only ever shrunk, never enlarged. Blocks for the
    // server's reply. A closed window gives WindowNotFound, a display that went
    // away DisplayNotFound, a lost server ConnectionLost.
    std::expected<void, CaptureError> grab(uint8_t* dst, int width, int height, size_t bytesPerRow);

    // The whole display (or an area of it that lies on the screen) grabbed
    // at its own pixel size, width x height, straight into shared memory that
    // the returned frame keeps alive: no copy on this side. The fourth byte
    // of each pixel is the X server's padding, not 255. A null frame (not an
    // error) when this picture cannot be had that way (a window, a picture
    // to scale or partly off the screen, no MIT-SHM); grab() then serves.
    // At most `limit` such frames are out at once (null beyond).
    std::expected<PixelBuffer, CaptureError> grabShared(int width, int height, int limit);
    // Frames from grabShared() still held somewhere.
    int sharedFramesOutstanding() const;

    // Whether marked windows are painted out of display pictures (Composite is there).
    bool paintsOutExcludedWindows() const { return m_composite; }

private:
    struct Segment;
    struct StackWindow {
        uint32_t id = 0;
        QRect outer; // root pixels, border included
        int border = 0;
        uint8_t depth = 0;
        bool excluded = false; // marked as left out of capture
    };

    explicit X11ScreenGrabber(std::unique_ptr<X11Connection> connection, const Target& target);
    std::expected<void, CaptureError> setUp();
    void processEvents();
    void refreshStack();
    std::optional<QRect> displayPixels();
    std::expected<void, CaptureError> grabDisplay(uint8_t* dst, int width, int height, size_t bytesPerRow);
    std::expected<void, CaptureError> grabWindow(uint8_t* dst, int width, int height, size_t bytesPerRow);
    void paintOutExcludedWindows(const QRect& source, Segment& picture);
    // Reads a rectangle of a drawable into `segment` (tightly packed rows);
    // false when the drawable or the rectangle is not there.
    bool readImage(uint32_t drawable, const QRect& rect, Segment& segment, uint8_t* depth = nullptr);

    std::unique_ptr<X11Connection> m_x;
    Target m_target;
    bool m_composite = false;
    double m_scale = 1.0;
    std::unique_ptr<Segment> m_main;
    std::unique_ptr<Segment> m_scratch;
    struct SharedFrames;
    std::shared_ptr<SharedFrames> m_sharedFrames;
    std::optional<QRect> m_displayPixels;
    bool m_displaysDirty = true;
    std::chrono::steady_clock::time_point m_displaysCheckedAt;
    bool m_stackDirty = true;
    std::vector<StackWindow> m_stack; // bottom to top, viewable input-output windows only
    std::map<uint32_t, bool> m_exclusion; // top-level window -> marked, while it stays mapped
    uint32_t m_rootPixmap = 0;
    uint8_t m_rootDepth = 24;
};
