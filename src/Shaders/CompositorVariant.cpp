/*
 * Works out which compositor features a frame needs and cuts the frame into rectangles that each
 * need as few of them as possible. frameFeatures() reduces the uniforms, annotations and bound
 * textures to a bit set, and definesFor() turns a set into shader definitions. compositorRegions()
 * estimates where each layer can reach, lays a grid along those edges, gives each cell its own
 * feature set and merges equal cells into regions. Regions simple enough to be drawn without the
 * general variant also carry fill, texture or rim data.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "Shaders/CompositorVariant.h"

namespace Shaders {

namespace {

// The switchable features in the order their definitions are listed.
enum Feature : unsigned {
    backgroundImage,
    screenShadow,
    annotationLayer,
    arrows,
    boxes,
    blurFill,
    selection,
    textOverlay,
    zoomTarget,
    click,
    cursor,
    camera,
    cameraBackground,
    subtitle,
    keystrokes,
    // Always on for a whole frame; only regions turn them off.
    background,
    screen,
    featureCount,
};

// Indexed by Feature, as is the used[] array in frameFeatures(); a feature added to the enum needs
// an entry at the same position in both.
constexpr const char* kFeatureNames[featureCount] = {
    "COMPOSITOR_BACKGROUND_IMAGE",
    "COMPOSITOR_SCREEN_SHADOW",
    "COMPOSITOR_ANNOTATIONS",
    "COMPOSITOR_ARROWS",
    "COMPOSITOR_BOXES",
    "COMPOSITOR_BLUR_FILL",
    "COMPOSITOR_SELECTION",
    "COMPOSITOR_TEXT_OVERLAY",
    "COMPOSITOR_ZOOM_TARGET",
    "COMPOSITOR_CLICK",
    "COMPOSITOR_CURSOR",
    "COMPOSITOR_CAMERA",
    "COMPOSITOR_CAMERA_BACKGROUND",
    "COMPOSITOR_SUBTITLE",
    "COMPOSITOR_KEYSTROKES",
    "COMPOSITOR_BACKGROUND",
    "COMPOSITOR_SCREEN",
};

using Features = std::uint32_t;

constexpr Features bit(Feature feature)
{
    return Features(1) << feature;
}

std::size_t countedRecords(const CompositorUniforms& u, std::span<const AnnotationData> annotations)
{
    // Bounded by the uniform's count, kMaxAnnotations and the span itself, so first() never gets
    // more than exists: a count of 5 with 3 records gives 3, a negative count gives 0.
    return std::min<std::size_t>(std::size_t(std::clamp(u.annotationCount, 0, kMaxAnnotations)), annotations.size());
}

Features frameFeatures(const CompositorUniforms& u, std::span<const AnnotationData> annotations, unsigned mask)
{
    // A slot's enum value is its bit number in the mask.
    auto bound = [&](CompositorTexture slot) { return (mask & (1u << slot)) != 0; };
    bool hasArrows = false;
    bool hasBoxes = false;
    bool hasBlurFill = false;
    bool hasSelection = false;
    const std::size_t count = countedRecords(u, annotations);
    for (const AnnotationData& record : annotations.first(count)) {
        // Shape type 0 is an arrow and any other value counts as a box.
        hasArrows = hasArrows || record.shapeType == 0;
        hasBoxes = hasBoxes || record.shapeType != 0;
        hasBlurFill = hasBlurFill || (record.shapeType != 0 && record.fillType == 2);
        hasSelection = hasSelection || record.selected != 0;
    }
    // Listed in Feature order. A layer that depends on a texture counts as used only when that
    // texture is bound, whatever its uniform says.
    const bool used[featureCount] = {
        u.backgroundType == 3 && bound(backgroundTexture),
        u.screenShadowRadius > 0 && u.screenShadowOpacity > 0,
        count > 0,
        hasArrows,
        hasBoxes,
        hasBlurFill && bound(blurredScreenTexture),
        hasSelection,
        u.hasTextAnnotations != 0 && bound(textAnnotationTexture),
        u.showZoomTarget != 0,
        u.clickActive != 0,
        u.cursorEnabled != 0 && bound(cursorTexture),
        u.cameraEnabled != 0,
        u.cameraEnabled != 0 && u.cameraBackgroundActive != 0 && bound(maskTexture),
        u.hasSubtitle != 0 && bound(subtitleTexture),
        u.hasKeystrokes != 0 && bound(keystrokeTexture),
        true,
        true,
    };
    Features features = 0;
    for (unsigned f = 0; f < featureCount; ++f)
        if (used[f])
            features |= Features(1) << f;
    return features;
}

std::vector<std::string> definesFor(Features features)
{
    std::vector<std::string> defines;
    // Only the features that are off are listed, each as "NAME 0", so a set with all of them on
    // gives an empty list.
    for (unsigned f = 0; f < featureCount; ++f)
        if (!(features & (Features(1) << f)))
            defines.push_back(std::string(kFeatureNames[f]) + " 0");
    return defines;
}

// A rectangle of output pixels with a top-left origin: [x0, x1) x [y0, y1).
struct Area {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    // Written as a negation so that a NaN edge, which fails every comparison, also counts as
    // empty.
    bool isEmpty() const { return !(x0 < x1 && y0 < y1); }
    Area grownBy(double d) const { return { x0 - d, y0 - d, x1 + d, y1 + d }; }
    Area unitedWith(const Area& o) const
    {
        // Skipping empty operands keeps a default Area, which sits at 0,0, from stretching the
        // union to the frame's corner.
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        return { std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1) };
    }
    Area intersectedWith(const Area& o) const
    {
        // Rectangles that do not meet come out with x0 >= x1 or y0 >= y1, which isEmpty() reports.
        return { std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1) };
    }
};

Area areaOf(const Float4& rect)
{
    return { rect.x, rect.y, double(rect.x) + rect.z, double(rect.y) + rect.w };
}

// Where each switchable layer can change a pixel, in output pixels. Margins
// are generous: a layer drawn where it changes nothing costs time, never
// looks.
struct Reach {
    Features feature = 0;
    Area area;
};

// The shader's shadows are Gaussian with sigma = radius / 2; beyond four
// sigmas they lift a pixel by less than 1/20000 of full scale.
double shadowReach(double radius)
{
    // A radius of 20 gives sigma 10 and a reach of 42 pixels; sigma never drops below 0.5, so the
    // smallest reach is 4.
    return 4.0 * std::max(radius * 0.5, 0.5) + 2.0;
}

} // namespace

std::vector<std::string> compositorFragmentDefines(
    const CompositorUniforms& u, std::span<const AnnotationData> annotations, unsigned boundTextureMask)
{
    return definesFor(frameFeatures(u, annotations, boundTextureMask));
}

std::vector<CompositorRegion> compositorRegions(const CompositorUniforms& u,
    std::span<const AnnotationData> annotations, unsigned boundTextureMask, int width, int height,
    const OverlayInk& ink)
{
    if (width <= 0 || height <= 0)
        return {};
    const Features frame = frameFeatures(u, annotations, boundTextureMask);
    const Area whole { 0, 0, double(width), double(height) };

    // The screen rectangle (top-left origin) and the canvas-to-output map of
    // the zoom, exactly as the shader forms them.
    const double H = u.outputSize.y;
    // screenRect.y counts from the bottom edge, so it is flipped here: with an output height of
    // 1080, y = 100 and height 800, the box runs from 180 to 980.
    const Area box { u.screenRect.x, H - u.screenRect.y - u.screenRect.w, double(u.screenRect.x) + u.screenRect.z,
        H - u.screenRect.y };
    const bool zoomed = u.zoomEnabled != 0 && u.zoomScale > 0;
    const double k = zoomed ? u.zoomScale : 1.0;
    const double centreX = (box.x0 + box.x1) * 0.5;
    const double centreY = (box.y0 + box.y1) * 0.5;
    // Scales about zoomCenter and puts that point at the middle of the screen box. With k = 2,
    // zoomCenter.x = 300 and centreX = 500, canvas x = 350 lands at 600.
    auto toOutput = [&](const Area& c) -> Area {
        if (!zoomed || c.isEmpty())
            return c;
        return { centreX + (c.x0 - u.zoomCenter.x) * k, centreY + (c.y0 - u.zoomCenter.y) * k,
            centreX + (c.x1 - u.zoomCenter.x) * k, centreY + (c.y1 - u.zoomCenter.y) * k };
    };
    const bool hasScreen = u.screenRect.z > 0 && u.screenRect.w > 0;

    std::vector<Reach> reaches;
    // Inside the rounded rectangle by more than its corner radius and half a
    // pixel, the screen covers everything below it.
    Area interior;
    if (hasScreen) {
        // The 1/k term is one output pixel expressed in canvas units. With radius 12 and k = 2 the
        // inset is 13.5 canvas units, 27 output pixels, and the later shrink makes it 28. If the
        // inset uses up the box, the interior is empty and the background is kept everywhere.
        const double inset = std::max(double(u.screenCornerRadius), 0.0) + 1.0 / k + 1.0;
        interior = toOutput({ box.x0 + inset, box.y0 + inset, box.x1 - inset, box.y1 - inset }).grownBy(-1.0);
        reaches.push_back({ bit(screen), toOutput(box.grownBy(0.5 / k + 1.0)).grownBy(1.0) });
    }
    if (frame & bit(screenShadow))
        reaches.push_back({ bit(screenShadow), toOutput(box.grownBy(shadowReach(u.screenShadowRadius))).grownBy(1.0) });

    if (frame & bit(annotationLayer)) {
        Area shapes;
        const Area canvasBox = box;
        const double bw = canvasBox.x1 - canvasBox.x0;
        const double bh = canvasBox.y1 - canvasBox.y0;
        for (const AnnotationData& record : annotations.first(countedRecords(u, annotations))) {
            const double ox = canvasBox.x0 + record.p0.x * bw;
            const double oy = canvasBox.y0 + record.p0.y * bh;
            // p0 and p1 are fractions of the screen box, but p1 is an end point for arrows and a
            // size for boxes. For a box starting at 100 and 1000 wide, p0.x = 0.2 and p1.x = 0.5
            // end at 600 for an arrow and at 800 for a box.
            const double ex = record.shapeType == 0 ? canvasBox.x0 + record.p1.x * bw : ox + record.p1.x * bw;
            const double ey = record.shapeType == 0 ? canvasBox.y0 + record.p1.y * bh : oy + record.p1.y * bh;
            // Arrow heads, strokes, round caps and selection handles.
            const double w = std::max(double(record.strokeWidth), 1.0);
            // Dividing by k keeps the 8-pixel allowance constant on the output under zoom. A
            // stroke of 4 without zoom pads by 9.6 + 4 + 8 + 2 = 23.6.
            const double pad = 0.6 * std::max(4.0 * w, 10.0) + w + 8.0 / k + 2.0;
            // Min and max put the corners in order, since an arrow may point left or up. All
            // shapes share one area, so distant annotations also claim the space between them.
            shapes = shapes.unitedWith(
                Area { std::min(ox, ex), std::min(oy, ey), std::max(ox, ex), std::max(oy, ey) }.grownBy(pad));
        }
        reaches.push_back({ bit(annotationLayer), toOutput(shapes).grownBy(1.0) });
    }
    if (frame & bit(textOverlay))
        reaches.push_back({ bit(textOverlay), toOutput({ 0, 0, u.outputSize.x, u.outputSize.y }).grownBy(1.0) });
    if (frame & bit(zoomTarget))
        reaches.push_back({ bit(zoomTarget), whole });
    if (frame & bit(click)) {
        // The spotlight dims the whole frame; every other style stays near
        // the click.
        const double inner = std::max(double(u.clickInnerRadius), 0.0);
        const double outer = std::max(double(u.clickOuterRadius), inner + 1.0);
        // An inner radius of 10 and an outer one of 30 give a reach of 48 + 10 + 4 = 62 pixels.
        const double reach = 1.6 * outer + inner + 4.0;
        reaches.push_back({ bit(click),
            u.clickStyle == 4 ? whole
                              : Area { u.clickPosition.x - reach, u.clickPosition.y - reach, u.clickPosition.x + reach,
                                  u.clickPosition.y + reach } });
    }
    if (frame & bit(cursor)) {
        const double x = double(u.cursorPosition.x) - u.cursorHotspot.x;
        const double y = double(u.cursorPosition.y) - u.cursorHotspot.y;
        reaches.push_back({ bit(cursor), Area { x, y, x + u.cursorSize.x, y + u.cursorSize.y }.grownBy(1.0) });
    }
    if (frame & bit(camera)) {
        const bool shadow = u.cameraShadow.x > 0 && u.cameraShadow.y > 0;
        // Both camera features share one reach; featuresOf() masks it with the frame's set, so the
        // camera background is not switched on where the frame has it off.
        reaches.push_back({ bit(camera) | bit(cameraBackground),
            areaOf(u.cameraRect)
                .unitedWith(areaOf(u.cameraInnerRect))
                .grownBy(shadow ? shadowReach(u.cameraShadow.x) : 2.0) });
    }
    // An overlay reaches its ink, within its rectangle.
    auto overlayReach = [](const Float4& rect, const std::optional<Float4>& inked) {
        // Without a known ink rectangle, the whole overlay rectangle counts as inked.
        const Area area = inked ? areaOf(rect).intersectedWith(areaOf(*inked)) : areaOf(rect);
        return area.isEmpty() ? Area {} : area.grownBy(1.0);
    };
    if (frame & bit(subtitle))
        reaches.push_back({ bit(subtitle), overlayReach(u.subtitleRect, ink.subtitle) });
    if (frame & bit(keystrokes))
        reaches.push_back({ bit(keystrokes), overlayReach(u.keystrokeRect, ink.keystrokes) });

    // Whole pixels: reaches grow outward, the interior shrinks inward.
    struct Span {
        int x0, y0, x1, y1;
        bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
    };
    // Clamping before the cast matters: converting a double outside int's range is undefined
    // behaviour.
    auto clampX = [&](double v) { return int(std::clamp(v, 0.0, double(width))); };
    auto clampY = [&](double v) { return int(std::clamp(v, 0.0, double(height))); };
    // Edges 10.2 to 20.7 become 10 to 21 here, but 11 to 20 in inward(). A non-empty area with an
    // infinite edge errs the same way: the whole frame here, nothing there.
    auto outward = [&](const Area& a) -> Span {
        if (a.isEmpty() || !std::isfinite(a.x0) || !std::isfinite(a.y0) || !std::isfinite(a.x1) || !std::isfinite(a.y1))
            return { 0, 0, a.isEmpty() ? 0 : width, a.isEmpty() ? 0 : height };
        return { clampX(std::floor(a.x0)), clampY(std::floor(a.y0)), clampX(std::ceil(a.x1)), clampY(std::ceil(a.y1)) };
    };
    auto inward = [&](const Area& a) -> Span {
        if (a.isEmpty() || !std::isfinite(a.x0) || !std::isfinite(a.y0) || !std::isfinite(a.x1) || !std::isfinite(a.y1))
            return { 0, 0, 0, 0 };
        return { clampX(std::ceil(a.x0)), clampY(std::ceil(a.y0)), clampX(std::floor(a.x1)), clampY(std::floor(a.y1)) };
    };
    const Span inside = inward(interior);
    std::vector<std::pair<Features, Span>> spans;
    for (const Reach& reach : reaches)
        spans.emplace_back(reach.feature, outward(reach.area));

    // The grid of every span edge: each cell lies wholly in or out of each span.
    std::vector<int> xs { 0, width };
    std::vector<int> ys { 0, height };
    auto addEdges = [&](const Span& s) {
        // An empty span switches nothing on, so its edges would only split cells needlessly.
        if (s.isEmpty())
            return;
        xs.insert(xs.end(), { s.x0, s.x1 });
        ys.insert(ys.end(), { s.y0, s.y1 });
    };
    addEdges(inside);
    for (const auto& [feature, span] : spans)
        addEdges(span);
    for (auto* v : { &xs, &ys }) {
        std::sort(v->begin(), v->end());
        // Duplicates must go, or neighbouring edges would form cells of zero width or height.
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }

    // Features every region keeps: those the frame uses and no reach limits.
    Features local = 0;
    for (const auto& [feature, span] : spans)
        local |= feature;
    // What stays is the background image, the annotation sub-features and, when the screen
    // rectangle is empty and so has no reach, the screen itself. featuresOf() narrows the first
    // two further.
    const Features everywhere = frame & ~local & ~bit(background);

    auto featuresOf = [&](int x0, int y0, int x1, int y1) {
        Features f = everywhere;
        // Since the grid holds the edges of every non-empty span, a cell that overlaps a span lies
        // entirely within it.
        for (const auto& [feature, span] : spans)
            if (x0 < span.x1 && span.x0 < x1 && y0 < span.y1 && span.y0 < y1)
                f |= feature & frame;
        // Background may be dropped only when the whole cell is inside the covered interior; a
        // cell touching the rim or corners still shows it.
        if (!(x0 >= inside.x0 && x1 <= inside.x1 && y0 >= inside.y0 && y1 <= inside.y1 && !inside.isEmpty()))
            f |= bit(background) | (frame & bit(backgroundImage));
        else
            f &= ~(bit(screenShadow) | bit(backgroundImage)); // hidden under the screen
        // The sub-features mean nothing without the annotation layer. Clearing them makes such
        // cells compare equal, so they merge and can qualify as background-only or screen-only.
        if (!(f & bit(annotationLayer)))
            f &= ~(bit(arrows) | bit(boxes) | bit(blurFill) | bit(selection));
        return f;
    };

    // Runs of equal cells along each row band, then equal runs joined down.
    struct Open {
        // A rectangle still growing downward: its columns, top edge and features are fixed, and
        // its bottom is supplied when emit() is called.
        int x0, x1, y0;
        Features features;
    };
    std::vector<CompositorRegion> regions;
    // Caches the definition list for each feature set, as many regions share one.
    std::map<Features, std::vector<std::string>> definitions;
    // Texture coordinates of the screen at an output point, as the shader
    // computes them inside the screen (where its clamp does nothing).
    const bool cropped = u.cropRect.z > 0 && u.cropRect.w > 0;
    const double cropX = cropped ? u.cropRect.x : 0.0;
    const double cropY = cropped ? u.cropRect.y : 0.0;
    const double cropW = cropped ? u.cropRect.z : 1.0;
    const double cropH = cropped ? u.cropRect.w : 1.0;
    // Undoes the zoom, then maps the position within the box into the crop. Without zoom, with a
    // box from 100 to 900 and a crop starting at 0.25 and 0.5 wide, x = 500 gives 0.25 + 0.5 * 0.5
    // = 0.5.
    auto screenUV = [&](double px, double py) {
        const double cx = zoomed ? u.zoomCenter.x + (px - centreX) / k : px;
        const double cy = zoomed ? u.zoomCenter.y + (py - centreY) / k : py;
        return std::pair { cropX + (cx - box.x0) / std::max(box.x1 - box.x0, 1e-5) * cropW,
            cropY + (cy - box.y0) / std::max(box.y1 - box.y0, 1e-5) * cropH };
    };
    const bool screenBound = (boundTextureMask & (1u << screenTexture)) != 0;
    // The background as an affine ramp of the pixel position: the shader's
    // gradient position is affine in the canvas point, which is affine in
    // the pixel position. An image background keeps the variant.
    const bool fillable = u.backgroundType != 3 || !(boundTextureMask & (1u << backgroundTexture));
    // These defaults hold for any background that is neither solid nor gradient, including an
    // image whose texture is not bound: opaque black with a flat ramp.
    Float4 fillStart { 0, 0, 0, 1 };
    Float4 fillEnd { 0, 0, 0, 1 };
    double ramp[3] = { 0, 0, 0 };
    if (u.backgroundType == 1) {
        fillStart = fillEnd = { u.solidColor.x, u.solidColor.y, u.solidColor.z, 1 };
    } else if (u.backgroundType == 2) {
        fillStart = { u.gradientStart.x, u.gradientStart.y, u.gradientStart.z, 1 };
        fillEnd = { u.gradientEnd.x, u.gradientEnd.y, u.gradientEnd.z, 1 };
        const double dx = std::cos(double(u.gradientAngle));
        const double dy = std::sin(double(u.gradientAngle));
        // Normalises the ramp so that it runs from 0 to 1 between opposite edges or corners: at
        // angle 0 the extent is 1, and t is 0 at the left edge and 1 at the right.
        const double extent = std::max(std::abs(dx) + std::abs(dy), 1e-5);
        const double W = std::max(double(u.outputSize.x), 1e-5);
        const double Hs = std::max(double(u.outputSize.y), 1e-5);
        // c = a * p + b per axis, then t = 0.5 + ((c.x / W - 0.5) dx + (c.y / H - 0.5) dy) / extent.
        const double a = zoomed ? 1.0 / k : 1.0;
        // The offset of the inverse zoom. With k = 2, zoomCenter.x = 300 and centreX = 500 it is
        // 50, so output x = 500 maps back to 500 / 2 + 50 = 300.
        const double bx = zoomed ? u.zoomCenter.x - centreX / k : 0.0;
        const double by = zoomed ? u.zoomCenter.y - centreY / k : 0.0;
        ramp[0] = a / W * dx / extent;
        ramp[1] = a / Hs * dy / extent;
        ramp[2] = 0.5 + ((bx / W - 0.5) * dx + (by / Hs - 0.5) * dy) / extent;
    }
    // What the shader computes in a rim region, in its single precision.
    const Features rimFeatures = bit(background) | bit(screenShadow) | bit(screen);
    CompositorRegion::Rim rim;
    rim.box = { u.screenRect.x, u.outputSize.y - u.screenRect.y - u.screenRect.w, u.screenRect.z, u.screenRect.w };
    rim.cornerRadius = u.screenCornerRadius;
    rim.shadowSigma = std::max(u.screenShadowRadius * 0.5f, 0.5f);
    rim.shadowOpacity = std::clamp(u.screenShadowOpacity, 0.0f, 1.0f);
    rim.zoomed = zoomed;
    rim.zoomScale = zoomed ? u.zoomScale : 1.0f;
    rim.zoomCentre = u.zoomCenter;
    rim.crop = cropped ? u.cropRect : Float4 { 0, 0, 1, 1 };
    auto emit = [&](const Open& o, int y1) {
        auto found = definitions.find(o.features);
        if (found == definitions.end())
            found = definitions.emplace(o.features, definesFor(o.features)).first;
        CompositorRegion region;
        region.x = o.x0;
        region.y = o.y0;
        region.width = o.x1 - o.x0;
        region.height = y1 - o.y0;
        region.defines = found->second;
        // Needs exactly the background bit: any other layer in the cell rules out a plain fill.
        if (o.features == bit(background) && fillable) {
            region.backgroundOnly = true;
            region.fillStart = fillStart;
            region.fillEnd = fillEnd;
            std::copy(std::begin(ramp), std::end(ramp), std::begin(region.ramp));
        }
        if ((o.features & bit(screen)) && screenBound) {
            region.samplesScreen = true;
            // The mapping is affine, so the coordinates at two opposite corners determine those of
            // every pixel between them.
            std::tie(region.u0, region.v0) = screenUV(o.x0, o.y0);
            std::tie(region.u1, region.v1) = screenUV(o.x1, y1);
            region.screenOnly = o.features == bit(screen);
        }
        // Accepts background together with shadow, screen or both, and nothing else. Background
        // alone is excluded because the plain fill above already covers it.
        if ((o.features & ~rimFeatures) == 0 && (o.features & bit(background)) && o.features != bit(background)
            && fillable && screenBound) {
            region.screenRim = true;
            region.fillStart = fillStart;
            region.fillEnd = fillEnd;
            std::copy(std::begin(ramp), std::end(ramp), std::begin(region.ramp));
            region.rim = rim;
            region.rim.shadow = (o.features & bit(screenShadow)) != 0;
            region.rim.screen = (o.features & bit(screen)) != 0;
        }
        regions.push_back(std::move(region));
    };
    std::vector<Open> open;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        std::vector<Open> row;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const Features f = featuresOf(xs[i], ys[j], xs[i + 1], ys[j + 1]);
            // Cells are visited left to right, so a cell with the same features simply extends the
            // last run.
            if (!row.empty() && row.back().features == f && row.back().x1 == xs[i])
                row.back().x1 = xs[i + 1];
            else
                row.push_back({ xs[i], xs[i + 1], ys[j], f });
        }
        std::vector<Open> next;
        for (Open& run : row) {
            // A run continues one from the band above only if both its columns and its features
            // match. The older entry is carried on because it holds the original top edge.
            auto same = std::find_if(open.begin(), open.end(),
                [&](const Open& o) { return o.x0 == run.x0 && o.x1 == run.x1 && o.features == run.features; });
            if (same != open.end()) {
                next.push_back(*same);
                open.erase(same);
            } else {
                next.push_back(run);
            }
        }
        // Whatever is left in open found no continuation in this band, so it ends at the band's
        // top.
        for (const Open& o : open)
            emit(o, ys[j]);
        open = std::move(next);
    }
    // Edges are clamped to the frame and ys contains the height, so the runs still open after the
    // last band end there.
    for (const Open& o : open)
        emit(o, height);
    // Regions of one variant next to each other: one pipeline change each.
    std::stable_sort(regions.begin(), regions.end(),
        [](const CompositorRegion& a, const CompositorRegion& b) { return a.defines < b.defines; });
    // Every grid cell went into exactly one region, so the regions tile the frame without overlap
    // and their sorted order implies no layering.
    return regions;
}

} // namespace Shaders
