// Renders the editor's preview column to PNG files for review, in light and
// dark: "No video", the camera bubble's, keystroke overlay's and subtitle's
// hover outlines, the crop editor, the drawing previews of the three tools, the
// frame-rate badge, a 4:3 session pillarboxed, one and two lines of subtitle
// at the largest size, and whole windows with the
// timeline for a session whose microphone stem is empty (its row dimmed with
// the reason) and for one whose screen stem is no movie (the reason in place
// of the picture). The real player and GL compositor run over sessions made
// with ffmpeg (PreviewSession.h).
// Not a test: run it by hand, e.g.
//   HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen build/tests/Editor/preview_screenshots /tmp/shots
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QMainWindow>

#include "App/WidgetDialogPresenter.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/PlayerLayerView.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineView.h"
#include "Editor/VideoPreviewView.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FolderMover.h"
#include "Platform/System/Notifications.h"
#include "Platform/Ui/Theme.h"
#include "PreviewSession.h"
#include "Support/TestHome.h"
#include "Support/TestUserAssets.h"
#include "Timeline/TimelinePlayer.h"
#include "Timeline/TimelinePlayerServices.h"

namespace fs = std::filesystem;

namespace {

QDir g_out;
QString g_suffix;

void save(QWidget* widget, const QString& name)
{
    const QString path = g_out.filePath(name + g_suffix + ".png");
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

class FpsOn : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showFPSPreview READ showFPSPreview CONSTANT)
public:
    bool showFPSPreview() const { return true; }
};

// The presets and catalogs of this program's home, made once in main().
UserAssets* g_assets = nullptr;

EditorServices makeServices(WidgetDialogPresenter& dialogs, ManualClock& clock, NotificationCenter& center)
{
    EditorServices services;
    services.player = TimelinePlayerServices::system(*g_assets);
    services.dialogs = &dialogs;
    services.timers = &clock;
    services.folders = &FolderMover::system();
    services.notifications = &center;
    return services;
}

struct Window {
    WidgetDialogPresenter dialogs;
    ManualClock clock;
    NotificationCenter center;
    FpsOn fps;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    TimelineView* view = nullptr;
    VideoPreviewView* preview = nullptr;
    PlayerLayerView* layer = nullptr;

    explicit Window(const fs::path& folder, bool badge = false, bool timeline = false)
    {
        EditorServices services = makeServices(dialogs, clock, center);
        services.recorder = badge ? &fps : nullptr;
        EditorSlots editorSlots = EditorSlots::standIns();
        editorSlots.preview = VideoPreviewView::slot({});
        if (timeline) {
            editorSlots.timelinePanel = &TimelinePanel::makeForEditor;
            editorSlots.transportBar = &TimelinePanel::makeTransportForEditor;
        }
        view = new TimelineView(folder, services, editorSlots, window.get());
        window->setCentralWidget(view);
        window->resize(1280, 800);
        window->show();
        processEventsUntil([this] { return view->player().isLoaded() || view->loadError(); }, 20000);
        preview = view->findChild<VideoPreviewView*>();
        layer = preview ? preview->layerView() : nullptr;
    }
    bool framed()
    {
        return processEventsUntil(
            [this] {
                return layer && layer->playerSurface() && !layer->playerSurface()->currentFrame().isNull()
                    && view->player().compositorConfig()->lock()->lastOutputSize.width > 0;
            },
            20000);
    }
    void seek(double t)
    {
        const qint64 before = layer->playerSurface()->presentedFrameCount();
        view->player().seek(t);
        processEventsUntil([&] { return layer->playerSurface()->presentedFrameCount() > before; }, 10000);
        processEventsUntil([] { return false; }, 200);
    }
};

Point centre(const Rect& r)
{
    return { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 };
}

void run(const fs::path& root)
{
    // "No video": a window whose player has no session.
    {
        WidgetDialogPresenter dialogs;
        ManualClock clock;
        NotificationCenter center;
        TimelinePlayer player(makeServices(dialogs, clock, center).player);
        VideoPreviewView::Column column;
        VideoPreviewView empty(player, column, nullptr, clock);
        empty.resize(800, 450);
        empty.show();
        processEventsUntil([] { return false; }, 100);
        save(&empty, "preview-no-video");
    }

    const fs::path wide = root / "wide";
    const fs::path square = root / "four-three";
    if (!PreviewSession::make(wide, 1280, 720) || !PreviewSession::make(square, 960, 720)) {
        std::printf("ffmpeg failed\n");
        return;
    }
    {
        Window w(wide);
        if (!w.framed())
            return;
        w.seek(4.5);
        // The three hover outlines, one at a time.
        w.layer->handleMouseMoved(centre(*w.layer->cameraPiPViewRect()));
        save(w.preview, "preview-hover-camera");
        w.layer->handleMouseMoved(centre(*w.layer->keystrokeOverlayViewRect()));
        save(w.preview, "preview-hover-keystrokes");
        w.layer->handleMouseMoved(centre(*w.layer->subtitleViewRect()));
        save(w.preview, "preview-hover-subtitle");
        w.layer->handleMouseMoved({ -1, -1 });

        // The drawing previews, mid-gesture.
        const struct {
            AnnotationTool tool;
            const char* name;
        } tools[] = { { AnnotationTool::rectangle, "preview-drawing-rectangle" },
            { AnnotationTool::arrow, "preview-drawing-arrow" }, { AnnotationTool::text, "preview-drawing-text" } };
        for (const auto& t : tools) {
            w.view->setActiveAnnotationTool(t.tool);
            w.preview->refresh();
            w.layer->handleMouseDown(w.layer->viewPointFromAnnotation({ 0.2, 0.25 }));
            w.layer->handleMouseDragged(w.layer->viewPointFromAnnotation({ 0.55, 0.6 }));
            save(w.preview, t.name);
            w.layer->handleMouseUp({ -1, -1 });
            w.view->player().undo();
        }
        w.view->setActiveAnnotationTool(std::nullopt);

        // The crop editor on a crop of the middle.
        ScreenStyling styling = w.view->styling();
        styling.cropRect = { { 0.15, 0.1 }, { 0.6, 0.7 } };
        w.view->setStyling(styling);
        w.view->player().setEditingCrop(true);
        w.framed();
        w.seek(6.0);
        w.layer->handleMouseMoved(centre(*w.layer->cropViewRect()));
        save(w.preview, "preview-crop-editor");
        w.view->player().setEditingCrop(false);
    }
    {
        Window w(wide, true);
        if (w.framed()) {
            w.clock.advance(VideoPreviewView::kFpsRefreshSeconds);
            processEventsUntil([] { return false; }, 200);
            save(w.preview, "preview-fps-badge");
        }
    }
    {
        Window w(square);
        if (w.framed()) {
            w.seek(6.0);
            save(w.preview, "preview-four-three");
        }
    }
    // The keystroke overlay at its default size near the top left corner,
    // kept inside the frame, and a subtitle whose eight words wrap, its box
    // grown upward: their hover outlines are where they are drawn.
    const fs::path wrapped = root / "wrapped";
    if (PreviewSession::make(wrapped, 1280, 720,
            R"(, "keystrokeOverlayScale": 5, "keystrokeOverlayPosition": {"x": 0.1, "y": 0.1},
            "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
            "sourceStart": 4, "sourceEnd": 5, "text": "some new cars are on our course now", "fontSize": 72}])")) {
        Window w(wrapped);
        if (w.framed()) {
            w.seek(4.5);
            w.layer->handleMouseMoved(centre(*w.layer->keystrokeOverlayViewRect()));
            save(w.preview, "preview-hover-keystrokes-default-size");
            w.layer->handleMouseMoved(centre(*w.layer->subtitleViewRect()));
            save(w.preview, "preview-hover-subtitle-wrapped");
        }
    }

    // Subtitles at the largest size the slider offers on a 1792 x 1080
    // session: one line, and two wrapped lines that end where the one line
    // ends, on the screen image.
    const fs::path large = root / "large-subtitles";
    if (PreviewSession::make(large, 1792, 1080,
            R"(, "subtitles": [{"id": "1A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
            "sourceStart": 1, "sourceEnd": 2, "text": "our own course", "fontSize": 96},
            {"id": "2A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D",
            "sourceStart": 4, "sourceEnd": 5, "text": "some new cars are on our course now", "fontSize": 96}])")) {
        Window w(large);
        if (w.framed()) {
            w.seek(1.5);
            save(w.preview, "preview-subtitle-96pt-one-line");
            w.seek(4.5);
            save(w.preview, "preview-subtitle-96pt-wrapped");
        }
    }

    // Broken stems: an empty "mic.m4a" beside a good screen, and a screen
    // stem that holds a web page.
    const fs::path brokenMic = root / "broken-mic";
    const fs::path brokenScreen = root / "broken-screen";
    for (const fs::path& folder : { brokenMic, brokenScreen }) {
        fs::create_directories(folder);
        for (const char* stem : { "screen.mov", "camera.mov", "session.json", "edits.json" })
            fs::copy_file(wide / stem, folder / stem, fs::copy_options::overwrite_existing);
        std::string manifest;
        {
            std::ifstream in(folder / "session.json");
            manifest.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::string off = R"("mic": {"enabled": false})";
        manifest.replace(manifest.find(off), off.size(), R"("mic": {"enabled": true})");
        std::ofstream(folder / "session.json") << manifest;
        std::ofstream(folder / "mic.m4a").flush();
    }
    std::ofstream(brokenScreen / "screen.mov") << "<html><body>Not Found</body></html>";
    {
        Window w(brokenMic, false, true);
        if (w.framed()) {
            w.seek(4.5);
            save(w.window.get(), "window-empty-mic");
        }
    }
    {
        Window w(brokenScreen, false, true);
        processEventsUntil([] { return false; }, 300);
        save(w.window.get(), "window-broken-screen");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestHome home;
    TestUserAssets assets(home.path());
    g_assets = &assets.assets;
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("preview-shots"));
    g_out.mkpath(QStringLiteral("."));
    Theme::apply(Appearance::light);
    run(fs::path(home.path().toStdString()) / "light");
    Theme::apply(Appearance::dark);
    g_suffix = QStringLiteral("-dark");
    run(fs::path(home.path().toStdString()) / "dark");
    return 0;
}

#include "PreviewScreenshots.moc"
