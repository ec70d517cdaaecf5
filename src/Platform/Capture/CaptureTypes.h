// What the capture layer reports about the screen: displays, windows and the
// errors of its services. Geometry is in points in the X root window's space
// (the space of Qt's global coordinates): origin at the top-left corner of the
// root window, y growing downward. Points are pixels divided by the desktop's
// scale (Xft.dpi / 96, the factor Qt uses too), which is the same for every
// display of an X screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QRectF>
#include <QString>

struct DisplayInfo {
    uint32_t id = 0; // RandR output id of the monitor (stable for a server's lifetime)
    QString name; // RandR monitor name ("DP-1", "screen")
    QRectF frame; // points, root space
    double scale = 1.0; // pixels per point
    bool isPrimary = false;

    // The frame in pixels of the root window.
    QRect pixelFrame() const;
};

struct WindowInfo {
    uint32_t id = 0; // the application's window (the client window under a window manager)
    QRectF frame; // points, root space, including the window manager's frame extents
    QString title; // _NET_WM_NAME, else WM_NAME
    QString applicationName; // class part of WM_CLASS
    int64_t processId = 0; // _NET_WM_PID, 0 when the window does not say
    bool isOwnWindow = false; // made by this process: not offered as a window to record
};

struct ShareableContent {
    // The primary display first, then the others in RandR order. The first
    // display is "the first screen" of recorded coordinates.
    std::vector<DisplayInfo> displays;
    // On-screen normal windows, front to back.
    std::vector<WindowInfo> windows;
};

// Failures of the capture services; each case carries a user-readable message.
struct CaptureError {
    enum class Kind {
        NoDisplayServer, // no X server to talk to
        MissingExtension, // the X server lacks an extension that is required
        UnsupportedPixelFormat, // a root visual that is not 24/32-bit true colour
        DisplayNotFound,
        WindowNotFound,
        InvalidConfiguration,
        ConnectionLost, // the X server went away
        SoundServerUnavailable, // no PulseAudio (or PipeWire-Pulse) server answered
        SoundStreamFailed,
    };
    Kind kind = Kind::ConnectionLost;
    std::string detail;

    static constexpr std::string_view typeName = "CaptureError";
    std::string message() const; // user-readable
    std::string debugDescription() const; // "missingExtension(Composite)"
};
