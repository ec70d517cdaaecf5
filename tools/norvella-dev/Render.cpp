// norvella-dev render <folder> <timeline-seconds> <out.png> [--size WxH]: loads
// a session folder as the editor does, builds its composition with its edits,
// and writes the composed frame at a timeline time as a PNG, through the
// composition builder, the composition reader and the session's compositor.
//
// Until the GPU compositor is installed by the builder, frames are drawn by
// CpuPlacementCompositor below: a stand-in that places the screen frame where
// the canvas puts it (background colour, padding) and the camera frame in its
// corner, with none of the styling, cursor, zoom or overlays.
#include <cmath>
#include <cstdio>

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "DevCommand.h"
#include "Model/PlayedTime.h"
#include "Platform/Media/CompositionReader.h"
#include "Timeline/SessionLoader.h"

namespace {

// The stand-in compositor: QPainter on the CPU, screen and camera only.
class CpuPlacementCompositor final : public VideoCompositor {
public:
    void renderContextChanged(const VideoCompositionRenderContext& context) override
    {
        auto config = std::static_pointer_cast<ZoomClickCompositorConfig>(context.config);
        if (!config)
            return;
        auto fields = config->lock();
        m_outputSize = fields->outputSize;
        m_screenRect = fields->screenRect;
        m_corner = fields->cameraPiPCorner;
        m_sizePercent = fields->cameraStyling.sizePercent;
        if (const auto* solid = std::get_if<ScreenBackground::SolidColor>(&fields->background.value))
            m_background = QColor::fromRgbF(float(solid->red), float(solid->green), float(solid->blue));
        else if (const auto* gradient = std::get_if<ScreenBackground::Gradient>(&fields->background.value))
            m_background
                = QColor::fromRgbF(float(gradient->startRed), float(gradient->startGreen), float(gradient->startBlue));
    }

    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override
    {
        const auto* instruction = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction);
        if (!instruction)
            return std::unexpected(VideoCompositionError { "CpuPlacementCompositor", -2, "Invalid instruction type" });
        PixelBuffer out = request.renderContext->newPixelBuffer();
        if (out.isNull())
            return std::unexpected(
                VideoCompositionError { "CpuPlacementCompositor", -1, "Failed to create output buffer" });
        QImage canvas(out.data(), out.width(), out.height(), out.bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(m_background);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);

        // The canvas geometry was laid out for the output size; the render
        // size may differ (an export resolution), so scale it by the width.
        const double s = m_outputSize.width > 0 ? out.width() / m_outputSize.width : 1.0;
        QRectF screenRect(m_screenRect.origin.x * s, m_screenRect.origin.y * s, m_screenRect.size.width * s,
            m_screenRect.size.height * s);
        if (screenRect.isEmpty())
            screenRect = QRectF(0, 0, out.width(), out.height());
        if (PixelBuffer screen = request.sourceFrame(instruction->screenTrackID))
            painter.drawImage(screenRect, wrap(screen));
        if (instruction->cameraTrackID) {
            if (PixelBuffer camera = request.sourceFrame(*instruction->cameraTrackID)) {
                const double w = out.width() * m_sizePercent / 100.0;
                const double h = w * camera.height() / std::max(1, camera.width());
                const double margin = 20 * s;
                const bool left = m_corner == CameraPiPCorner::topLeft || m_corner == CameraPiPCorner::bottomLeft;
                const bool top = m_corner == CameraPiPCorner::topLeft || m_corner == CameraPiPCorner::topRight;
                painter.drawImage(
                    QRectF(left ? margin : out.width() - margin - w, top ? margin : out.height() - margin - h, w, h),
                    wrap(camera));
            }
        }
        return out;
    }

private:
    static QImage wrap(const PixelBuffer& frame)
    {
        return QImage(
            frame.data(), frame.width(), frame.height(), frame.bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
    }

    Size m_outputSize;
    Rect m_screenRect;
    CameraPiPCorner m_corner = CameraPiPCorner::bottomRight;
    double m_sizePercent = 20;
    QColor m_background = QColor(24, 24, 24);
};

int render(const QStringList& args)
{
    if (args.size() != 3 && !(args.size() == 5 && args[3] == "--size")) {
        std::fprintf(stderr, "usage: norvella-dev render <folder> <timeline-seconds> <out.png> [--size WxH]\n");
        return 2;
    }
    bool timeOk = false;
    const double timelineSeconds = args[1].toDouble(&timeOk);
    if (!timeOk || !std::isfinite(timelineSeconds) || timelineSeconds < 0) {
        std::fprintf(stderr, "render: the timeline time must be a number of seconds, not %s\n", qPrintable(args[1]));
        return 2;
    }
    QSize size;
    if (args.size() == 5) {
        const auto match = QRegularExpression("^(\\d+)x(\\d+)$").match(args[4]);
        size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        if (size.width() <= 0 || size.height() <= 0 || size.width() > 16384 || size.height() > 16384) {
            std::fprintf(stderr, "render: --size wants WxH in pixels, not %s\n", qPrintable(args[4]));
            return 2;
        }
    }

    auto loaded = SessionLoader().loadSession(args[0].toStdString());
    if (!loaded) {
        std::fprintf(stderr, "render: cannot read the session in %s\n", qPrintable(args[0]));
        return 1;
    }
    SessionInfo& session = loaded->sessionInfo;
    CompositionBuilder::BuildOptions options;
    options.applyZoom = false;
    for (const ZoomRange& range : session.editState.zoomRanges.value_or(std::vector<ZoomRange> {}))
        options.applyZoom = options.applyZoom || range.enabled;
    options.renderEditOverlays = false;
    auto built = CompositionBuilder::build(session, options);
    if (!built) {
        std::fprintf(stderr, "render: %s\n", built.error().localizedDescription().c_str());
        return 1;
    }
    VideoComposition video = built->videoComposition;
    if (!video.customVideoCompositor)
        video.customVideoCompositor = [] { return std::make_unique<CpuPlacementCompositor>(); };
    if (size.isValid())
        video.renderSize = QSizeF(size);

    const double compositionSeconds = speedAdjustedTime(timelineSeconds, built->speedRanges);
    const MediaTime duration = built->composition.duration();
    if (compositionSeconds >= duration.seconds()) {
        std::fprintf(stderr, "render: %.3f s is past the end of the timeline (%.3f s played)\n", timelineSeconds,
            duration.seconds());
        return 1;
    }
    auto reader = CompositionReader::create(built->composition, video);
    if (!reader) {
        std::fprintf(stderr, "render: %s\n", reader.error().message.c_str());
        return 1;
    }
    auto frame = (*reader)->composedFrame(MediaTime::fromSeconds(compositionSeconds, 60000));
    if (!frame) {
        std::fprintf(stderr, "render: %s\n", frame.error().message.c_str());
        return 1;
    }
    const QImage image(
        frame->data(), frame->width(), frame->height(), frame->bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
    if (!image.save(args[2], "PNG")) {
        std::fprintf(stderr, "render: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    std::printf("%s: %dx%d at %.3f s (composition %.3f s)\n", qPrintable(args[2]), image.width(), image.height(),
        timelineSeconds, compositionSeconds);
    return 0;
}

} // namespace

NORVELLA_DEV_COMMAND(
    "render", "<folder> <timeline-seconds> <out.png> [--size WxH]  write the composed frame as PNG", render);
