// The keystroke overlay of a frame: the keys pressed in the second before the
// frame time as rounded pills (Cmd+Shift+A reads ⌘⇧A), in a column or a row,
// the newest at the anchored edge, each fully opaque for 0.3 s and fading out
// over the next 0.7 s. The whole overlay is one texture with its rectangle on
// the frame; the texture is drawn again only when what it shows changes
// (opacities count in tenths, so a fade redraws about ten times).
//
// Threads: one instance per compositor, called on its render thread, one
// frame at a time. The key-symbol table is built once per process, safely.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QRect>

#include "Model/Geometry.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/TimelineKeystrokeEvent.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {
class GpuContext;
}

class KeystrokeOverlayRenderer {
public:
    static constexpr double holdDuration = 0.3;
    static constexpr double fadeDuration = 0.7;
    static constexpr int maxVisible = 5;
    static constexpr double verticalWidthPt = 80;
    static constexpr double verticalHeightPt = 150;
    static constexpr double horizontalWidthPt = 250;
    static constexpr double horizontalHeightPt = 34;
    static constexpr double basePillHeight = 26;
    static constexpr double basePillSpacing = 4;
    static constexpr double basePillPaddingH = 10;

    struct VisibleEntry {
        TimelineKeystrokeEvent event;
        double opacity = 0;
    };

    struct Result {
        std::shared_ptr<const Gpu::Texture> texture; // null when nothing is shown
        Rect rect; // frame pixels, origin top-left; zero without a texture
        // The part of `rect` where the texture is not transparent (frame
        // pixels, origin top-left, with a margin bilinear sampling reaches):
        // the pills, from one side of the overlay's box.
        Rect ink;
    };

    // Textures are made in `context`, which must outlive the renderer.
    explicit KeystrokeOverlayRenderer(Gpu::GpuContext& context);

    // The overlay at `time`. `events`: enabled keystrokes in time order;
    // `position`: the overlay's centre as fractions of the frame (y from the
    // top); `renderSize`: frame pixels; the overlay is scaled by renderScale x
    // overlayScale. On the thread where the context is current.
    Result render(const std::vector<TimelineKeystrokeEvent>& events, double time, Point position, Size renderSize,
        double renderScale, double overlayScale, const KeystrokeOverlayStyling& styling);

    // Where the overlay goes in a frame of `renderSize` pixels (origin
    // top-left): centred on `position` (fractions of the frame, y from the
    // top), scaled by renderScale x overlayScale, then moved into the frame,
    // never shrunk. An overlay larger than the frame puts the edge its pills
    // start from on the frame's edge.
    static Rect overlayRect(Point position, Size renderSize, double renderScale, double overlayScale,
        const KeystrokeOverlayStyling& styling);
    // The pills shown at `time`, newest first, at most maxVisible.
    static std::vector<VisibleEntry> visibleEntries(const std::vector<TimelineKeystrokeEvent>& events, double time);
    // The label of a display string: "+"-separated key names, each replaced
    // by its symbol when it has one, joined without separator (UTF-8).
    static std::string symbolize(const std::string& displayString);
    // Key name to symbol, exactly the names the recorder writes.
    static const std::map<std::string, std::string>& keySymbols();

    // Times the overlay texture was drawn (tests: cache hits draw nothing).
    std::size_t rasterizeCount() const { return m_rasterizeCount; }

private:
    // The texture and the texels in it that are not transparent.
    std::pair<std::shared_ptr<const Gpu::Texture>, QRect> rasterize(const std::vector<VisibleEntry>& entries,
        const KeystrokeOverlayStyling& styling, double renderScale, double overlayScale);

    Gpu::GpuContext& m_context;
    std::shared_ptr<const Gpu::Texture> m_cachedTexture;
    std::size_t m_cachedHash = 0;
    QRect m_cachedInk; // the cached texture's texels that are not transparent
    std::size_t m_rasterizeCount = 0;
};
