/*
 * Drives a ZoomClickCompositor through real composition requests and turns its results into
 * QImages that tests can probe. A fixture's SetUp() fills a shared configuration, the cursor
 * images and a test screen picture; frame(), request() and rehearse() then all pass through
 * send(), which announces a render context when the size changes and wraps the pictures as source
 * frames. The free functions convert between QImage and PixelBuffer, draw and compare test
 * pictures, and build timeline items. The fixture's pictures and track flags are read afresh at
 * each request, so a test changes the scene by assigning them between calls.
 */
#include <algorithm>
#include <cstring>

#include <QDir>
#include <QPainter>

#include "Platform/Ui/Fonts.h"
#include "RenderingTestSupport.h"

PixelBuffer pixelBufferOf(const QImage& source)
{
    // Fixing the format first makes each pixel four bytes, which the row copy relies on; copying
    // by rows lets the two strides differ.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PixelBuffer buffer = PixelBuffer::create(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(buffer.row(y), image.constScanLine(y), std::size_t(image.width()) * 4);
    return buffer;
}

QImage imageOf(const PixelBuffer& buffer)
{
    if (buffer.isNull())
        return {};
    // A QImage built over foreign memory does not own it, so copy() is what lets the result
    // outlive the buffer.
    return QImage(
        buffer.data(), buffer.width(), buffer.height(), buffer.bytesPerRow(), QImage::Format_ARGB32_Premultiplied)
        .copy();
}

QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    // The right and bottom parts take the remainder, so odd sizes leave no gap: a width of 5
    // splits into 2 and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
    return image;
}

double meanDifference(const QImage& a, const QImage& b, QRect area)
{
    // An area that misses either image, or a null image, gives 0, the same as equal pictures.
    // Alpha is not compared. One channel off by 30 in one pixel of a 10-pixel area gives 30 / (3 *
    // 10) = 1.
    area = area.intersected(a.rect()).intersected(b.rect());
    if (area.isEmpty())
        return 0;
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * area.width() * area.height());
}

QString artifactPath(const QString& fileName)
{
    QDir().mkpath(QStringLiteral(NORVELLA_ARTIFACTS_DIR));
    return QDir(QStringLiteral(NORVELLA_ARTIFACTS_DIR)).filePath(fileName);
}

TimelineCursorEvent cursorEvent(const char* type, double time, int x, int y)
{
    TimelineCursorEvent event;
    event.id = Uuid::random();
    event.type = type;
    event.time = time;
    event.x = x;
    event.y = y;
    event.cursorType = "arrow";
    return event;
}

TimelineAnnotation annotation(AnnotationShape shape, AnnotationColor colour, double strokeWidth)
{
    TimelineAnnotation a;
    a.id = Uuid::random();
    a.shape = shape;
    a.start = 0;
    a.end = 10;
    a.color = colour;
    a.strokeWidth = strokeWidth;
    return a;
}

void OverlayRendererTest::SetUp()
{
    Fonts::registerBundledFonts();
    GpuTest::SetUp();
}

QImage OverlayRendererTest::pixelsOf(const Gpu::Texture* texture)
{
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
    // void; hence the separate early return.
    EXPECT_TRUE(texture);
    if (!texture)
        return {};
    auto image = texture->toImage();
    EXPECT_TRUE(image.has_value());
    return image ? *image : QImage();
}

void OverlayRendererTest::expectInkHolds(const QImage& pixels, const Rect& rect, const Rect& ink, double largestShare)
{
    ASSERT_FALSE(pixels.isNull());
    const double sx = rect.size.width / pixels.width(), sy = rect.size.height / pixels.height();
    int opaque = 0, outside = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(pixels.pixel(x, y)) == 0)
                continue;
            ++opaque;
            const double left = rect.origin.x + x * sx, top = rect.origin.y + y * sy;
            // A texel spans left to left + sx, so these tests ask for one more texel of room on
            // each side. With sx = 1 and ink from 10 to 30, opaque texels may start at 11 to 28.
            outside += left - sx < ink.origin.x || left + 2 * sx > ink.origin.x + ink.size.width
                    || top - sy < ink.origin.y || top + 2 * sy > ink.origin.y + ink.size.height
                ? 1
                : 0;
        }
    // Without this a fully transparent picture would pass, having no texel outside the ink.
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(outside, 0) << "texels outside the ink";
    EXPECT_LT(ink.size.width, largestShare * rect.size.width);
}

void CompositorRenderingTest::SetUpTestSuite()
{
    Fonts::registerBundledFonts();
}

void CompositorRenderingTest::SetUp()
{
    m_config = std::make_shared<ZoomClickCompositorConfig>();
    {
        auto s = settings();
        s->outputSize = { kFrameWidth, kFrameHeight };
        s->screenSize = { kScreenWidth, kScreenHeight };
        s->cursorSpaceSize = { kScreenWidth, kScreenHeight };
        s->screenRect = { { 32, 18 }, { kScreenWidth, kScreenHeight } };
        s->background.value
            = ScreenBackground::SolidColor { kCanvasColour.redF(), kCanvasColour.greenF(), kCanvasColour.blueF() };
        s->applyZoom = false;
        s->applyClickIndicators = false;
        s->showCursor = false;
        s->cursorScale = 1.0;
        s->screenShadowOpacity = 0;
    }
    m_cursorTheme = std::make_shared<FakeCursorTheme>(16, 1.0);
    // 32 x 32 pixels are 16 x 16 points, drawn 16 x 16 at a cursor scale of 1.
    m_cursorTheme->add("default", QSize(32, 32), QPointF(8, 4));
    m_cursorImages = std::make_unique<CursorImageCache>(m_cursorTheme);
    replaceCompositor();
    m_screen = quadrants();
}

void CompositorRenderingTest::TearDown()
{
    // Members are destroyed in reverse order, which would take m_context and the source buffers
    // before the compositor; resetting it here lets it go while they still exist.
    m_compositor.reset();
}

std::expected<PixelBuffer, VideoCompositionError> CompositorRenderingTest::request(double t, QSize renderSize)
{
    return send(t, renderSize, Sent::Render);
}

void CompositorRenderingTest::rehearse(double t)
{
    (void)send(t, {}, Sent::Rehearse);
}

void CompositorRenderingTest::replaceCompositor()
{
    ZoomClickCompositor::Services services;
    // A plain pointer: m_cursorImages keeps ownership and has to outlive the compositor.
    services.cursorImages = m_cursorImages.get();
    m_compositor = std::make_unique<ZoomClickCompositor>(services);
    m_contextSize = {}; // announced to the new one with its first request
}

// `drawn` needs an entry for each time, rendered at the output size, with the scene and settings
// unchanged since; the comparison is exact, without tolerance.
void CompositorRenderingTest::expectDrawnAfresh(const std::vector<double>& times, const std::vector<QImage>& drawn)
{
    replaceCompositor();
    for (size_t i = 0; i < times.size(); ++i) {
        const QImage plain = frame(times[i]);
        EXPECT_EQ(meanDifference(plain, drawn[i], plain.rect()), 0.0) << "frame " << i;
    }
}

std::expected<PixelBuffer, VideoCompositionError> CompositorRenderingTest::send(double t, QSize renderSize, Sent sent)
{
    if (renderSize.isEmpty()) {
        const Size output = settings()->outputSize;
        renderSize = QSize(int(output.width), int(output.height));
    }
    // The context, with a new pool, is announced only when the size differs. Changed settings need
    // no announcement here, since m_config is shared with the context. After replaceCompositor()
    // the stored size is invalid, so the first request gets here.
    if (renderSize != m_contextSize) {
        m_contextSize = renderSize;
        m_context.size = renderSize;
        m_context.frameDuration = MediaTime(1, 60);
        m_context.pool = std::make_shared<PixelBufferPool>(renderSize.width(), renderSize.height(), 2);
        m_context.config = m_config;
        m_compositor->renderContextChanged(m_context);
    }
    // One instruction spans the whole test timeline. It is a local that the request points to, so
    // it must live until render() or rehearse() returns.
    const ZoomClickCompositorInstruction instruction(MediaTimeRange(MediaTime::zero(), MediaTime(3600, 1)),
        kScreenTrack, m_cameraTrack ? std::optional<int32_t>(kCameraTrack) : std::nullopt,
        m_maskTrack ? std::optional<int32_t>(kMaskTrack) : std::nullopt, m_editOverlays);
    VideoCompositionRequest request;
    request.compositionTime = MediaTime::fromSeconds(t, 60000);
    request.instruction = &instruction;
    request.renderContext = &m_context;
    // Unlike the camera and mask, the screen is converted into a new buffer for each request, even
    // when its picture is the same.
    request.sourceFrames.emplace_back(kScreenTrack, m_screen.isNull() ? PixelBuffer() : pixelBufferOf(m_screen));
    // A camera picture that did not change comes as the same frame again, as
    // from a decoder whose camera runs slower than the composition.
    auto frameOf = [](const QImage& image, SourceBuffer& held) {
        if (image.isNull())
            return PixelBuffer();
        // Qt changes an image's cacheKey() when its pixels are modified, so painting into m_camera
        // or m_mask yields a new buffer, while an untouched picture reuses the held one.
        if (held.key != image.cacheKey() || held.buffer.isNull())
            held = { image.cacheKey(), pixelBufferOf(image) };
        return held.buffer;
    };
    // The flag and the picture are independent: with the flag set and m_camera null, the track is
    // present but its frame is a null buffer.
    if (m_cameraTrack)
        request.sourceFrames.emplace_back(kCameraTrack, frameOf(m_camera, m_cameraBuffer));
    if (m_maskTrack)
        request.sourceFrames.emplace_back(kMaskTrack, frameOf(m_mask, m_maskBuffer));
    if (sent == Sent::Rehearse) {
        m_compositor->rehearse(request);
        // A rehearsal yields no picture, so the null buffer only fills the return type.
        return PixelBuffer();
    }
    return m_compositor->render(request);
}

QImage CompositorRenderingTest::frame(double t, QSize renderSize)
{
    auto rendered = request(t, renderSize);
    EXPECT_TRUE(rendered.has_value()) << (rendered ? "" : rendered.error().message);
    return rendered ? imageOf(*rendered) : QImage();
}
