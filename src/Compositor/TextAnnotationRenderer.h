// The text annotations of a frame: every visible text box drawn, with its
// font, colour, alignment and optional rounded background, into one
// transparent overlay as large as the frame. The canvas renderer samples it at
// canvas (unzoomed) positions, so text stays on its box through a zoom.
//
// The overlay has the frame's own pixel size: boxes come from the screen
// rectangle in frame pixels, and font size, inset and corner radius are
// scaled by the render scale, so text keeps its size relative to the frame
// at every export resolution.
//
// A box's colour fill is drawn here and only here; a blur-filled box gets no
// fill from this renderer (the canvas draws the blur under the text).
//
// Threads: one instance per compositor, on its render thread, one frame at a
// time. The returned texture is overwritten by the next call.
#pragma once

#include <utility>
#include <vector>

#include <QImage>

#include "Model/Geometry.h"
#include "Model/TimelineAnnotation.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {
class GpuContext;
}

class TextAnnotationRenderer {
public:
    // An annotation and its opacity for this frame (the fade in and out);
    // later entries are drawn over earlier ones.
    using Entry = std::pair<TimelineAnnotation, float>;

    // Textures are made in `context`, which must outlive the renderer.
    explicit TextAnnotationRenderer(Gpu::GpuContext& context);

    // The overlay of `annotations`, or null when the list is empty or drawing
    // failed. `screenRect`: the screen image in frame pixels with the frame's
    // bottom-left origin, as the snapshot holds it; `renderSize`: frame pixels.
    const Gpu::Texture* render(
        const std::vector<Entry>& annotations, const Rect& screenRect, Size renderSize, double renderScale);

    // The size the overlay texture was made for.
    std::pair<int, int> overlaySize() const { return m_overlaySize; }

private:
    Gpu::GpuContext& m_context;
    Gpu::Texture m_overlayTexture;
    std::pair<int, int> m_overlaySize { 0, 0 };
    QImage m_bitmap; // reused while the size stays
};
