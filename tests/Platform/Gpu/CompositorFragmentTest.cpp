// "compositor_fragment" drawn with known records; frames are checked at probe
// points, never compared whole.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include <QPainter>

#include "Platform/Gpu/Pipeline.h"
#include "Platform/Gpu/ProcessorDraw.h"
#include "Platform/Gpu/RegionDraw.h"
#include "Platform/Gpu/RenderPass.h"
#include "Shaders/CompositorVariant.h"
#include "Shaders/ShaderTypes.h"
#include "Support/GpuTest.h"

using namespace Gpu;
using Shaders::AnnotationData;
using Shaders::CompositorUniforms;
using Shaders::Float2;
using Shaders::Float4;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

Float4 colourOf(QColor colour)
{
    return { float(colour.redF()), float(colour.greenF()), float(colour.blueF()), 1.0f };
}

QColor mix(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QColor scaled(QColor colour, double factor)
{
    return QColor::fromRgbF(
        float(colour.redF() * factor), float(colour.greenF() * factor), float(colour.blueF() * factor));
}

const QColor kBackground(230, 77, 51);
const QColor kScreen(40, 160, 220);

// A 320 x 180 frame with a solid background and no screen.
CompositorUniforms baseUniforms()
{
    CompositorUniforms u;
    u.outputSize = { kWidth, kHeight };
    u.cropRect = { 0, 0, 1, 1 };
    u.zoomScale = 1;
    u.backgroundType = 1;
    u.solidColor = colourOf(kBackground);
    return u;
}

// The screen drawn at x 60...260 and, with the frame's bottom-left origin,
// y 20...140, i.e. rows 40...160 of the image.
void placeScreen(CompositorUniforms& u)
{
    u.screenRect = { 60, 20, 200, 120 };
    u.screenSize = { 200, 120 };
}

QImage quadrants()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    painter.fillRect(32, 0, 32, 32, Qt::green);
    painter.fillRect(0, 32, 32, 32, Qt::blue);
    painter.fillRect(32, 32, 32, 32, Qt::white);
    return image;
}

// The full function, the variant compiled for the frame's features, or the
// frame split into regions, each with its own variant (as the canvas renderer
// draws it), the inside of the screen, the bare background and the rim of
// the screen drawn by the GPU or by the processor (as the canvas renderer
// draws them on a software rasteriser).
enum class Variant { full, forFrame, regions, regionsScreenOnProcessor };

class CompositorFragmentTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        m_descriptor.vertexFunction = "compositor_vertex";
        m_descriptor.fragmentFunction = "compositor_fragment";
        for (int slot = 0; slot < int(Shaders::kCompositorSamplerNames.size()); ++slot)
            m_descriptor.textureSlots.emplace_back(Shaders::kCompositorSamplerNames[std::size_t(slot)], slot);
        m_descriptor.uniformBlockSlots
            = { { std::string(Shaders::kCompositorUniformsBlock), Shaders::kCompositorUniformsSlot },
                  { std::string(Shaders::kAnnotationBlock), Shaders::kAnnotationSlot } };
        auto pipeline = Pipeline::create(*m_context, m_descriptor);
        ASSERT_TRUE(pipeline) << pipeline.error().message();
        m_pipeline = std::move(*pipeline);
    }

    // Draws one frame the way the canvas renderer does: the record and the
    // annotations inline, 96 zero bytes when there are no annotations.
    QImage render(const CompositorUniforms& u, const std::vector<AnnotationData>& annotations = {},
        const std::map<int, const Texture*>& textures = {}, int width = kWidth, int height = kHeight,
        Variant variant = Variant::full)
    {
        const Pipeline* pipeline = m_pipeline.get();
        if (variant == Variant::forFrame) {
            unsigned mask = 0;
            for (const auto& [slot, texture] : textures)
                mask |= 1u << slot;
            PipelineDescriptor descriptor = m_descriptor;
            descriptor.defines = Shaders::compositorFragmentDefines(u, annotations, mask);
            auto specialised = m_context->pipeline(descriptor);
            EXPECT_TRUE(specialised) << specialised.error().message();
            pipeline = *specialised;
        }
        auto target = Texture::create(*m_context, width, height);
        EXPECT_TRUE(target);
        auto pass = RenderPass::begin(*m_context, *target, ClearColor { 0, 0, 0, 1 });
        EXPECT_TRUE(pass);
        pass->setPipeline(*pipeline);
        pass->setUniformBytes(Shaders::kCompositorUniformsSlot, &u, sizeof u);
        const AnnotationData none;
        if (annotations.empty())
            pass->setUniformBytes(Shaders::kAnnotationSlot, &none, sizeof none);
        else
            pass->setUniformBytes(Shaders::kAnnotationSlot, annotations.data(), annotations.size() * sizeof none);
        for (const auto& [slot, texture] : textures)
            pass->setTexture(slot, *texture);
        std::vector<Shaders::CompositorRegion> onProcessor;
        if (variant == Variant::regions || variant == Variant::regionsScreenOnProcessor) {
            unsigned mask = 0;
            for (const auto& [slot, texture] : textures)
                mask |= 1u << slot;
            auto regions = Shaders::compositorRegions(u, annotations, mask, width, height, m_ink);
            EXPECT_FALSE(regions.empty());
            if (variant == Variant::regionsScreenOnProcessor) {
                std::erase_if(regions, [&](const Shaders::CompositorRegion& region) {
                    if (drawsOnProcessor(region))
                        onProcessor.push_back(region);
                    return drawsOnProcessor(region);
                });
            }
            auto drawn = drawCompositorRegions(*m_context, *pass, m_descriptor, regions);
            EXPECT_TRUE(drawn) << drawn.error().message();
        } else {
            auto drawn = pass->draw(Primitive::triangles, 0, 6);
            EXPECT_TRUE(drawn) << drawn.error().message();
        }
        auto image = target->toImage();
        EXPECT_TRUE(image);
        if (!image)
            return QImage();
        if (!onProcessor.empty()) {
            QImage screen;
            if (textures.contains(Shaders::screenTexture))
                screen = *textures.at(Shaders::screenTexture)->toImage();
            const ImageView source { screen.constBits(), screen.width(), screen.height(), int(screen.bytesPerLine()) };
            for (const Shaders::CompositorRegion& region : onProcessor) {
                // In two parts, as workers split a region.
                const int half = region.height / 2;
                drawRegionOnProcessor(source, region, image->bits(), int(image->bytesPerLine()), 0, half);
                drawRegionOnProcessor(source, region, image->bits(), int(image->bytesPerLine()), half, region.height);
            }
        }
        return *image;
    }

    // Where the overlays' textures are not transparent, as the canvas
    // renderer passes it to the regions.
    Shaders::OverlayInk m_ink;

    // The frame's own variant, and the frame drawn in regions, draw what the
    // full function draws (every pixel of the regions: a gap or a layer cut
    // short shows at their edges).
    void expectVariantMatches(const QImage& full, const CompositorUniforms& u,
        const std::vector<AnnotationData>& annotations, const std::map<int, const Texture*>& textures)
    {
        const QImage specialised = render(u, annotations, textures, full.width(), full.height(), Variant::forFrame);
        int worst = 0;
        for (int y = 0; y < full.height(); y += 2)
            for (int x = 0; x < full.width(); x += 2)
                worst = std::max(worst, channelDistance(specialised.pixel(x, y), QColor(full.pixel(x, y))));
        EXPECT_LE(worst, 1);
        for (Variant drawn : { Variant::regions, Variant::regionsScreenOnProcessor }) {
            const QImage regions = render(u, annotations, textures, full.width(), full.height(), drawn);
            int worstInRegions = 0;
            QPoint at;
            for (int y = 0; y < full.height(); ++y)
                for (int x = 0; x < full.width(); ++x) {
                    const int d = channelDistance(regions.pixel(x, y), QColor(full.pixel(x, y)));
                    if (d > worstInRegions) {
                        worstInRegions = d;
                        at = QPoint(x, y);
                    }
                }
            EXPECT_LE(worstInRegions, 1) << "at " << at.x() << ", " << at.y()
                                         << (drawn == Variant::regions ? "" : ", plain parts on the processor");
        }
    }

    PipelineDescriptor m_descriptor;
    std::unique_ptr<Pipeline> m_pipeline;
};

} // namespace

TEST_F(CompositorFragmentTest, UniformBlocksHaveTheByteLayoutOfTheCppRecords)
{
    EXPECT_EQ(m_pipeline->uniformBlockSize(Shaders::kCompositorUniformsBlock), 432);
    for (const auto& field : Shaders::kCompositorUniformsFields)
        EXPECT_EQ(m_pipeline->uniformOffset(field.name), std::optional<int>(int(field.offset))) << field.name;

    EXPECT_EQ(m_pipeline->uniformBlockSize(Shaders::kAnnotationBlock), 3072);
    for (int record : { 0, 1, 31 }) {
        for (const auto& field : Shaders::kAnnotationDataFields) {
            const std::string name
                = "AnnotationBlock.annotations[" + std::to_string(record) + "]." + std::string(field.name);
            EXPECT_EQ(m_pipeline->uniformOffset(name), std::optional<int>(record * 96 + int(field.offset))) << name;
        }
    }
}

TEST_F(CompositorFragmentTest, ScreenSitsOnTheBackgroundWithRoundedCornersAndAFallingShadow)
{
    CompositorUniforms u = baseUniforms();
    placeScreen(u);
    u.screenCornerRadius = 20;
    u.screenShadowRadius = 16;
    u.screenShadowOpacity = 0.8f;
    const Texture screen = solidTexture(64, 36, kScreen);
    const QImage frame = render(u, {}, { { Shaders::screenTexture, &screen } });
    frame.save(testOutputPath("compositor_screen_probe.png"));

    // Solid background far from the screen; the screen inside its rectangle,
    // whose rows are flipped from the frame's bottom-left origin.
    EXPECT_PIXEL_NEAR(frame, 2, 2, kBackground, 1);
    EXPECT_PIXEL_NEAR(frame, 160, 100, kScreen, 1);
    EXPECT_PIXEL_NEAR(frame, 160, 41, kScreen, 1);
    EXPECT_PIXEL_NEAR(frame, 160, 158, kScreen, 1);
    EXPECT_GT(channelDistance(frame.pixel(160, 38), kScreen), 60);
    EXPECT_GT(channelDistance(frame.pixel(160, 162), kScreen), 60);

    // Rounded corner (arc centre 80, 60, radius 20): the corner pixel of the
    // rectangle is outside, a pixel just inside the arc is screen, and a
    // pixel the arc crosses is a mix.
    EXPECT_GT(channelDistance(frame.pixel(61, 41), kScreen), 60);
    EXPECT_GT(channelDistance(frame.pixel(64, 44), kScreen), 60);
    EXPECT_PIXEL_NEAR(frame, 67, 47, kScreen, 1);
    const QRgb edge = frame.pixel(62, 50);
    EXPECT_GT(channelDistance(edge, kScreen), 15) << describe(edge);
    EXPECT_GT(channelDistance(edge, QColor(frame.pixel(58, 50))), 15) << describe(edge);

    // Shadow along the left edge, on row 100: a Gaussian edge of sigma 8 at
    // 80 % opacity, darkest at the edge and gone far from it.
    int previousRed = 0;
    for (int x : { 58, 55, 50, 44, 36, 20, 2 }) {
        const double distance = 60.0 - (x + 0.5);
        const double alpha = 0.8 * 0.5 * std::erfc(distance / (8.0 * std::sqrt(2.0)));
        EXPECT_PIXEL_NEAR(frame, x, 100, scaled(kBackground, 1.0 - alpha), 2) << "shadow at x " << x;
        EXPECT_GE(qRed(frame.pixel(x, 100)), previousRed);
        previousRed = qRed(frame.pixel(x, 100));
    }
    EXPECT_LT(qRed(frame.pixel(58, 100)), kBackground.red() * 0.7);
    expectVariantMatches(frame, u, {}, { { Shaders::screenTexture, &screen } });

    // Without a radius the rectangle's corner pixel is screen.
    u.screenCornerRadius = 0;
    EXPECT_PIXEL_NEAR(render(u, {}, { { Shaders::screenTexture, &screen } }), 61, 41, kScreen, 1);
}

TEST_F(CompositorFragmentTest, BackgroundKinds)
{
    const QColor start(255, 0, 0);
    const QColor end(0, 0, 255);
    QImage pattern(2, 2, QImage::Format_ARGB32_Premultiplied);
    pattern.setPixelColor(0, 0, QColor(10, 200, 30));
    pattern.setPixelColor(1, 0, QColor(250, 250, 0));
    pattern.setPixelColor(0, 1, QColor(0, 0, 0));
    pattern.setPixelColor(1, 1, QColor(90, 90, 90));
    const Texture image = upload(pattern);

    struct Probe {
        int x;
        int y;
        QColor colour;
        int tolerance;
    };
    struct Case {
        const char* what;
        int type;
        float angle;
        bool imageBound;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        { "gradient left to right", 2, 0, false,
            { { 0, 90, start, 2 }, { 319, 90, end, 2 }, { 160, 90, mix(start, end, 0.5), 2 } } },
        { "gradient top to bottom", 2, float(std::numbers::pi / 2), false,
            { { 160, 0, start, 2 }, { 160, 179, end, 2 } } },
        { "gradient at 45 degrees reaches both colours at the corners", 2, float(std::numbers::pi / 4), false,
            { { 0, 0, start, 3 }, { 319, 179, end, 3 }, { 160, 90, mix(start, end, 0.5), 3 } } },
        { "image", 3, 0, true, { { 40, 40, QColor(10, 200, 30), 1 }, { 300, 170, QColor(90, 90, 90), 1 } } },
        { "image announced but not bound", 3, 0, false, { { 40, 40, Qt::black, 0 } } },
        { "none", 0, 0, false, { { 40, 40, Qt::black, 0 } } },
    };
    for (const auto& c : cases) {
        CompositorUniforms u = baseUniforms();
        u.backgroundType = c.type;
        u.solidColor = {};
        u.gradientStart = colourOf(start);
        u.gradientEnd = colourOf(end);
        u.gradientAngle = c.angle;
        u.backgroundUVScale = { 1, 1 };
        std::map<int, const Texture*> textures;
        if (c.imageBound)
            textures[Shaders::backgroundTexture] = &image;
        const QImage frame = render(u, {}, textures);
        for (const auto& probe : c.probes)
            EXPECT_PIXEL_NEAR(frame, probe.x, probe.y, probe.colour, probe.tolerance) << c.what;
        // Drawn in regions (the background alone as a ramp), also behind a
        // zoomed screen.
        expectVariantMatches(frame, u, {}, textures);
        placeScreen(u);
        u.zoomEnabled = 1;
        u.zoomScale = 1.7f;
        u.zoomCenter = { 120, 60 };
        expectVariantMatches(render(u, {}, textures), u, {}, textures);
    }
}

TEST_F(CompositorFragmentTest, CropSelectsAndZoomEnlargesPartsOfTheScreen)
{
    const Texture screen = upload(quadrants());
    CompositorUniforms u = baseUniforms();
    placeScreen(u); // rows 40...160, columns 60...260
    const std::map<int, const Texture*> textures { { Shaders::screenTexture, &screen } };

    QImage frame = render(u, {}, textures);
    EXPECT_PIXEL_NEAR(frame, 70, 50, QColor(Qt::red), 1);
    EXPECT_PIXEL_NEAR(frame, 250, 50, QColor(Qt::green), 1);
    EXPECT_PIXEL_NEAR(frame, 70, 150, QColor(Qt::blue), 1);
    EXPECT_PIXEL_NEAR(frame, 250, 150, QColor(Qt::white), 1);

    u.cropRect = { 0.5f, 0, 0.5f, 0.5f }; // the top-right quadrant fills the screen rectangle
    frame = render(u, {}, textures);
    for (auto [x, y] : { std::pair { 70, 50 }, { 160, 100 }, { 250, 150 } })
        EXPECT_PIXEL_NEAR(frame, x, y, QColor(Qt::green), 1);

    // A 2x zoom focused on the middle of the top-left quadrant: that quadrant
    // now fills the screen rectangle, and the canvas around is zoomed too.
    u.cropRect = { 0, 0, 1, 1 };
    u.zoomEnabled = 1;
    u.zoomScale = 2;
    u.zoomCenter = { 110, 70 };
    frame = render(u, {}, textures);
    for (auto [x, y] : { std::pair { 62, 42 }, { 160, 100 }, { 250, 150 } })
        EXPECT_PIXEL_NEAR(frame, x, y, QColor(Qt::red), 1);
    EXPECT_PIXEL_NEAR(frame, 5, 5, kBackground, 1);

    // Drawn in regions, the zoomed canvas keeps its rounded, shadowed edges
    // (a zoom that pushes the screen partly out of the frame, too).
    u.screenCornerRadius = 12;
    u.screenShadowRadius = 10;
    u.screenShadowOpacity = 0.6f;
    for (float scale : { 1.5f, 2.0f }) {
        u.zoomScale = scale;
        u.zoomCenter = { 100, 60 };
        expectVariantMatches(render(u, {}, textures), u, {}, textures);
    }
}

// The inside of the screen is drawn as a textured rectangle: at every scale
// of the recording to the frame (shrunk as exports shrink it, one to one as a
// native-size frame has it, enlarged) it shows what the full function shows.
TEST_F(CompositorFragmentTest, ScreenInsideMatchesTheFullFunctionAtEveryScale)
{
    QImage detail(200, 120, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256));
    QPainter(&detail).fillRect(0, 0, 100, 60, Qt::red); // the top-left quarter
    for (int side : { 100, 200, 340 }) {
        const QImage scaled = detail.scaled(side, side * 120 / 200);
        const Texture screen = upload(scaled);
        const std::map<int, const Texture*> textures { { Shaders::screenTexture, &screen } };
        CompositorUniforms u = baseUniforms();
        placeScreen(u); // 200 x 120
        u.screenCornerRadius = 8;
        const QImage frame = render(u, {}, textures);
        EXPECT_PIXEL_NEAR(frame, 70, 50, QColor(Qt::red), 1) << side;
        expectVariantMatches(frame, u, {}, textures);
        // Edges between pixels: the cut between the plain inside and the
        // antialiased edge must stay inside the screen.
        u.screenRect = { 60.4f, 20.7f, 199.3f, 118.6f };
        expectVariantMatches(render(u, {}, textures), u, {}, textures);
    }
}

TEST_F(CompositorFragmentTest, CursorImageIsPlacedByItsHotSpot)
{
    QImage arrow(8, 8, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(QColor(0, 0, 0, 0));
    arrow.setPixelColor(0, 0, QColor(255, 0, 255));
    arrow.setPixelColor(7, 7, QColor(255, 255, 0));
    const Texture cursor = upload(arrow);
    CompositorUniforms u = baseUniforms();
    u.cursorEnabled = 1;
    u.cursorPosition = { 100, 100 };
    u.cursorHotspot = { 2, 2 };
    u.cursorSize = { 16, 16 }; // image spans 98...114
    const QImage frame = render(u, {}, { { Shaders::cursorTexture, &cursor } });
    EXPECT_PIXEL_NEAR(frame, 98, 98, QColor(255, 0, 255), 1);
    EXPECT_PIXEL_NEAR(frame, 113, 113, QColor(255, 255, 0), 1);
    EXPECT_PIXEL_NEAR(frame, 97, 97, kBackground, 0);
    EXPECT_PIXEL_NEAR(frame, 106, 106, kBackground, 1); // transparent texels let the frame through
    EXPECT_PIXEL_NEAR(frame, 114, 114, kBackground, 0);

    u.cursorEnabled = 0;
    EXPECT_PIXEL_NEAR(render(u, {}, { { Shaders::cursorTexture, &cursor } }), 98, 98, kBackground, 0);
}

TEST_F(CompositorFragmentTest, CameraBubbleShapesFillsAndBackgrounds)
{
    const QColor cameraColour(0, 0, 255);
    const QColor fillColour(0, 255, 0);
    const QColor blurredColour(255, 0, 0);
    const Texture camera = solidTexture(64, 64, cameraColour);
    const Texture blurred = solidTexture(64, 64, blurredColour);
    QImage maskImage(64, 64, QImage::Format_ARGB32_Premultiplied);
    maskImage.fill(Qt::black);
    QPainter(&maskImage).fillRect(32, 0, 32, 64, Qt::white); // the person on the right half
    const Texture mask = upload(maskImage);

    auto bubble = [&](int shape, int fill, int background) {
        CompositorUniforms u = baseUniforms();
        u.cameraEnabled = 1;
        u.cameraRect = { 200, 20, 80, 80 };
        u.cameraInnerRect = { 208, 28, 64, 64 };
        u.cameraCornerRadius = 12;
        u.cameraMaskShape = shape;
        u.cameraFillType = fill;
        u.cameraSolidColor = colourOf(fillColour);
        u.cameraFaceCenter = { 0.5f, 0.5f };
        u.cameraBackgroundActive = background > 0;
        u.cameraBackgroundTransparent = background == 2;
        u.cameraBackgroundBlur = background == 1 ? 10 : 0;
        return u;
    };
    const std::map<int, const Texture*> all { { Shaders::cameraTexture, &camera }, { Shaders::maskTexture, &mask },
        { Shaders::blurredCameraTexture, &blurred } };

    // Circle with a solid fill in the padding ring; the bounding box corner
    // stays background.
    QImage frame = render(bubble(1, 1, 0), {}, all);
    EXPECT_PIXEL_NEAR(frame, 240, 60, cameraColour, 1);
    EXPECT_PIXEL_NEAR(frame, 240, 23, fillColour, 1);
    EXPECT_PIXEL_NEAR(frame, 202, 22, kBackground, 1);
    EXPECT_PIXEL_NEAR(frame, 214, 34, fillColour, 1); // corner of the inner square, outside the inner circle

    // Rounded rectangle without a fill: the inner rectangle only, its corner cut.
    frame = render(bubble(0, 0, 0), {}, all);
    EXPECT_PIXEL_NEAR(frame, 212, 60, cameraColour, 1);
    EXPECT_PIXEL_NEAR(frame, 204, 60, kBackground, 1);
    EXPECT_PIXEL_NEAR(frame, 208, 28, kBackground, 1);

    // Transparent background: the person over the fill.
    frame = render(bubble(0, 1, 2), {}, all);
    EXPECT_PIXEL_NEAR(frame, 220, 60, fillColour, 1);
    EXPECT_PIXEL_NEAR(frame, 260, 60, cameraColour, 1);
    expectVariantMatches(frame, bubble(0, 1, 2), {}, all);

    // Blurred background: the person over the blurred camera.
    frame = render(bubble(0, 0, 1), {}, all);
    EXPECT_PIXEL_NEAR(frame, 220, 60, blurredColour, 1);
    EXPECT_PIXEL_NEAR(frame, 260, 60, cameraColour, 1);

    // No camera frame bound: nothing but the fill.
    frame = render(bubble(0, 1, 0), {}, {});
    EXPECT_PIXEL_NEAR(frame, 240, 60, fillColour, 1);
}

TEST_F(CompositorFragmentTest, CameraImageFillsTheBubbleAroundTheFace)
{
    // A wide camera image (left half red, right half blue) in a square bubble:
    // the middle of the image shows, and the face centre shifts the window.
    QImage wide(128, 64, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    QPainter(&wide).fillRect(64, 0, 64, 64, Qt::blue);
    const Texture camera = upload(wide);
    CompositorUniforms u = baseUniforms();
    u.cameraEnabled = 1;
    u.cameraRect = { 100, 50, 64, 64 };
    u.cameraInnerRect = { 100, 50, 64, 64 };
    u.cameraMaskShape = 2;
    u.cameraFaceCenter = { 0.5f, 0.5f };
    QImage frame = render(u, {}, { { Shaders::cameraTexture, &camera } });
    EXPECT_PIXEL_NEAR(frame, 104, 80, QColor(Qt::red), 1);
    EXPECT_PIXEL_NEAR(frame, 160, 80, QColor(Qt::blue), 1);

    u.cameraFaceCenter = { 0.1f, 0.5f }; // clamped to the image's left edge: all red
    frame = render(u, {}, { { Shaders::cameraTexture, &camera } });
    EXPECT_PIXEL_NEAR(frame, 160, 80, QColor(Qt::red), 1);
}

TEST_F(CompositorFragmentTest, AnnotationsAndOverlays)
{
    CompositorUniforms u = baseUniforms();
    placeScreen(u);
    const Texture screen = solidTexture(64, 36, kScreen);
    const Texture blurredScreen = solidTexture(64, 36, QColor(255, 0, 255));
    const Texture subtitle = upload(solidImage(40, 20, QColor(255, 255, 255, 128)));
    const Texture keystrokes = solidTexture(20, 20, QColor(0, 0, 0));

    AnnotationData rectangle;
    rectangle.shapeType = 1;
    rectangle.opacity = 1;
    rectangle.p0 = { 0.25f, 0.25f }; // x 110...210, rows 70...130
    rectangle.p1 = { 0.5f, 0.5f };
    rectangle.color = { 1, 1, 0, 1 };
    rectangle.strokeWidth = 4;
    rectangle.fillType = 1;
    rectangle.fillColor = { 1, 0, 0, 1 };

    AnnotationData blurBox = rectangle;
    blurBox.p0 = { 0.05f, 0.05f }; // x 70...90, rows 46...58
    blurBox.p1 = { 0.1f, 0.1f };
    blurBox.fillType = 2;
    blurBox.strokeWidth = 0;

    AnnotationData arrow;
    arrow.shapeType = 0;
    arrow.opacity = 0.5f;
    arrow.p0 = { 0.1f, 0.9f }; // from (80, 148) to (240, 148)
    arrow.p1 = { 0.9f, 0.9f };
    arrow.color = { 0, 0, 0, 1 };
    arrow.strokeWidth = 6;

    u.annotationCount = 3;
    u.hasBlurAnnotations = 1;
    u.hasSubtitle = 1;
    u.subtitleRect = { 10, 150, 40, 20 };
    u.hasKeystrokes = 1;
    u.keystrokeRect = { 280, 10, 20, 20 };
    const QImage frame = render(u, { rectangle, blurBox, arrow },
        { { Shaders::screenTexture, &screen }, { Shaders::blurredScreenTexture, &blurredScreen },
            { Shaders::subtitleTexture, &subtitle }, { Shaders::keystrokeTexture, &keystrokes } });
    frame.save(testOutputPath("compositor_annotations_probe.png"));
    expectVariantMatches(frame, u, { rectangle, blurBox, arrow },
        { { Shaders::screenTexture, &screen }, { Shaders::blurredScreenTexture, &blurredScreen },
            { Shaders::subtitleTexture, &subtitle }, { Shaders::keystrokeTexture, &keystrokes } });

    EXPECT_PIXEL_NEAR(frame, 160, 100, QColor(255, 0, 0), 1); // fill
    EXPECT_PIXEL_NEAR(frame, 110, 100, QColor(255, 255, 0), 1); // stroke on the edge
    EXPECT_PIXEL_NEAR(frame, 105, 100, kScreen, 1); // beyond the stroke
    EXPECT_PIXEL_NEAR(frame, 80, 52, QColor(255, 0, 255), 1); // blur fill shows the blurred screen
    EXPECT_PIXEL_NEAR(frame, 160, 148, scaled(kScreen, 0.5), 2); // arrow at half opacity
    EXPECT_PIXEL_NEAR(frame, 160, 140, kScreen, 1);
    EXPECT_PIXEL_NEAR(frame, 236, 148, scaled(kScreen, 0.5), 2); // arrow head
    EXPECT_PIXEL_NEAR(frame, 20, 160, mix(kBackground, Qt::white, 128 / 255.0), 2); // half-transparent subtitle
    EXPECT_PIXEL_NEAR(frame, 290, 20, QColor(Qt::black), 0); // keystroke overlay
    EXPECT_PIXEL_NEAR(frame, 290, 35, kBackground, 0);

    // Records past annotationCount are not drawn; the same records with a
    // count of 0 leave the screen bare.
    u.annotationCount = 0;
    const QImage bare = render(u, { rectangle, blurBox, arrow }, { { Shaders::screenTexture, &screen } });
    EXPECT_PIXEL_NEAR(bare, 160, 100, kScreen, 1);
    EXPECT_PIXEL_NEAR(bare, 20, 160, kBackground, 0); // subtitle flag set but no texture bound
}

// A subtitle box and keystroke pills take a part of their overlays' wider
// textures: told where that part is, the regions draw the overlay there only
// (the rest of the screen goes back to the plain inside) and the frame stays
// the same to the bit.
TEST_F(CompositorFragmentTest, OverlaysAreDrawnOnlyWhereTheirTexturesHaveInk)
{
    CompositorUniforms u = baseUniforms();
    placeScreen(u);
    const Texture screen = upload(quadrants());
    // Texels: the subtitle's box at x 60...100, rows 4...20 of 161 x 24; the
    // pill at x 40...58, rows 3...17 of 60 x 20. Antialiased edges, text-like
    // stripes inside.
    auto overlay = [](int width, int height, QRectF box) {
        QImage image = solidImage(width, height, Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(20, 20, 20, 200));
        painter.drawRoundedRect(box, 4.5, 4.5);
        for (double x = box.left() + 3; x < box.right() - 3; x += 3.5)
            painter.fillRect(QRectF(x, box.top() + 4, 1.5, box.height() - 8), Qt::white);
        return image;
    };
    const Texture subtitle = upload(overlay(161, 24, QRectF(60.3, 4.2, 39.5, 15.6)));
    const Texture keystrokes = upload(overlay(60, 20, QRectF(40.5, 3.25, 17.25, 13.5)));
    const std::map<int, const Texture*> textures { { Shaders::screenTexture, &screen },
        { Shaders::subtitleTexture, &subtitle }, { Shaders::keystrokeTexture, &keystrokes } };
    // Slightly scaled, at fractional positions, over screen and background.
    u.hasSubtitle = 1;
    u.subtitleRect = { 20.3f, 128.6f, 160.4f, 23.7f };
    u.hasKeystrokes = 1;
    u.keystrokeRect = { 230.5f, 8.25f, 59.5f, 20.0f };
    const QImage whole = render(u, {}, textures, kWidth, kHeight, Variant::regionsScreenOnProcessor);
    auto overlayPixels = [&] {
        unsigned mask = 0;
        for (const auto& [slot, texture] : textures)
            mask |= 1u << slot;
        int64_t pixels = 0;
        for (const Shaders::CompositorRegion& region : Shaders::compositorRegions(u, {}, mask, kWidth, kHeight, m_ink))
            if (std::find(region.defines.begin(), region.defines.end(), "COMPOSITOR_SUBTITLE 0") == region.defines.end()
                || std::find(region.defines.begin(), region.defines.end(), "COMPOSITOR_KEYSTROKES 0")
                    == region.defines.end())
                pixels += int64_t(region.width) * region.height;
        return pixels;
    };
    const int64_t widePixels = overlayPixels();

    // The inked texels, two texels out, in frame pixels.
    auto ink = [](const Float4& rect, QSize texels, QRect inked) {
        const float sx = rect.z / float(texels.width()), sy = rect.w / float(texels.height());
        return Float4 { rect.x + float(inked.left() - 2) * sx, rect.y + float(inked.top() - 2) * sy,
            float(inked.width() + 4) * sx, float(inked.height() + 4) * sy };
    };
    m_ink.subtitle = ink(u.subtitleRect, { 161, 24 }, QRect(QPoint(60, 4), QPoint(99, 19)));
    m_ink.keystrokes = ink(u.keystrokeRect, { 60, 20 }, QRect(QPoint(40, 3), QPoint(57, 16)));
    const QImage inked = render(u, {}, textures, kWidth, kHeight, Variant::regionsScreenOnProcessor);
    EXPECT_LT(overlayPixels(), widePixels / 2);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += inked.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(channelDistance(inked.pixel(90, 140), QColor(Qt::blue)), 100) << "the subtitle box shows";
    expectVariantMatches(render(u, {}, textures), u, {}, textures);

    // Nothing inked: the overlays reach nothing.
    m_ink.subtitle = Float4 {};
    m_ink.keystrokes = Float4 {};
    EXPECT_EQ(overlayPixels(), 0);
}

TEST_F(CompositorFragmentTest, ClickIndicatorStyles)
{
    CompositorUniforms u = baseUniforms();
    u.backgroundType = 1;
    u.solidColor = colourOf(QColor(60, 60, 60));
    u.clickActive = 1;
    u.clickPosition = { 160, 90 };
    u.clickInnerRadius = 6;
    u.clickOuterRadius = 10;
    u.clickProgress = 1;

    const QColor grey(60, 60, 60);
    for (int style : { 0, 2, 3 }) {
        u.clickStyle = style;
        const QImage frame = render(u);
        int changed = 0;
        for (int y = 70; y < 110; ++y)
            for (int x = 140; x < 180; ++x)
                changed += channelDistance(frame.pixel(x, y), grey) > 40;
        EXPECT_GT(changed, 20) << "style " << style;
        EXPECT_PIXEL_NEAR(frame, 160, 50, grey, 0) << "style " << style;
        expectVariantMatches(frame, u, {}, {});
    }

    u.clickStyle = 0;
    QImage frame = render(u);
    EXPECT_GT(qRed(frame.pixel(168, 90)), 200); // on the ring
    u.clickProgress = 0.5f;
    frame = render(u);
    EXPECT_LT(qRed(frame.pixel(168, 90)), 200); // fading
    u.clickActive = 0;
    EXPECT_PIXEL_NEAR(render(u), 168, 90, grey, 0);

    // Spotlight dims the frame away from the click, not at it.
    u.clickActive = 1;
    u.clickStyle = 4;
    u.clickProgress = 1;
    frame = render(u);
    EXPECT_PIXEL_NEAR(frame, 160, 90, grey, 1);
    EXPECT_PIXEL_NEAR(frame, 10, 10, scaled(grey, 0.55), 2);
    expectVariantMatches(frame, u, {}, {});
}

TEST_F(CompositorFragmentTest, FullFrameForAPersonToLookAt)
{
    // Everything at once at 640 x 360, written next to the test binary.
    const int width = 640;
    const int height = 360;
    QImage screenImage(320, 200, QImage::Format_ARGB32_Premultiplied);
    screenImage.fill(QColor(245, 245, 248));
    {
        QPainter painter(&screenImage);
        painter.fillRect(0, 0, 320, 18, QColor(220, 220, 226));
        for (int i = 0; i < 8; ++i)
            painter.fillRect(20, 34 + i * 18, 140 + (i * 37) % 120, 8, QColor(90, 110, 140));
        painter.fillRect(200, 40, 100, 120, QColor(255, 190, 60));
    }
    QImage cameraImage(160, 120, QImage::Format_ARGB32_Premultiplied);
    cameraImage.fill(QColor(70, 90, 110));
    {
        QPainter painter(&cameraImage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(230, 180, 150));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(80, 55), 28, 34);
    }
    QImage cursorImage(16, 16, QImage::Format_ARGB32_Premultiplied);
    cursorImage.fill(Qt::transparent);
    {
        QPainter painter(&cursorImage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawPolygon(QPolygonF({ QPointF(1, 1), QPointF(1, 14), QPointF(5, 10), QPointF(11, 10) }));
    }
    const Texture screen = upload(screenImage);
    const Texture camera = upload(cameraImage);
    const Texture cursor = upload(cursorImage);

    CompositorUniforms u;
    u.outputSize = { float(width), float(height) };
    u.screenRect = { 60, 40, 520, 280 };
    u.screenSize = { 520, 280 };
    u.cropRect = { 0, 0, 1, 1 };
    u.screenCornerRadius = 14;
    u.screenShadowRadius = 30;
    u.screenShadowOpacity = 0.6f;
    u.backgroundType = 2;
    u.gradientAngle = float(std::numbers::pi / 4);
    u.gradientStart = colourOf(QColor(94, 60, 230));
    u.gradientEnd = colourOf(QColor(240, 110, 160));
    u.zoomScale = 1;
    u.clickActive = 1;
    u.clickStyle = 0;
    u.clickPosition = { 420, 150 };
    u.clickInnerRadius = 9;
    u.clickOuterRadius = 15;
    u.clickProgress = 0.8f;
    u.cursorEnabled = 1;
    u.cursorPosition = { 420, 150 };
    u.cursorHotspot = { 1.5f, 1.5f };
    u.cursorSize = { 24, 24 };
    u.cameraEnabled = 1;
    u.cameraRect = { 500, 230, 110, 110 };
    u.cameraInnerRect = { 506, 236, 98, 98 };
    u.cameraMaskShape = 1;
    u.cameraFillType = 1;
    u.cameraSolidColor = colourOf(Qt::white);
    u.cameraFaceCenter = { 0.5f, 0.5f };
    u.cameraShadow = { 16, 0.5f };
    AnnotationData arrow;
    arrow.shapeType = 0;
    arrow.opacity = 1;
    arrow.p0 = { 0.2f, 0.8f };
    arrow.p1 = { 0.45f, 0.55f };
    arrow.color = { 1, 0.23f, 0.19f, 1 };
    arrow.strokeWidth = 5;
    AnnotationData box;
    box.shapeType = 1;
    box.opacity = 1;
    box.selected = 1;
    box.p0 = { 0.6f, 0.1f };
    box.p1 = { 0.35f, 0.45f };
    box.color = { 1, 0.23f, 0.19f, 1 };
    box.strokeWidth = 4;
    box.fillCornerRadius = 6;
    u.annotationCount = 2;

    const QImage frame = render(u, { arrow, box },
        { { Shaders::screenTexture, &screen }, { Shaders::cameraTexture, &camera },
            { Shaders::cursorTexture, &cursor } },
        width, height);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(frame.save(testOutputPath("compositor_full_frame.png")));
    EXPECT_PIXEL_NEAR(frame, 320, 180, QColor(245, 245, 248), 2);
    expectVariantMatches(frame, u, { arrow, box },
        { { Shaders::screenTexture, &screen }, { Shaders::cameraTexture, &camera },
            { Shaders::cursorTexture, &cursor } });
}

TEST(CompositorVariantTest, DefinitionsCompileOutWhatTheFrameLeavesOff)
{
    CompositorUniforms bare;
    const auto all = Shaders::compositorFragmentDefines(bare, {}, 0);
    EXPECT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front(), "COMPOSITOR_BACKGROUND_IMAGE 0");

    CompositorUniforms styled;
    styled.backgroundType = 3;
    styled.screenShadowRadius = 10;
    styled.screenShadowOpacity = 0.5f;
    styled.annotationCount = 1;
    styled.hasTextAnnotations = 1;
    styled.showZoomTarget = 1;
    styled.clickActive = 1;
    styled.cursorEnabled = 1;
    styled.cameraEnabled = 1;
    styled.cameraBackgroundActive = 1;
    styled.hasSubtitle = 1;
    styled.hasKeystrokes = 1;
    AnnotationData arrow;
    AnnotationData blurredBox;
    blurredBox.shapeType = 1;
    blurredBox.fillType = 2;
    blurredBox.selected = 1;
    const AnnotationData records[] = { arrow, blurredBox };
    styled.annotationCount = 2;
    EXPECT_TRUE(Shaders::compositorFragmentDefines(styled, records, 0xffff).empty());
    // Only the counted records choose the annotation kinds.
    styled.annotationCount = 1;
    EXPECT_EQ(Shaders::compositorFragmentDefines(styled, records, 0xffff),
        (std::vector<std::string> { "COMPOSITOR_BOXES 0", "COMPOSITOR_BLUR_FILL 0", "COMPOSITOR_SELECTION 0" }));
    styled.annotationCount = 2;
    // A flag whose texture is missing draws nothing, so its code can go.
    const auto unbound = Shaders::compositorFragmentDefines(styled, records, 1u << Shaders::screenTexture);
    EXPECT_EQ(unbound,
        (std::vector<std::string> { "COMPOSITOR_BACKGROUND_IMAGE 0", "COMPOSITOR_BLUR_FILL 0",
            "COMPOSITOR_TEXT_OVERLAY 0", "COMPOSITOR_CURSOR 0", "COMPOSITOR_CAMERA_BACKGROUND 0",
            "COMPOSITOR_SUBTITLE 0", "COMPOSITOR_KEYSTROKES 0" }));
}
