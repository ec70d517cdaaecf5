// The preview canvas's per-frame and per-move work: a paint of a 1080p frame
// with every outline, the drawing preview and the crop editor shown (the
// compositor's own work excluded), both as a repaint over the paused frame
// (hovers, drags) and as the one paint of each new frame in playback, and a
// pointer move over a subtitle, whose box is measured again at each move.
// Runs on Qt's offscreen platform.
#include <memory>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/PlayerLayerView.h"
#include "Platform/Media/FakePlayer.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PlayerSurface.h"

namespace {

struct Canvas {
    FakePlayer player;
    PlayerSurface surface { &player };
    std::shared_ptr<ZoomClickCompositorConfig> config = std::make_shared<ZoomClickCompositorConfig>();
    PlayerLayerView view;
    PlayerLayerView::Inputs in;
    PixelBuffer frame = PixelBuffer::create(1920, 1080);

    Canvas()
    {
        view.resize(1280, 720);
        {
            auto f = config->lock();
            f->lastOutputSize = { 1920, 1080 };
            f->lastScreenRect = { { 0, 0 }, { 1920, 1080 } };
            f->keystrokeOverlayPosition = { 0.2, 0.85 };
            TimelineSubtitle s;
            s.start = 0;
            s.end = 10;
            s.text = "The quick brown fox jumps over the lazy dog, twice over";
            s.fontSize = 48;
            f->setSubtitles({ s });
        }
        view.setCompositorConfig(config);
        view.setPlayerSurface(&surface);
        // Opaque grey rows, as the compositor delivers.
        for (int y = 0; y < 1080; ++y) {
            uint8_t* row = frame.row(y);
            for (int x = 0; x < 1920; ++x) {
                std::fill(row + 4 * x, row + 4 * x + 3, uint8_t(y % 255));
                row[4 * x + 3] = 255;
            }
        }
        player.presentFrame(frame);

        in.videoSize = { 1920, 1080 };
        in.hasCameraPiP = true;
        in.cameraPiPNormalizedCenter = Point { 0.85, 0.8 };
        in.keystrokeOverlayEnabled = true;
        in.keystrokeOverlayScale = 1.5;
        in.subtitleTime = 1;
        in.activeAnnotationTool = AnnotationTool::arrow;
        in.cropEditRect = Rect { { 0.1, 0.1 }, { 0.8, 0.8 } };
        view.setInputs(in);
        view.show();
    }
};

// The bubble's and the subtitle's hover outlines (hovering one mark clears
// the keystroke overlay's, so at most these two show together), a drawing
// under way and the crop editor.
bool showEveryOverlay(Canvas& canvas, benchmark::State& state)
{
    PlayerLayerView& view = canvas.view;
    const auto centre = [](const Rect& r) {
        return Point { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 };
    };
    PlayerLayerView::Inputs noTool = canvas.in;
    noTool.activeAnnotationTool.reset();
    noTool.cropEditRect.reset();
    view.setInputs(noTool);
    view.handleMouseMoved(centre(*view.cameraPiPViewRect()));
    view.handleMouseMoved(centre(*view.subtitleViewRect()));
    view.setInputs(canvas.in);
    view.handleMouseDown({ 40, 360 }); // outside the crop, inside the video
    view.handleMouseDragged({ 110, 600 });
    view.updateHighlight();
    view.updateCropOverlay();
    for (const auto& [path, what] :
        { std::pair { &view.drawingPath(), "no drawing" }, { &view.cropMaskPath(), "no crop" },
            { &view.subtitleHighlightPath(), "no subtitle" }, { &view.highlightPath(), "no bubble" } }) {
        if (path->isEmpty()) {
            state.SkipWithError(what);
            return false;
        }
    }
    return true;
}

void BM_PaintFrameWithEveryOverlay(benchmark::State& state)
{
    Canvas canvas;
    if (!showEveryOverlay(canvas, state))
        return;
    QImage target(canvas.view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        canvas.view.paintPreview(painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintFrameWithEveryOverlay)->Unit(benchmark::kMillisecond);

// Playback: every paint follows a new frame, so the frame is scaled each time.
void BM_PaintNewFrameWithEveryOverlay(benchmark::State& state)
{
    Canvas canvas;
    if (!showEveryOverlay(canvas, state))
        return;
    QImage target(canvas.view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.player.presentFrame(canvas.frame);
        QPainter painter(&target);
        canvas.view.paintPreview(painter);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintNewFrameWithEveryOverlay)->Unit(benchmark::kMillisecond);

void BM_PointerMoveOverSubtitle(benchmark::State& state)
{
    Canvas canvas;
    canvas.in.activeAnnotationTool.reset();
    canvas.in.cropEditRect.reset();
    canvas.in.hasCameraPiP = false;
    canvas.in.keystrokeOverlayEnabled = false;
    canvas.view.setInputs(canvas.in);
    const Rect box = *canvas.view.subtitleViewRect();
    Point p { box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2 };
    for (auto _ : state) {
        p.x += 0.01; // a move inside the box: the box is measured again
        canvas.view.handleMouseMoved(p);
    }
    if (!canvas.view.isHoveringSubtitle())
        state.SkipWithError("not over the subtitle");
}
BENCHMARK(BM_PointerMoveOverSubtitle)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
