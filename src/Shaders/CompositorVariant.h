// Which variant of "compositor_fragment" a frame needs: the preprocessor
// definitions that compile out the features the frame leaves off. The full
// function (no definitions) draws every frame correctly; a variant draws the
// frames it was picked for identically and faster on software rasterisers,
// which run every branch of a shader. Pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Shaders/ShaderTypes.h"

namespace Shaders {

// `annotations` are the frame's records (only the first annotationCount
// count); `boundTextureMask` has bit n set when texture slot n
// (CompositorTexture) holds a texture for this frame. The result lists
// "COMPOSITOR_<FEATURE> 0" for every feature the frame does not use, in a
// fixed order, so equal results name the same pipeline.
std::vector<std::string> compositorFragmentDefines(
    const CompositorUniforms& uniforms, std::span<const AnnotationData> annotations, unsigned boundTextureMask);

// One rectangle of the target (pixels, top-left origin) and the variant that
// draws it.
struct CompositorRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> defines;
    // Nothing but the inside of the screen: the screen texture at texture
    // coordinates that run linearly from (u0, v0) at the rectangle's top-left
    // corner to (u1, v1) at its bottom-right one (the corners of the pixels,
    // not their centres), made opaque. It can be drawn with "blit_texture"
    // (BLIT_OPAQUE 1) instead of the variant.
    bool screenOnly = false;
    // The region samples the screen texture (alone or under other layers);
    // then u0...v1 below are where, before the shader clamps them to the
    // crop: every region the screen reaches has them.
    bool samplesScreen = false;
    double u0 = 0;
    double v0 = 0;
    double u1 = 0;
    double v1 = 0;
    // Nothing but a solid or gradient background (or black): the colour
    // blends from fillStart to fillEnd as clamp(x * ramp[0] + y * ramp[1] +
    // ramp[2], 0, 1) at pixel centre (x, y). It can be drawn with
    // "canvas_fill" instead of the variant.
    bool backgroundOnly = false;
    Float4 fillStart;
    Float4 fillEnd;
    double ramp[3] = { 0, 0, 0 };
    // Nothing but such a background, the screen's shadow and the screen's
    // antialiased rounded edge (the rim around the inside of the screen),
    // with the screen texture bound: the fill fields above and `rim` say all
    // the shader computes there.
    bool screenRim = false;
    struct Rim {
        Float4 box; // the screen rectangle, top-left origin, as the shader forms it
        float cornerRadius = 0;
        bool shadow = false; // the shadow reaches the region
        float shadowSigma = 0.5f;
        float shadowOpacity = 0; // clamped to 0...1
        bool screen = false; // the screen's edge reaches the region
        bool zoomed = false; // the canvas point is zoomCentre + (p - box centre) / zoomScale
        float zoomScale = 1;
        Float2 zoomCentre;
        Float4 crop; // the part of the screen texture the box shows
    } rim;
};

// The frame split into rectangles that cover a `width` x `height` target
// once, each drawn by a variant that also leaves out the layers that cannot
// reach it: most of a frame is the inside of the screen (one texture sample)
// or bare background, while the camera bubble, cursor, click, annotations and
// overlays each touch a small part. Every layer is kept wherever it changes a
// pixel; the shadows, whose Gaussian tails never end, are cut where they
// would darken a pixel by less than 1/10000. Empty for an empty target.
//
// An overlay whose texture is transparent outside a part of its rectangle
// (a subtitle box or keystroke pills drawn into a wider texture) may say
// where that part is: its ink, in frame pixels with a top-left origin like
// its rectangle, beyond which sampling the texture finds nothing but
// transparent texels. The overlay's layer then reaches only there.
struct OverlayInk {
    std::optional<Float4> subtitle;
    std::optional<Float4> keystrokes;
};
std::vector<CompositorRegion> compositorRegions(const CompositorUniforms& uniforms,
    std::span<const AnnotationData> annotations, unsigned boundTextureMask, int width, int height,
    const OverlayInk& ink = {});

} // namespace Shaders
