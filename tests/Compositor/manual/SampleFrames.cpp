// Sample frames of a styled screencast at 1280 x 720, written to
// build/artifacts/ for a person to look at: a styled canvas, a zoom with the
// cursor and a click, the camera bubble in two shapes, and the overlays.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "Platform/Ui/Fonts.h"
#include "RenderingTestSupport.h"

namespace {

// A desktop cursor theme with one drawn arrow: white with a dark outline,
// its hot spot at the tip.
class ArrowCursorTheme final : public CursorTheme {
public:
    // Ignores the requested names and size, so the samples show the same arrow whatever cursor
    // type they ask for and do not depend on the cursor theme of the machine.
    std::optional<CursorImage> load(std::span<const std::string_view>, int) const override
    {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so the area around the arrow has to be cleared
        // first.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath arrow;
        arrow.moveTo(3, 2);
        arrow.lineTo(3, 25);
        arrow.lineTo(9, 19.5);
        arrow.lineTo(13, 28);
        arrow.lineTo(17, 26.3);
        arrow.lineTo(13.2, 18);
        arrow.lineTo(21, 18);
        arrow.closeSubpath();
        painter.setPen(QPen(QColor(20, 20, 24), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::white);
        painter.drawPath(arrow);
        painter.end();
        // The hot spot is the point where the path starts, so the tip marks the recorded position.
        return CursorImage { image, QPointF(3, 2) };
    }
    int nominalPixelSize() const override { return 32; }
    double scale() const override { return 1.0; }
};

// A recorded desktop: an editor window with a sidebar, a toolbar, code and a button.
QImage desktop(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // This fill covers the whole image and so also clears it. The later shapes are painted over
    // it, which makes the order matter.
    p.fillRect(image.rect(), QColor(246, 247, 250));
    p.fillRect(0, 0, width, 56, QColor(232, 234, 240));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(i == 0 ? 0xff5f57 : i == 1 ? 0xfebc2e : 0x28c840));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(28 + i * 24, 28), 7, 7);
    }
    p.setPen(QColor(90, 94, 110));
    QFont title = Fonts::systemFont(18, QFont::DemiBold);
    p.setFont(title);
    p.drawText(QRect(0, 0, width, 56), Qt::AlignCenter, "main.cpp — Norvella");
    p.fillRect(0, 56, 300, height - 56, QColor(37, 40, 52));
    p.setFont(Fonts::systemFont(16));
    const char* files[] = { "src", "  Compositor", "    CanvasRenderer.cpp", "    SubtitleRenderer.cpp",
        "    ZoomClickCompositor.cpp", "  Shaders", "tests", "README.md" };
    int y = 100;
    for (const char* file : files) {
        p.setPen(QString(file).contains("Zoom") ? QColor(255, 255, 255) : QColor(170, 176, 196));
        // The bar is filled before the name is drawn, or it would cover it. Only the fifth name
        // contains "Zoom": its baseline is 100 + 4 * 36 = 244, and the bar runs from 222 to 254.
        if (QString(file).contains("Zoom"))
            p.fillRect(0, y - 22, 300, 32, QColor(64, 90, 170));
        p.drawText(24, y, file);
        y += 36;
    }
    p.setFont(Fonts::fontForId("__system_mono__", 17));
    const struct {
        const char* text;
        QColor colour;
    } lines[] = {
        { "std::expected<PixelBuffer, VideoCompositionError>", QColor(140, 60, 170) },
        { "ZoomClickCompositor::render(const VideoCompositionRequest& request)", QColor(40, 44, 60) },
        { "{", QColor(40, 44, 60) },
        { "    auto result = renderFrame(request);", QColor(40, 44, 60) },
        { "    m_snap.reset(); // every request ends without a snapshot", QColor(120, 130, 140) },
        { "    return result;", QColor(200, 70, 60) },
        { "}", QColor(40, 44, 60) },
        { "", QColor() },
        { "const double base = (W / 1920.0) * scale * clickIndicatorSize;", QColor(30, 110, 80) },
    };
    y = 120;
    // Nine rows are numbered 41 to 49, with baselines from 120 to 392; the empty row takes a
    // number and its height too.
    int number = 41;
    for (const auto& line : lines) {
        p.setPen(QColor(170, 174, 186));
        p.drawText(330, y, QString::number(number++));
        p.setPen(line.colour);
        p.drawText(390, y, line.text);
        y += 34;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(37, 99, 235));
    // In a 1600 x 900 picture the button spans x 1340 to 1540 and y 790 to 844. The click at
    // (1440, 820) in ZoomWithCursorAndClick lies on it, so moving the button means moving those
    // events.
    p.drawRoundedRect(QRectF(width - 260, height - 110, 200, 54), 10, 10);
    p.setPen(Qt::white);
    p.setFont(Fonts::systemFont(20, QFont::DemiBold));
    p.drawText(QRectF(width - 260, height - 110, 200, 54), Qt::AlignCenter, "Export");
    p.setPen(QColor(60, 64, 80));
    p.setFont(Fonts::systemFont(16));
    p.drawText(QRectF(330, height - 140, 600, 30), "API key: sk-live-4f9a-92c1-secret");
    return image;
}

// A camera picture of a person in a room and the person's mask.
std::pair<QImage, QImage> cameraAndMask()
{
    QImage camera(640, 480, QImage::Format_ARGB32_Premultiplied);
    QImage mask(640, 480, QImage::Format_ARGB32_Premultiplied);
    // Opaque black marks the room; white, painted at the end, marks the person.
    mask.fill(Qt::black);
    QPainter p(&camera);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 640, 480);
    wall.setColorAt(0, QColor(92, 112, 130));
    wall.setColorAt(1, QColor(52, 64, 80));
    p.fillRect(camera.rect(), wall);
    // The books start at y 80 or 92 and are 110 or 98 high, so all six end at 190, where the shelf
    // begins.
    for (int i = 0; i < 6; ++i)
        p.fillRect(40 + i * 40, 80 + (i % 2) * 12, 26, 110 - (i % 2) * 12, QColor(160 + i * 12, 110, 70 + i * 10));
    p.fillRect(20, 190, 300, 10, QColor(120, 90, 60));
    p.setBrush(QColor(250, 230, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(540, 90), 40, 40);
    QPainterPath person;
    person.addEllipse(QPointF(330, 200), 78, 96);
    QPainterPath shoulders;
    shoulders.moveTo(160, 480);
    shoulders.cubicTo(170, 330, 240, 300, 330, 300);
    shoulders.cubicTo(420, 300, 490, 330, 500, 480);
    shoulders.closeSubpath();
    p.fillPath(shoulders, QColor(40, 70, 120));
    QRadialGradient skin(QPointF(310, 180), 110);
    skin.setColorAt(0, QColor(240, 200, 170));
    skin.setColorAt(1, QColor(200, 150, 120));
    p.fillPath(person, skin);
    p.setBrush(QColor(70, 45, 30));
    // Angles count in sixteenths of a degree, anticlockwise from three o'clock: 0 to 180 degrees
    // is the upper half, the hair. The mouth below runs from 200 to 340 degrees, along the bottom.
    p.drawChord(QRectF(252, 100, 156, 110), 0, 180 * 16);
    p.setBrush(QColor(50, 40, 40));
    p.drawEllipse(QPointF(300, 205), 7, 8);
    p.drawEllipse(QPointF(360, 205), 7, 8);
    p.setPen(QPen(QColor(150, 80, 70), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(305, 225, 50, 30), 200 * 16, 140 * 16);
    p.end();
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    // The paths that were filled in the camera picture also give the mask, so face and shoulders
    // line up in both and a change to their shape reaches both images.
    m.fillPath(person.united(shoulders), Qt::white);
    m.end();
    return { camera, mask };
}

class SampleFramesTest : public CompositorRenderingTest {
protected:
    void SetUp() override
    {
        CompositorRenderingTest::SetUp();
        m_cursorImages = std::make_unique<CursorImageCache>(std::make_shared<ArrowCursorTheme>());
        ZoomClickCompositor::Services services;
        // The services take a plain pointer, so the cache is held by the fixture and not by a
        // local that would end with SetUp().
        services.cursorImages = m_cursorImages.get();
        m_compositor = std::make_unique<ZoomClickCompositor>(services);
        m_screen = desktop(1600, 900);
        // A 1920 x 1080 composition: 8 % padding around the 16:9 screen.
        auto s = settings();
        s->outputSize = { 1920, 1080 };
        s->screenSize = { 1600, 900 };
        // Cursor space, screen size and the desktop picture are all 1600 x 900, so event
        // coordinates are pixels of that picture. The screen rectangle has the same size, which
        // puts desktop pixel (x, y) at (x + 160, y + 90) in the composition.
        s->cursorSpaceSize = { 1600, 900 };
        s->screenRect = { { 160, 90 }, { 1600, 900 } };
        s->screenCornerRadius = 22;
        s->screenShadowRadius = 70;
        s->screenShadowOpacity = 0.55;
        s->background.value = ScreenBackground::Gradient { 0.36, 0.22, 0.78, 0.98, 0.52, 0.38, 35 };
        s->cursorScale = 2.4;
    }

    QImage sample(const char* name, double t)
    {
        // The render width of 1280 is 2 / 3 of the 1920 wide composition, so lengths set in the
        // tests come out at two thirds in the picture.
        const QImage image = frame(t, QSize(1280, 720));
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(artifactPath(QString("%1.png").arg(name)))) << name;
        return image;
    }
};

} // namespace

TEST_F(SampleFramesTest, StyledCanvas)
{
    // The padding is about 106 pixels wide and 60 high at this size, so both corner pixels checked
    // below show the background.
    const QImage image = sample("sample_styled_canvas", 1.0);
    // Gradient corners of different colours, the screen inside its padding.
    EXPECT_GT(channelDistance(image.pixel(4, 4), QColor(image.pixel(1275, 715))), 60);
    // (1100, 150) is (1650, 225) in the composition and (1490, 135) on the desktop: below the
    // toolbar and right of the code, where the editor is plain.
    EXPECT_PIXEL_NEAR(image, 1100, 150, QColor(246, 247, 250), 3);
}

TEST_F(SampleFramesTest, ZoomWithCursorAndClick)
{
    {
        auto s = settings();
        s->applyZoom = true;
        s->showCursor = true;
        s->applyClickIndicators = true;
        s->clickIndicatorScale = 3;
        s->clickIndicatorStyle = 0;
        TimelineZoomRange zoom;
        zoom.id = Uuid::random();
        zoom.start = 0;
        zoom.end = 10;
        // Half the view is 0.5 / 1.8 = 0.278, so a centre of 0.86 would reach to 1.138, past the
        // edge. ZoomFocusTest shows how such targets are clamped.
        zoom.scale = 1.8;
        zoom.targetOffset = Point { 0.86, 0.86 };
        s->setZoomRanges({ zoom });
        // The cursor reaches the button at 1.9 s and stays until 4 s, so in the sample at 2.03 s
        // it is at rest while the click is 0.03 s old.
        s->setCursorEvents({ cursorEvent("move", 0, 1200, 600), cursorEvent("move", 1.9, 1440, 820),
            cursorEvent("click", 2.0, 1440, 820), cursorEvent("move", 4, 1440, 820) });
    }
    sample("sample_zoom_cursor_click", 2.03);
    EXPECT_EQ(m_compositor->lastUniforms().clickActive, 1);
    EXPECT_EQ(m_compositor->lastUniforms().cursorEnabled, 1);
}

TEST_F(SampleFramesTest, CameraBubbles)
{
    const auto [camera, mask] = cameraAndMask();
    m_camera = camera;
    m_mask = mask;
    m_cameraTrack = true;
    m_maskTrack = true;
    {
        auto s = settings();
        s->hasCamera = true;
        s->cameraSize = { 640, 480 };
        s->cameraPiPCorner = CameraPiPCorner::bottomRight;
        s->cameraStyling.sizePercent = 22;
        s->cameraStyling.maskShape = CameraMaskShape::circle;
        s->cameraStyling.paddingPercent = 3;
        s->cameraStyling.fillType = FillType::gradient;
        s->cameraStyling.gradientStart = { 1.0, 0.85, 0.55 };
        s->cameraStyling.gradientEnd = { 0.95, 0.45, 0.55 };
        s->cameraStyling.shadowRadius = 40;
        s->cameraStyling.shadowOpacity = 0.5;
        s->cameraStyling.backgroundMode = CameraBackgroundMode::blur;
        s->cameraStyling.backgroundBlurAmount = 14;
    }
    // The ten frames run from 1.0 to 1.3 s, ahead of the sample at 1.4 s, so time only moves
    // forward. Their images are thrown away.
    for (int i = 0; i < 10; ++i)
        frame(1.0 + i / 30.0, QSize(1280, 720)); // let the face framing settle
    sample("sample_camera_circle", 1.4);
    {
        auto s = settings();
        // Only these fields change; the size, the shadow and the camera picture carry over from
        // the circle.
        s->cameraStyling.maskShape = CameraMaskShape::roundedRect;
        s->cameraStyling.cornerRadius = 36;
        s->cameraStyling.paddingPercent = 0;
        s->cameraStyling.fillType = FillType::none;
        s->cameraStyling.backgroundMode = CameraBackgroundMode::none;
        s->cameraPiPCorner = CameraPiPCorner::topRight;
    }
    sample("sample_camera_rounded", 1.5);
}

TEST_F(SampleFramesTest, PillsSubtitlesAndAnnotations)
{
    TimelineSubtitle subtitle;
    subtitle.id = Uuid::random();
    subtitle.start = 0;
    subtitle.end = 6;
    subtitle.text = "Every frame is composed on the GPU";
    subtitle.fontSize = 54;
    subtitle.backgroundColor = { 0.05, 0.05, 0.08, 0.72 };
    subtitle.highlightEnabled = true;
    subtitle.highlightColor = { 1.0, 0.82, 0.25, 1 };
    // Seven timings for the seven words of the text. The sample at 1.9 s falls between 1.4 and
    // 2.2, on the fourth word, "composed".
    subtitle.words = std::vector<TimelineSubtitleWord> { { "", 0.0, 0.4 }, { "", 0.4, 0.8 }, { "", 0.8, 1.4 },
        { "", 1.4, 2.2 }, { "", 2.2, 2.5 }, { "", 2.5, 2.8 }, { "", 2.8, 3.4 } };

    TimelineAnnotation note = annotation(AnnotationShape::text({ 0.57, 0.12 }, { 0.36, 0.16 }), { 1, 1, 1, 1 }, 0);
    note.text = "The click ring scales with the frame";
    note.fontSize = 34;
    note.backgroundColor = AnnotationColor { 0.12, 0.14, 0.22, 0.9 };
    note.textCornerRadius = 14;
    // On the 1600 x 900 screen these fractions cover x 320 to 992 and y 738 to 792, which takes in
    // the whole text box that desktop() draws from y 760 to 790. Moving that text means moving
    // this rectangle.
    TimelineAnnotation secret
        = annotation(AnnotationShape::rectangle({ 0.2, 0.82 }, { 0.42, 0.06 }), { 0, 0, 0, 0 }, 0);
    secret.blurFill = true;
    secret.textCornerRadius = 8;

    std::vector<TimelineKeystrokeEvent> keys;
    // The first entry names std::pair and so fixes the element type as a double and a C string;
    // the bare braces after it convert to that. All three times lie before the sample at 1.9 s.
    for (auto [time, text] : { std::pair { 1.2, "Cmd+S" }, { 1.5, "Cmd+Shift+E" }, { 1.75, "Return" } }) {
        TimelineKeystrokeEvent key;
        key.id = Uuid::random();
        key.time = time;
        key.displayString = text;
        keys.push_back(key);
    }
    {
        auto s = settings();
        s->setSubtitles({ subtitle });
        // The outlined rectangle runs from y 333 to 396 on the desktop and frames the last code
        // row, whose baseline is 120 + 8 * 34 = 392.
        s->setAnnotations({ annotation(AnnotationShape::arrow({ 0.48, 0.3 }, { 0.3, 0.41 }), { 1, 0.55, 0.1, 1 }, 9),
            annotation(AnnotationShape::rectangle({ 0.19, 0.37 }, { 0.66, 0.07 }), { 1, 0.55, 0.1, 1 }, 6), note,
            secret });
        s->keystrokeOverlayEnabled = true;
        s->keystrokeOverlayScale = 2.4;
        s->keystrokeOverlayPosition = { 0.16, 0.9 };
        s->setKeystrokeEvents(keys);
    }
    sample("sample_overlays", 1.9);
    // The uniforms belong to the last frame rendered, so they are read after the sample.
    const auto& u = m_compositor->lastUniforms();
    EXPECT_EQ(u.hasSubtitle, 1);
    EXPECT_EQ(u.hasKeystrokes, 1);
    EXPECT_EQ(u.hasTextAnnotations, 1);
    EXPECT_EQ(u.hasBlurAnnotations, 1);
}
