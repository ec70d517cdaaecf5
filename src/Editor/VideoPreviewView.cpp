/*
 * Shows the recording's picture with its editing overlays, or a placeholder text when there is
 * none. The player's change signals lead to refresh(), which picks the page, gathers the state
 * into one set of inputs for the canvas and then places canvas and badge. Edits come back through
 * callbacks in those inputs: as a rule a drag step changes live state in the compositor's
 * configuration, the player or the column, and the drop stores the result through the player. The
 * column's functions are the link to the timeline view's styling and drawing tool. A timer, run
 * only while video is on screen, feeds the frame rate badge.
 */
#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStackedLayout>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/PreviewGeometry.h"
#include "Editor/TimelineView.h"
#include "Editor/VideoPreviewView.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/Fonts.h"
#include "Timeline/TimelinePlayer.h"

using namespace PreviewGeometry;

namespace {

const char* const kShowFpsProperty = "showFPSPreview";

std::optional<Size> sizeOf(const std::optional<SessionInfo>& session)
{
    if (!session)
        return std::nullopt;
    return session->screenSize;
}

} // namespace

VideoPreviewView::VideoPreviewView(
    TimelinePlayer& player, Column column, QObject* recorder, TimerSource& timers, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_column(std::move(column))
    , m_recorder(recorder)
    , m_timers(timers)
{
    setAutoFillBackground(true);
    // The auto-filled background uses the Window colour, so the bars left beside the fitted canvas
    // are black.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_pages = new QStackedLayout(this);
    auto* placeholder = new QLabel(tr("No video"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setContentsMargins(24, 24, 24, 24);
    placeholder->setStyleSheet(QStringLiteral("QLabel { background: black; color: gray; }"));
    m_placeholder = placeholder;
    m_pages->addWidget(m_placeholder);

    // This page has no layout: layoutCanvas() and updateBadge() place the canvas and the badge by
    // hand.
    m_content = new QWidget(this);
    m_layer = new PlayerLayerView(m_content);
    auto* badge = new QLabel(m_content);
    badge->setFont(Fonts::fontForId(QStringLiteral("__system_mono__"), 11));
    m_badge = badge;
    m_badge->hide();
    m_pages->addWidget(m_content);
    // The stacked layout sizes the page, which can happen without or after a resize of this view.
    // The filter lets the canvas follow the page's own size.
    m_content->installEventFilter(this);

    // Every change of what the canvas shows comes through one of these.
    const auto refreshOn = [this](auto signal) { connect(&m_player, signal, this, &VideoPreviewView::refresh); };
    refreshOn(&TimelinePlayer::sessionInfoChanged);
    refreshOn(&TimelinePlayer::currentTimeChanged);
    refreshOn(&TimelinePlayer::isPlayingChanged);
    refreshOn(&TimelinePlayer::cameraPiPKeyframesChanged);
    refreshOn(&TimelinePlayer::keystrokeOverlayEnabledChanged);
    refreshOn(&TimelinePlayer::annotationsChanged);
    refreshOn(&TimelinePlayer::subtitlesChanged);
    refreshOn(&TimelinePlayer::selectionChanged);
    refreshOn(&TimelinePlayer::isEditingCropChanged);
    refreshOn(&TimelinePlayer::zoomRangesChanged);
    refreshOn(&TimelinePlayer::speedRangesChanged);
    refreshOn(&TimelinePlayer::regionsChanged);
    refreshOn(&TimelinePlayer::playerLayerChanged);
    refreshOn(&TimelinePlayer::previewErrorChanged);
    refreshOn(&TimelinePlayer::compositionResultChanged);

    if (m_recorder) {
        // The recorder is known only as a QObject, so its property and change signal are looked up
        // by name at run time. If either is absent, no connection is made and the badge is brought
        // up to date only by the view's own refreshes.
        const QMetaObject* meta = m_recorder->metaObject();
        const int index = meta->indexOfProperty(kShowFpsProperty);
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            // The slot is found by its text signature: updateBadge() has to stay a slot, and a new
            // name has to be changed in this string too, as the compiler can't check it.
            const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("updateBadge()"));
            connect(m_recorder, meta->property(index).notifySignal(), this, slot);
        }
    }
    // The view isn't visible yet, so this starts no timer; showEvent() refreshes again and does.
    refresh();
}

VideoPreviewView::~VideoPreviewView() = default;

// Returns a factory that builds the preview for a given timeline view and wires the two together.
// The save function is optional and runs after each applied styling.
EditorSlots::Factory VideoPreviewView::slot(std::function<void(const ScreenStyling&)> saveLastUsedScreenStyling)
{
    return [save = std::move(saveLastUsedScreenStyling)](TimelineView& view, QWidget* parent) -> QWidget* {
        // The functions below may outlive the timeline view, so they hold it through a QPointer
        // and fall back to no tool or default styling, or do nothing, once it is gone.
        QPointer<TimelineView> root(&view);
        Column column;
        column.activeAnnotationTool
            = [root]() -> std::optional<AnnotationTool> { return root ? root->activeAnnotationTool() : std::nullopt; };
        column.endDrawingMode = [root] {
            if (root)
                root->setActiveAnnotationTool(std::nullopt);
        };
        column.styling = [root] { return root ? root->styling() : ScreenStyling {}; };
        // Changes the view's styling only; the player hears of it through applyStyling, which also
        // saves.
        column.setStyling = [root](const ScreenStyling& styling) {
            if (root)
                root->setStyling(styling);
        };
        column.applyStyling = [root, save](const ScreenStyling& styling) {
            if (!root)
                return;
            root->player().updateScreenStyling(styling);
            if (save)
                save(styling);
        };
        // The root view's timers: a view is never made without them.
        auto* preview = new VideoPreviewView(
            view.player(), std::move(column), view.services().recorder, *view.services().timers, parent);
        // Styling and the drawing tool belong to the timeline view and not to the player, so their
        // changes need connections of their own.
        connect(&view, &TimelineView::stylingChanged, preview, &VideoPreviewView::refresh);
        connect(&view, &TimelineView::activeAnnotationToolChanged, preview, &VideoPreviewView::refresh);
        return preview;
    };
}

bool VideoPreviewView::showsVideo() const
{
    const auto& session = m_player.sessionInfo();
    // A session with a screen recording can still have failed to compose; the error then hides the
    // picture.
    return session && session->hasScreen && m_player.previewError().isEmpty();
}

bool VideoPreviewView::showsPlaceholder() const
{
    return m_pages->currentWidget() == m_placeholder;
}

QString VideoPreviewView::placeholderText() const
{
    return m_placeholder->text();
}

bool VideoPreviewView::isBadgeShown() const
{
    // isVisibleTo() answers as if this view itself were shown, so the result doesn't depend on the
    // window being on screen.
    return m_badge->isVisibleTo(this) && !showsPlaceholder();
}

// Takes a fresh snapshot of the player, the session and the column at each refresh. The callbacks
// outlive this call, so they capture the player by pointer, the configuration by shared pointer
// and this view by QPointer, and no reference to the session, which may be replaced in the
// meantime.
PlayerLayerView::Inputs VideoPreviewView::makeInputs()
{
    PlayerLayerView::Inputs in;
    const auto& session = m_player.sessionInfo();
    const double t = m_player.currentTime();
    const std::shared_ptr<ZoomClickCompositorConfig> config = m_player.compositorConfig();
    TimelinePlayer* player = &m_player;

    // The composed video's size wins, since it is the one being shown; the recorded screen size
    // serves until there is a composition.
    if (const auto& result = m_player.compositionResult())
        in.videoSize = { result->videoComposition.renderSize.width(), result->videoComposition.renderSize.height() };
    else if (session)
        in.videoSize = session->screenSize;

    // Camera bubble.
    in.cameraPiPNormalizedCenter = cameraPiPCenter(m_player.cameraPiPKeyframes(), t);
    if (session) {
        in.cameraPiPSizePercent = session->cameraStyling.sizePercent;
        in.cameraMaskShape = session->cameraStyling.maskShape;
        in.hasCameraPiP = session->hasCamera;
        // Height over width, so 1280 × 720 gives 0.5625. A width of zero would divide by zero and
        // leaves the default in place.
        if (session->cameraSize.width > 0)
            in.cameraSourceAspect = session->cameraSize.height / session->cameraSize.width;
    }
    // The flag separates the steps of a drag (false) from its end (true).
    in.onPiPDragChanged = [player](Point p) { player->moveCameraPiP(false, p.x, p.y); };
    in.onPiPDragEnded = [player](Point p) { player->moveCameraPiP(true, p.x, p.y); };

    // Keystroke overlay: the position is the compositor's (live during a drag).
    in.keystrokeOverlayEnabled = m_player.keystrokeOverlayEnabled();
    if (session) {
        // Sessions that store no scale get 5.0; without a stored styling the layout and alignment
        // keep the defaults of the inputs.
        in.keystrokeOverlayScale = session->editState.keystrokeOverlayScale.value_or(5.0);
        if (const auto& styling = session->editState.keystrokeOverlayStyling) {
            in.keystrokeLayoutDirection = styling->layoutDirection;
            in.keystrokeHorizontalAlignment = styling->horizontalAlignment;
            in.keystrokeVerticalAlignment = styling->verticalAlignment;
        }
    }
    // A step writes only the compositor's live position; nothing is saved until the drop.
    in.onKeystrokeOverlayDragChanged = [config](Point p) { config->lock()->keystrokeOverlayPosition = { p.x, p.y }; };
    // The drop is a session setting: saved through the player without an undo
    // step, so a failed save is reported like any other.
    in.onKeystrokeOverlayDragEnded = [player](Point p) {
        // The session may have been closed between the press and the drop.
        if (!player->sessionInfo())
            return;
        player->saveSessionSettings([p](EditState& state) {
            state.keystrokeOverlayPosition = CodablePoint { p.x, p.y };
        });
        player->syncKeystrokeOverlay();
    };

    // Subtitles: the compositor's lists are on the played axis.
    in.subtitleTime = m_player.compositionTime(t);
    in.onSubtitleDragChanged = [config](double v) {
        // The lock object lives until the lambda returns, so reading the list, changing it and
        // writing it back happen under one lock. The drag gives each subtitle the same height, as
        // the drop does through the player.
        auto fields = config->lock();
        std::vector<TimelineSubtitle> subtitles = fields->subtitles();
        for (TimelineSubtitle& s : subtitles)
            s.verticalPosition = v;
        fields->setSubtitles(std::move(subtitles));
    };
    in.onSubtitleDragEnded = [player](double v) { player->setSubtitleVerticalPositionForAll(v); };

    // Annotations.
    in.activeAnnotationTool = m_column.activeAnnotationTool ? m_column.activeAnnotationTool() : std::nullopt;
    in.selectedAnnotation = selectedAnnotationAtPlayhead(m_player.annotations(), m_player.selectedAnnotationId(), t);
    in.shownAnnotations = annotationsAtPlayhead(m_player.annotations(), t);
    in.onAnnotationSelected = [player](const Uuid& id) { player->select(TimelineSelection::annotation(id)); };
    QPointer<VideoPreviewView> self(this);
    // The annotation starts at the playhead's time when the drawing ends, not at the time of this
    // refresh, and so reads currentTime() again. Drawing mode ends only after it has been added.
    in.onAnnotationDrawn = [player, self](const AnnotationShape& shape) {
        player->addAnnotation(shape, player->currentTime(), kAnnotationSeconds);
        if (self && self->m_column.endDrawingMode)
            self->m_column.endDrawingMode();
        // Tested a second time because endDrawingMode runs code outside this view.
        if (self)
            self->refresh();
    };
    // Steps of a shape drag go to the preview call and the finished shape to the update call.
    in.onAnnotationShapeChanged
        = [player](const Uuid& id, const AnnotationShape& shape) { player->previewAnnotationShape(id, shape); };
    in.onAnnotationShapeCommitted
        = [player](const Uuid& id, const AnnotationShape& shape) { player->updateAnnotationShape(id, shape); };

    // Screen content and crop.
    const ScreenStyling styling = m_column.styling ? m_column.styling() : ScreenStyling {};
    const bool editingCrop = m_player.isEditingCrop();
    // While the crop is edited, the content rectangle is computed afresh and not taken from the
    // last frame, and the shown crop is the whole picture, so the user can also drag the crop
    // outwards.
    in.contentFromLastFrame = !editingCrop;
    in.screenContentRect = previewContentRect(editingCrop, styling, sizeOf(session), LastFrame {});
    // Annotations and the zoom target sit in the crop the frame was built with
    // (the session's), not in one the inspector is still editing.
    in.shownCrop = editingCrop || !session ? Rect { { 0, 0 }, { 1, 1 } } : session->styling.cropRect;
    // The rectangle being edited is the column's, which may differ from the session's until it is
    // applied. Outside crop editing it stays unset.
    if (editingCrop)
        in.cropEditRect = styling.cropRect;
    in.onCropDragChanged = [self](const Rect& r) {
        if (!self || !self->m_column.styling || !self->m_column.setStyling)
            return;
        // The styling is read again at each step and only its crop replaced, so other settings
        // changed since this refresh survive.
        ScreenStyling s = self->m_column.styling();
        s.cropRect = r;
        self->m_column.setStyling(s);
    };
    // The drop sets the last rectangle and then applies the same styling, which takes it to the
    // player. Unlike a drag step, it still applies when the column has no setStyling.
    in.onCropDragEnded = [self](const Rect& r) {
        if (!self || !self->m_column.styling)
            return;
        ScreenStyling s = self->m_column.styling();
        s.cropRect = r;
        if (self->m_column.setStyling)
            self->m_column.setStyling(s);
        if (self->m_column.applyStyling)
            self->m_column.applyStyling(s);
    };

    // Zoom target of the selected range, as stored.
    if (const auto id = m_player.selectedZoomRangeId(); id && session && session->editState.zoomRanges) {
        // An id that is no longer in the stored list leaves the offset unset.
        const auto& ranges = *session->editState.zoomRanges;
        const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const ZoomRange& r) { return r.id == *id; });
        if (range != ranges.end())
            in.zoomTargetOffset = range->targetOffset;
    }
    // Each step redraws the paused frame at once, so the playhead stays put.
    in.onZoomTargetDragChanged = [player, config](Point p) {
        // The temporary from lock() is gone at the end of this statement, so the redraw below runs
        // without the lock.
        config->lock()->zoomTargetLiveOverride = p;
        if (!player->isPlaying())
            player->redrawPausedFrame();
    };
    in.onZoomTargetDragEnded = [player, config](Point p) {
        // The override is cleared even if no range is selected any more; in that case the dropped
        // point isn't stored.
        config->lock()->zoomTargetLiveOverride.reset();
        if (const auto id = player->selectedZoomRangeId())
            player->setZoomRangeTargetOffset(*id, p);
    };
    return in;
}

// Brings the whole view up to date and can be called at any time. The page is chosen first; with
// the placeholder showing, the canvas keeps its former inputs. On the video page the order matters
// at the end: the badge is placed from the canvas's geometry, so layoutCanvas() comes before
// updateBadge().
void VideoPreviewView::refresh()
{
    // A session whose screen recording can't be composed says why, where its
    // picture would be.
    const auto& session = m_player.sessionInfo();
    // An error without a screen recording isn't shown: the placeholder then says only that there
    // is no video.
    const QString error = session && session->hasScreen ? m_player.previewError() : QString();
    m_placeholder->setText(error.isEmpty() ? tr("No video") : tr("Can\u2019t show this recording") + "\n\n" + error);
    const bool video = showsVideo();
    m_pages->setCurrentWidget(video ? m_content : m_placeholder);
    // Called before the early return so that a switch to the placeholder also stops the timer.
    updateFpsTimer();
    if (!video)
        return;
    m_layer->setCompositorConfig(m_player.compositorConfig());
    // A player without a surface (none yet, or released) leaves the last one
    // in place; the canvas holds it weakly.
    if (PlayerSurface* surface = m_player.playerLayer())
        m_layer->setPlayerSurface(surface);
    m_layer->setInputs(makeInputs());
    m_layer->updateHighlight();
    m_layer->updateCropOverlay();
    layoutCanvas();
    updateBadge();
}

// Fits the canvas into the content page at the video's aspect ratio. Only the ratio counts, so the
// size is passed as aspect × 1: an aspect of 2 in an 800 × 600 page gives a canvas of 800 × 400.
// Results are rounded to whole pixels.
void VideoPreviewView::layoutCanvas()
{
    const auto& session = m_player.sessionInfo();
    std::optional<Size> renderSize;
    if (const auto& result = m_player.compositionResult())
        renderSize = Size { result->videoComposition.renderSize.width(), result->videoComposition.renderSize.height() };
    const double aspect = previewAspectRatio(renderSize, sizeOf(session));
    const Rect fitted = aspectFitRect({ aspect, 1 }, { double(m_content->width()), double(m_content->height()) });
    const QRect target(int(std::lround(fitted.origin.x)), int(std::lround(fitted.origin.y)),
        int(std::lround(fitted.size.width)), int(std::lround(fitted.size.height)));
    // refresh() comes here on each time tick, so an unchanged geometry isn't set again.
    if (m_layer->geometry() != target)
        m_layer->setGeometry(target);
}

void VideoPreviewView::updateBadge()
{
    // Without a recorder, or with one that lacks the property, the value is false and the badge
    // stays hidden.
    const bool show = m_recorder && m_recorder->property(kShowFpsProperty).toBool();
    auto* label = static_cast<QLabel*>(m_badge);
    const QString colour = [&] {
        switch (fpsLevel(m_fps)) {
        case FpsLevel::low:
            return QStringLiteral("#ff453a");
        case FpsLevel::medium:
            return QStringLiteral("#ffd60a");
        case FpsLevel::high:
            break;
        }
        return QStringLiteral("#32d74b");
    }();
    const QString text = QString::fromStdString(fpsText(m_fps));
    // This runs on each refresh, while the text changes far less often. Style sheet and size are
    // renewed only with the text, as parsing a style sheet is slow.
    if (label->text() != text) {
        label->setText(text);
        label->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 153); border-radius: 4px; "
                                            "padding: 2px 6px; color: %1; }")
                                 .arg(colour));
        label->adjustSize();
    }
    const QRect canvas = m_layer->geometry();
    // Sits 8 px inside the canvas's lower left corner. QRect's bottom() is the last row inside,
    // hence the + 1: a canvas from y 75 with height 450 has bottom() 524, so a label 20 px high
    // goes to y 497.
    label->move(canvas.left() + 8, canvas.bottom() + 1 - 8 - label->height());
    label->setVisible(show);
    if (show)
        label->raise();
}

// Makes the timer match the state: it exists exactly while video is shown and the view is visible.
// Calls that change nothing return early, so a refresh never restarts a running timer and delays
// its next tick.
void VideoPreviewView::updateFpsTimer()
{
    const bool run = showsVideo() && isVisible();
    if (run == (m_fpsTimer != nullptr))
        return;
    if (!run) {
        m_fpsTimer.reset();
        return;
    }
    QPointer<VideoPreviewView> self(this);
    m_fpsTimer = m_timers.start(kFpsRefreshSeconds, true, [self] {
        if (!self)
            return;
        // The tick's work runs after it, on the main thread's queue.
        QMetaObject::invokeMethod(
            self,
            [self] {
                // The view is tested again because this part runs later than the tick that queued
                // it.
                if (!self)
                    return;
                // The configuration is fetched from the player at each tick and not captured, so
                // the rate comes from the current one.
                self->m_fps = self->m_player.compositorConfig()->lock()->currentFPS();
                self->updateBadge();
            },
            Qt::QueuedConnection);
    });
}

void VideoPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCanvas();
    updateBadge();
}

void VideoPreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshes the state as well as the timer, which can start now that isVisible() is true.
    refresh();
}

void VideoPreviewView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // isVisible() is already false here, so this stops the timer.
    updateFpsTimer();
}

bool VideoPreviewView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize) {
        layoutCanvas();
        updateBadge();
    }
    // The resize is only observed; the page still gets the event.
    return QWidget::eventFilter(watched, event);
}
