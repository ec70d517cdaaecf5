#include "Shaders/CompositorVariant.h"

#include <algorithm>

namespace Shaders {

std::vector<std::string> compositorFragmentDefines(
    const CompositorUniforms& u, std::span<const AnnotationData> annotations, unsigned boundTextureMask)
{
    auto bound = [&](CompositorTexture slot) { return (boundTextureMask & (1u << slot)) != 0; };
    bool arrows = false;
    bool boxes = false;
    bool blurFill = false;
    bool selection = false;
    const auto count
        = std::min<std::size_t>(std::size_t(std::clamp(u.annotationCount, 0, kMaxAnnotations)), annotations.size());
    for (const AnnotationData& record : annotations.first(count)) {
        arrows = arrows || record.shapeType == 0;
        boxes = boxes || record.shapeType != 0;
        blurFill = blurFill || (record.shapeType != 0 && record.fillType == 2);
        selection = selection || record.selected != 0;
    }
    const struct {
        const char* feature;
        bool used;
    } features[] = {
        { "COMPOSITOR_BACKGROUND_IMAGE", u.backgroundType == 3 && bound(backgroundTexture) },
        { "COMPOSITOR_SCREEN_SHADOW", u.screenShadowRadius > 0 && u.screenShadowOpacity > 0 },
        { "COMPOSITOR_ANNOTATIONS", count > 0 },
        { "COMPOSITOR_ARROWS", arrows },
        { "COMPOSITOR_BOXES", boxes },
        { "COMPOSITOR_BLUR_FILL", blurFill && bound(blurredScreenTexture) },
        { "COMPOSITOR_SELECTION", selection },
        { "COMPOSITOR_TEXT_OVERLAY", u.hasTextAnnotations != 0 && bound(textAnnotationTexture) },
        { "COMPOSITOR_ZOOM_TARGET", u.showZoomTarget != 0 },
        { "COMPOSITOR_CLICK", u.clickActive != 0 },
        { "COMPOSITOR_CURSOR", u.cursorEnabled != 0 && bound(cursorTexture) },
        { "COMPOSITOR_CAMERA", u.cameraEnabled != 0 },
        { "COMPOSITOR_CAMERA_BACKGROUND", u.cameraEnabled != 0 && u.cameraBackgroundActive != 0 && bound(maskTexture) },
        { "COMPOSITOR_SUBTITLE", u.hasSubtitle != 0 && bound(subtitleTexture) },
        { "COMPOSITOR_KEYSTROKES", u.hasKeystrokes != 0 && bound(keystrokeTexture) },
    };
    std::vector<std::string> defines;
    for (const auto& feature : features) {
        if (!feature.used)
            defines.push_back(std::string(feature.feature) + " 0");
    }
    return defines;
}

} // namespace Shaders
