#version 330 core
// The canvas renderer's fragment function: one output frame from the frame's
// CompositorUniforms, its AnnotationData records and the bound textures.
//
// Layers, bottom to top:
//   canvas (zoomed about zoomCenter): background, screen shadow, screen
//     (cropRect into screenRect, rounded), arrows / rectangles / blur boxes,
//     the text-annotation overlay, the zoom target marker;
//   frame (not zoomed): spotlight dimming, click indicator, cursor, camera
//     bubble, subtitle, keystroke overlay.
// Positions in the uniforms are output pixels with a top-left origin, except
// screenRect, which keeps the frame's bottom-left origin. Every texture is
// premultiplied BGRA with its first row at the top; the screen and camera
// frames are treated as opaque whatever their alpha bytes hold. A texture slot
// counts as bound only when its bit in boundTextureMask is set (the render
// pass sets it), so a flag that announces a missing texture draws nothing.
//
// Specialisation: every COMPOSITOR_* feature below is compiled in unless the
// pipeline defines it as 0. A frame that leaves a feature off can use a
// variant without it (Shaders/CompositorVariant.h picks the definitions):
// software rasterisers such as llvmpipe run every branch, so code a frame does
// not need still costs there.
//
// Region variants: the canvas renderer splits a frame into rectangles and
// draws each with the features that can reach it (Shaders/CompositorVariant.h
// works out where each one can). COMPOSITOR_SCREEN 0 marks pixels the screen
// does not touch; COMPOSITOR_BACKGROUND 0 marks pixels wholly inside the
// screen's rounded rectangle, where the opaque screen hides the background
// and its shadow, so only the screen is sampled.
//
// Gradient angles: 0 runs left to right, pi/2 top to bottom; the gradient line
// is scaled so that the two far corners get exactly the start and end colours.
// Shadows are Gaussian with sigma = radius / 2, centred under their shape.

#ifndef COMPOSITOR_BACKGROUND_IMAGE
#define COMPOSITOR_BACKGROUND_IMAGE 1
#endif
#ifndef COMPOSITOR_BACKGROUND
#define COMPOSITOR_BACKGROUND 1
#endif
#ifndef COMPOSITOR_SCREEN
#define COMPOSITOR_SCREEN 1
#endif
#ifndef COMPOSITOR_SCREEN_SHADOW
#define COMPOSITOR_SCREEN_SHADOW 1
#endif
#ifndef COMPOSITOR_ANNOTATIONS
#define COMPOSITOR_ANNOTATIONS 1
#endif
#ifndef COMPOSITOR_ARROWS
#define COMPOSITOR_ARROWS 1
#endif
#ifndef COMPOSITOR_BOXES
#define COMPOSITOR_BOXES 1
#endif
#ifndef COMPOSITOR_BLUR_FILL
#define COMPOSITOR_BLUR_FILL 1
#endif
#ifndef COMPOSITOR_SELECTION
#define COMPOSITOR_SELECTION 1
#endif
#ifndef COMPOSITOR_TEXT_OVERLAY
#define COMPOSITOR_TEXT_OVERLAY 1
#endif
#ifndef COMPOSITOR_ZOOM_TARGET
#define COMPOSITOR_ZOOM_TARGET 1
#endif
#ifndef COMPOSITOR_CLICK
#define COMPOSITOR_CLICK 1
#endif
#ifndef COMPOSITOR_CURSOR
#define COMPOSITOR_CURSOR 1
#endif
#ifndef COMPOSITOR_CAMERA
#define COMPOSITOR_CAMERA 1
#endif
#ifndef COMPOSITOR_CAMERA_BACKGROUND
#define COMPOSITOR_CAMERA_BACKGROUND 1
#endif
#ifndef COMPOSITOR_SUBTITLE
#define COMPOSITOR_SUBTITLE 1
#endif
#ifndef COMPOSITOR_KEYSTROKES
#define COMPOSITOR_KEYSTROKES 1
#endif

layout(std140) uniform CompositorUniforms {
    vec2 outputSize;
    vec2 screenSize;
    vec4 screenRect;
    vec4 cropRect;
    float screenCornerRadius;
    int backgroundType;
    float gradientAngle;
    uint reserved0;
    vec4 solidColor;
    vec4 gradientStart;
    vec4 gradientEnd;
    vec2 backgroundUVScale;
    vec2 backgroundUVOffset;
    int zoomEnabled;
    float zoomScale;
    vec2 zoomCenter;
    int clickActive;
    int clickStyle;
    float clickInnerRadius;
    float clickOuterRadius;
    float clickProgress;
    uint reserved1;
    vec2 clickPosition;
    int cursorEnabled;
    uint reserved2;
    vec2 cursorPosition;
    vec2 cursorSize;
    vec2 cursorHotspot;
    int cameraEnabled;
    float cameraCornerRadius;
    int cameraMaskShape;
    int cameraFillType;
    vec4 cameraRect;
    vec4 cameraInnerRect;
    vec4 cameraSolidColor;
    vec4 cameraGradientStart;
    vec4 cameraGradientEnd;
    float cameraGradientAngle;
    uint reserved3;
    vec2 cameraFaceCenter;
    int cameraBackgroundActive;
    int cameraBackgroundTransparent;
    float cameraBackgroundBlur;
    int annotationCount;
    int hasTextAnnotations;
    int hasBlurAnnotations;
    float screenShadowRadius;
    float screenShadowOpacity;
    vec2 cameraShadow;
    int hasSubtitle;
    uint reserved4;
    vec4 subtitleRect;
    int hasKeystrokes;
    uint reserved5;
    uint reserved6;
    uint reserved7;
    vec4 keystrokeRect;
    int showZoomTarget;
    uint reserved8;
    vec2 zoomTarget;
} u;

struct AnnotationData {
    int shapeType;
    int selected;
    float opacity;
    uint reserved0;
    vec2 p0;
    vec2 p1;
    vec4 color;
    float strokeWidth;
    int fillType;
    uint reserved1;
    uint reserved2;
    vec4 fillColor;
    float fillCornerRadius;
    uint reserved3;
    uint reserved4;
    uint reserved5;
};

layout(std140) uniform AnnotationBlock {
    AnnotationData annotations[32];
} a;

uniform sampler2D screenTexture;
uniform sampler2D cameraTexture;
uniform sampler2D maskTexture;
uniform sampler2D cursorTexture;
uniform sampler2D backgroundTexture;
uniform sampler2D blurredCameraTexture;
uniform sampler2D textAnnotationTexture;
uniform sampler2D blurredScreenTexture;
uniform sampler2D subtitleTexture;
uniform sampler2D keystrokeTexture;
uniform int boundTextureMask;

out vec4 fragColor;

const vec3 kAccent = vec3(0.0, 0.478, 1.0);

bool bound(int slot)
{
    return (boundTextureMask & (1 << slot)) != 0;
}

// Premultiplied `source` over `destination`.
vec4 over(vec4 destination, vec4 source)
{
    return source + destination * (1.0 - source.a);
}

vec4 premultiplied(vec4 colour)
{
    return vec4(colour.rgb * colour.a, colour.a);
}

vec4 opaque(vec4 sampled)
{
    return vec4(sampled.rgb, 1.0);
}

// Signed distance from p to a rectangle (x, y, width, height; top-left origin)
// with rounded corners; negative inside.
float roundedBoxDistance(vec2 p, vec4 rect, float radius)
{
    vec2 halfSize = max(rect.zw * 0.5, vec2(0.0));
    vec2 centre = rect.xy + halfSize;
    float r = clamp(radius, 0.0, min(halfSize.x, halfSize.y));
    vec2 q = abs(p - centre) - halfSize + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float segmentDistance(vec2 p, vec2 from, vec2 to)
{
    vec2 pa = p - from;
    vec2 ba = to - from;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-6), 0.0, 1.0);
    return length(pa - ba * h);
}

// Coverage of a pixel whose centre lies at signed distance d (in output
// pixels) from an edge: a one-pixel ramp.
float coverage(float d)
{
    return clamp(0.5 - d, 0.0, 1.0);
}

// Coverage of a line of width w centred on the edge at distance d.
float strokeCoverage(float d, float w)
{
    return coverage(abs(d) - w * 0.5);
}

float erfApprox(float x)
{
    // Abramowitz and Stegun 7.1.26; absolute error below 1.5e-7.
    float s = sign(x);
    x = abs(x);
    float t = 1.0 / (1.0 + 0.3275911 * x);
    float poly = ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t;
    return s * (1.0 - poly * exp(-x * x));
}

// A shape blurred with a Gaussian of this sigma, at distance d from its edge:
// exact for straight edges, close at rounded corners.
float shadowAlpha(float d, float sigma)
{
    return 0.5 - 0.5 * erfApprox(d / (sigma * 1.41421356));
}

float gradientPosition(vec2 uv, float angle)
{
    vec2 direction = vec2(cos(angle), sin(angle));
    float extent = max(abs(direction.x) + abs(direction.y), 1e-5);
    return clamp(0.5 + dot(uv - 0.5, direction) / extent, 0.0, 1.0);
}

// The screen rectangle with a top-left origin.
vec4 screenBox()
{
    return vec4(u.screenRect.x, u.outputSize.y - u.screenRect.y - u.screenRect.w, u.screenRect.zw);
}

vec4 cropBox()
{
    if (u.cropRect.z <= 0.0 || u.cropRect.w <= 0.0)
        return vec4(0.0, 0.0, 1.0, 1.0);
    return u.cropRect;
}

// Where on the recorded screen (texture coordinates) a canvas point falls.
vec2 screenUV(vec2 c, vec4 box)
{
    vec4 crop = cropBox();
    vec2 local = clamp((c - box.xy) / max(box.zw, vec2(1e-5)), 0.0, 1.0);
    return crop.xy + local * crop.zw;
}

vec4 background(vec2 c)
{
    vec2 uv = c / u.outputSize;
    if (u.backgroundType == 1)
        return vec4(u.solidColor.rgb, 1.0);
    if (u.backgroundType == 2)
        return vec4(mix(u.gradientStart.rgb, u.gradientEnd.rgb, gradientPosition(uv, u.gradientAngle)), 1.0);
#if COMPOSITOR_BACKGROUND_IMAGE
    if (u.backgroundType == 3 && bound(4)) {
        vec4 image = texture(backgroundTexture, uv * u.backgroundUVScale + u.backgroundUVOffset);
        return vec4(image.rgb, 1.0); // premultiplied over black
    }
#endif
    return vec4(0.0, 0.0, 0.0, 1.0);
}

// Signed distance to an arrow from `from` to `tip`: a round-capped shaft and
// a head whose length grows with the stroke width. The head is the
// intersection of its edges' half-planes, exact inside and close outside.
float arrowDistance(vec2 c, vec2 from, vec2 tip, float width)
{
    vec2 shaft = tip - from;
    float len = length(shaft);
    vec2 dir = len > 1e-4 ? shaft / len : vec2(1.0, 0.0);
    float headLength = min(max(width * 4.0, 10.0), len);
    float headHalfWidth = headLength * 0.6;
    vec2 q = c - tip;
    float back = -dot(q, dir);
    float side = abs(dot(q, vec2(-dir.y, dir.x)));
    float head = max((side * headLength - headHalfWidth * back) * inversesqrt(headLength * headLength + headHalfWidth * headHalfWidth),
                     back - headLength);
    float shaftDistance = segmentDistance(c, from, tip - dir * headLength * 0.7) - width * 0.5;
    return min(shaftDistance, head);
}

// Annotation i of the block, drawn over `colour` at canvas point c. Fields are
// read one by one: copying the whole record per pixel costs on llvmpipe.
vec4 drawAnnotation(vec4 colour, int i, vec2 c, float k, vec4 box)
{
    float fade = clamp(a.annotations[i].opacity, 0.0, 1.0);
    int shape = a.annotations[i].shapeType;
    vec2 origin = box.xy + a.annotations[i].p0 * box.zw;
    vec2 second = a.annotations[i].p1 * box.zw; // arrow: tip - box origin; boxes: size
    float strokeWidth = a.annotations[i].strokeWidth;
    vec4 stroke = premultiplied(a.annotations[i].color) * fade;
    float selection = 1e6; // distance to the selection mark

#if COMPOSITOR_ARROWS
    if (shape == 0) {
        vec2 tip = box.xy + second;
        float d = arrowDistance(c, origin, tip, max(strokeWidth, 1.0)) * k;
        colour = over(colour, stroke * coverage(d));
#if COMPOSITOR_SELECTION
        // Handles at both ends.
        selection = abs(min(length(c - origin), length(c - tip)) * k - 5.0) - 1.0;
#endif
    }
#endif

#if COMPOSITOR_BOXES
    if (shape != 0) {
        vec4 bounds = vec4(min(origin, origin + second), abs(second));
        float d = roundedBoxDistance(c, bounds, max(a.annotations[i].fillCornerRadius, 0.0)) * k;
        int fillType = a.annotations[i].fillType;
#if COMPOSITOR_BLUR_FILL
        if (fillType == 2 && bound(7))
            colour = over(colour, opaque(texture(blurredScreenTexture, screenUV(c, box))) * coverage(d) * fade);
#endif
        // A text box's colour fill is drawn by the text-annotation overlay.
        if (fillType == 1 && shape == 1)
            colour = over(colour, premultiplied(a.annotations[i].fillColor) * coverage(d) * fade);
        if (shape == 1 && strokeWidth > 0.0)
            colour = over(colour, stroke * strokeCoverage(d, strokeWidth * k));
#if COMPOSITOR_SELECTION
        selection = abs(d - (shape == 1 ? strokeWidth * k * 0.5 : 0.0) - 4.0) - 0.75;
#endif
    }
#endif

#if COMPOSITOR_SELECTION
    if (a.annotations[i].selected != 0)
        colour = over(colour, vec4(kAccent, 1.0) * coverage(selection) * fade);
#endif
    return colour;
}

vec4 drawZoomTarget(vec4 colour, vec2 c, float k, vec4 box)
{
    vec4 crop = cropBox();
    vec2 target = box.xy + (u.zoomTarget - crop.xy) / crop.zw * box.zw;
    float r = length(c - target) * k; // output pixels
    colour = over(colour, vec4(0.0, 0.0, 0.0, 0.35) * strokeCoverage(r - 14.0, 5.0));
    colour = over(colour, vec4(1.0) * strokeCoverage(r - 14.0, 2.5));
    colour = over(colour, vec4(kAccent, 1.0) * coverage(r - 4.0));
    return colour;
}

vec4 drawClickIndicator(vec4 colour, vec2 p)
{
    float progress = clamp(u.clickProgress, 0.0, 1.0);
    if (progress <= 0.0)
        return colour;
    float inner = max(u.clickInnerRadius, 0.0);
    float outer = max(u.clickOuterRadius, inner + 1.0);
    float r = length(p - u.clickPosition);
    vec4 white = vec4(1.0);
    vec4 shade = vec4(0.0, 0.0, 0.0, 0.3);

    if (u.clickStyle == 1) {
        // A filled dot.
        colour = over(colour, white * 0.6 * progress * coverage(r - outer));
    } else if (u.clickStyle == 2) {
        // Crosshair: two bars through the click with a thin ring around them.
        float thickness = max((outer - inner) * 0.35, 1.5);
        vec2 d = abs(p - u.clickPosition);
        float bars = min(max(d.x - thickness * 0.5, d.y - outer), max(d.y - thickness * 0.5, d.x - outer));
        colour = over(colour, shade * progress * coverage(bars - 1.0));
        colour = over(colour, white * progress * coverage(bars));
        colour = over(colour, white * progress * strokeCoverage(r - outer, 1.5));
    } else if (u.clickStyle == 3) {
        // Ripple: two thin rings travelling outward as the click fades.
        float spread = 1.0 - progress;
        float r1 = mix(inner, outer * 1.6, spread);
        float r2 = mix(inner, outer * 1.6, spread * 0.6);
        colour = over(colour, white * progress * strokeCoverage(r - r1, 2.0));
        colour = over(colour, white * 0.6 * progress * strokeCoverage(r - r2, 2.0));
    } else if (u.clickStyle == 4) {
        // Spotlight: the dimming happens below the indicator; a soft rim marks it.
        colour = over(colour, white * 0.5 * progress * strokeCoverage(r - outer * 3.0, 1.5));
    } else {
        // Ring (style 0 and any style this renderer does not know).
        float ring = max(inner - r, r - outer);
        colour = over(colour, shade * progress * coverage(ring - 1.0));
        colour = over(colour, white * 0.9 * progress * coverage(ring));
    }
    return colour;
}

vec4 drawCursor(vec4 colour, vec2 p)
{
    if (!bound(3) || u.cursorSize.x <= 0.0 || u.cursorSize.y <= 0.0)
        return colour;
    vec2 local = (p - (u.cursorPosition - u.cursorHotspot)) / u.cursorSize;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThanEqual(local, vec2(1.0))))
        return colour;
    return over(colour, texture(cursorTexture, local));
}

// Texture coordinates of the camera image for a point of the inner rectangle:
// the image fills the rectangle (cropping the overflow) and the visible window
// is centred on the face as far as the image allows.
vec2 cameraUV(vec2 local, vec2 innerSize)
{
    vec2 imageSize = vec2(textureSize(cameraTexture, 0));
    float s = max(innerSize.x / imageSize.x, innerSize.y / imageSize.y);
    vec2 visible = clamp(innerSize / (imageSize * s), vec2(0.0), vec2(1.0));
    vec2 centre = clamp(u.cameraFaceCenter, visible * 0.5, 1.0 - visible * 0.5);
    return centre + (local - 0.5) * visible;
}

vec4 cameraFill(vec2 p, vec4 rect)
{
    if (u.cameraFillType == 1)
        return vec4(u.cameraSolidColor.rgb, 1.0);
    vec2 uv = (p - rect.xy) / max(rect.zw, vec2(1e-5));
    return vec4(mix(u.cameraGradientStart.rgb, u.cameraGradientEnd.rgb, gradientPosition(uv, u.cameraGradientAngle)), 1.0);
}

vec4 drawCamera(vec4 colour, vec2 p)
{
    vec4 outerRect = u.cameraRect;
    vec4 innerRect = u.cameraInnerRect;
    if (innerRect.z <= 0.0 || innerRect.w <= 0.0)
        return colour;
    float inset = max(innerRect.x - outerRect.x, 0.0);
    float innerRadius;
    float outerRadius;
    if (u.cameraMaskShape == 1) {
        innerRadius = 0.5 * min(innerRect.z, innerRect.w);
        outerRadius = 0.5 * min(outerRect.z, outerRect.w);
    } else {
        innerRadius = max(u.cameraCornerRadius, 0.0);
        outerRadius = innerRadius + inset;
    }
    float outerDistance = roundedBoxDistance(p, outerRect, outerRadius);
    float innerDistance = roundedBoxDistance(p, innerRect, innerRadius);
    bool transparentBackground = u.cameraBackgroundActive != 0 && u.cameraBackgroundTransparent != 0;
    bool filled = u.cameraFillType == 1 || u.cameraFillType == 2;

    // A cut-out person with nothing behind has no bubble to cast a shadow.
    if (u.cameraShadow.x > 0.0 && u.cameraShadow.y > 0.0 && (filled || !transparentBackground)) {
        float d = filled ? outerDistance : innerDistance;
        colour = over(colour, vec4(0.0, 0.0, 0.0, clamp(u.cameraShadow.y, 0.0, 1.0) * shadowAlpha(d, max(u.cameraShadow.x * 0.5, 0.5))));
    }
    if (filled)
        colour = over(colour, cameraFill(p, outerRect) * coverage(outerDistance));

    float cover = coverage(innerDistance);
    if (cover <= 0.0 || !bound(1))
        return colour;
    vec2 local = clamp((p - innerRect.xy) / innerRect.zw, 0.0, 1.0);
    vec2 uv = cameraUV(local, innerRect.zw);
    vec4 camera = opaque(texture(cameraTexture, uv));
#if COMPOSITOR_CAMERA_BACKGROUND
    if (u.cameraBackgroundActive != 0 && bound(2)) {
        float person = texture(maskTexture, uv).r;
        if (transparentBackground) {
            camera *= person;
        } else {
            vec4 behind = bound(5) ? opaque(texture(blurredCameraTexture, uv)) : camera;
            camera = mix(behind, camera, person);
        }
    }
#endif
    return over(colour, camera * cover);
}

vec4 drawOverlay(vec4 colour, sampler2D overlay, vec4 rect, vec2 p)
{
    if (rect.z <= 0.0 || rect.w <= 0.0)
        return colour;
    vec2 local = (p - rect.xy) / rect.zw;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThanEqual(local, vec2(1.0))))
        return colour;
    return over(colour, texture(overlay, local));
}

void main()
{
    vec2 p = gl_FragCoord.xy;
    vec4 box = screenBox();

    // The canvas point behind this pixel: the zoom maps zoomCenter onto the
    // middle of the screen rectangle and scales everything around it by k.
    float k = 1.0;
    vec2 c = p;
    if (u.zoomEnabled != 0 && u.zoomScale > 0.0) {
        k = u.zoomScale;
        c = u.zoomCenter + (p - (box.xy + box.zw * 0.5)) / k;
    }

#if COMPOSITOR_BACKGROUND
    vec4 colour = background(c);

    float screenDistance = roundedBoxDistance(c, box, u.screenCornerRadius);
#if COMPOSITOR_SCREEN_SHADOW
    if (u.screenShadowRadius > 0.0 && u.screenShadowOpacity > 0.0) {
        float alpha = clamp(u.screenShadowOpacity, 0.0, 1.0) * shadowAlpha(screenDistance, max(u.screenShadowRadius * 0.5, 0.5));
        colour = over(colour, vec4(0.0, 0.0, 0.0, alpha));
    }
#endif
#if COMPOSITOR_SCREEN
    float screenCover = coverage(screenDistance * k);
    if (screenCover > 0.0 && box.z > 0.0 && box.w > 0.0) {
        vec4 screen = bound(0) ? opaque(texture(screenTexture, screenUV(c, box))) : vec4(0.0, 0.0, 0.0, 1.0);
        colour = over(colour, screen * screenCover);
    }
#endif
#else
    // Full cover by an opaque screen leaves exactly the screen's colour.
    vec4 colour = bound(0) ? opaque(texture(screenTexture, screenUV(c, box))) : vec4(0.0, 0.0, 0.0, 1.0);
#endif

#if COMPOSITOR_ANNOTATIONS
    int count = clamp(u.annotationCount, 0, 32);
    for (int i = 0; i < count; ++i)
        colour = drawAnnotation(colour, i, c, k, box);
#endif

#if COMPOSITOR_TEXT_OVERLAY
    if (u.hasTextAnnotations != 0 && bound(6) && all(greaterThanEqual(c, vec2(0.0))) && all(lessThan(c, u.outputSize)))
        colour = over(colour, texture(textAnnotationTexture, c / u.outputSize));
#endif

#if COMPOSITOR_ZOOM_TARGET
    if (u.showZoomTarget != 0)
        colour = drawZoomTarget(colour, c, k, box);
#endif

#if COMPOSITOR_CLICK
    if (u.clickActive != 0 && u.clickStyle == 4) {
        float r = length(p - u.clickPosition);
        float spot = max(u.clickOuterRadius, 1.0) * 3.0;
        float outside = smoothstep(spot, spot + max(u.clickOuterRadius, 1.0), r);
        colour.rgb *= 1.0 - 0.45 * clamp(u.clickProgress, 0.0, 1.0) * outside;
    }
    if (u.clickActive != 0)
        colour = drawClickIndicator(colour, p);
#endif

#if COMPOSITOR_CURSOR
    if (u.cursorEnabled != 0)
        colour = drawCursor(colour, p);
#endif

#if COMPOSITOR_CAMERA
    if (u.cameraEnabled != 0)
        colour = drawCamera(colour, p);
#endif

#if COMPOSITOR_SUBTITLE
    if (u.hasSubtitle != 0 && bound(8))
        colour = drawOverlay(colour, subtitleTexture, u.subtitleRect, p);
#endif
#if COMPOSITOR_KEYSTROKES
    if (u.hasKeystrokes != 0 && bound(9))
        colour = drawOverlay(colour, keystrokeTexture, u.keystrokeRect, p);
#endif

    fragColor = vec4(colour.rgb, 1.0);
}
