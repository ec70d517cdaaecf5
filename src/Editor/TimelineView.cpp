// The editor window's root view: layout, load, commands, keys, the save badge
// and the dialogs. The rename flow is in TimelineViewRename.cpp, the naming
// rules in TimelineViewNaming.cpp.
#include <utility>

#include <QApplication>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "Editor/KeyboardShortcutHandler.h"
#include "Editor/SaveIndicator.h"
#include "Editor/SessionNoticeBar.h"
#include "Editor/TimelineView.h"
#include "Editor/TitleField.h"
#include "Inspector/InspectorIconSidebar.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Platform/Ui/CursorStack.h"
#include "Platform/Ui/DialogPresenter.h"
#include "Timeline/TimelinePlayer.h"

namespace {

// The floating transport bar's frame: translucent and rounded; its soft
// shadow is a BarShadow behind it.
class FloatingBar final : public QFrame {
public:
    // BarShadow draws its shape with this radius too, so the corners of shadow and bar match.
    static constexpr qreal kCornerRadius = 12;

    explicit FloatingBar(QWidget* parent)
        : QFrame(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
    }

protected:
    // Paints the rounded shape in place of the frame's own drawing and leaves the corners outside
    // the path untouched, so the content behind shows there.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.92);
        painter.fillPath(path, material);
    }
};

// The transport bar's shadow, blurred once for the bar's size and painted
// behind it. An effect on the bar itself would blur the whole bar again
// whenever anything in it repaints, as its time does at every step of the
// playhead.
class BarShadow final : public QWidget {
public:
    // Serves both as the strength of the blur and as the margin around the bar, which gives the
    // blur room to fade out inside the widget.
    static constexpr int kBlurRadius = 16;
    static constexpr QPoint kOffset { 0, 2 };

    explicit BarShadow(QWidget* parent)
        : QWidget(parent)
    {
        // The shadow reaches beyond the bar over other content, so presses there have to pass
        // through to the widgets beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Lies under `bar` (a sibling), around its geometry.
    void follow(QWidget* bar)
    {
        // A bar of 768 by 48 at (16, 540) gives a shadow widget of 800 by 80 at (0, 526): 16 more
        // on each side, then 2 down for the offset.
        const QRect around = bar->geometry().adjusted(-kBlurRadius, -kBlurRadius, kBlurRadius, kBlurRadius);
        setGeometry(around.translated(kOffset));
        stackUnder(bar);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        // The blurred image is kept until the size or the pixel ratio changes. Moving the bar, or
        // repainting what lies under it, reuses the stored image.
        if (m_shadow.size() != size() * ratio || m_shadow.devicePixelRatio() != ratio)
            m_shadow = blurred(ratio);
        QPainter(this).drawImage(QPointF(0, 0), m_shadow);
    }

private:
    // Draws a sharp rounded shape, lets a temporary graphics scene blur it, and renders that scene
    // into the returned image. It reads the widget's present size, so a caller gets an image for
    // that size alone.
    QImage blurred(qreal ratio) const
    {
        // The buffer is sized in device pixels while its pixel ratio keeps the drawing in widget
        // units: 800 by 80 at ratio 2 becomes 1600 by 160.
        QImage shape(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is turned into a pixmap, so the
            // drawing is finished by then.
            QPainter painter(&shape);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // The inset undoes the margin added in follow, so the shape has the bar's own size:
            // 800 by 80 shrinks back to 768 by 48.
            path.addRoundedRect(QRectF(rect().adjusted(kBlurRadius, kBlurRadius, -kBlurRadius, -kBlurRadius)),
                FloatingBar::kCornerRadius, FloatingBar::kCornerRadius);
            painter.fillPath(path, QColor(0, 0, 0, 77));
        }
        // Qt's own blur, as its drop shadow effect draws one.
        QGraphicsScene scene;
        // The scene owns the pixmap item, and the item takes over the effect set on it, so both go
        // when the scene leaves scope.
        auto* item = scene.addPixmap(QPixmap::fromImage(shape));
        auto* blur = new QGraphicsBlurEffect;
        blur->setBlurRadius(kBlurRadius);
        blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
        item->setGraphicsEffect(blur);
        QImage out(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(ratio);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        // Source and target are the same rectangle, so the scene is drawn without scaling and
        // lines up with the widget.
        scene.render(&painter, QRectF(rect()), QRectF(rect()));
        return out;
    }

    QImage m_shadow;
};

// The black area the preview is fitted into.
class PreviewArea final : public QWidget {
public:
    explicit PreviewArea(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumHeight(200);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// Deletes the selected item; false when the selection holds nothing the
// delete key deletes.
bool deleteItem(TimelinePlayer& player, const TimelineSelection& selection)
{
    // The result tells the caller whether to move the selection afterwards. A volume keyframe
    // needs its track as well as its id, unlike the other kinds. A selected track falls to the
    // default and is left alone.
    switch (selection.kind()) {
    case TimelineSelection::Kind::zoomRange:
        player.deleteZoomRange(selection.id());
        return true;
    case TimelineSelection::Kind::cameraPiPKeyframe:
        player.deleteCameraPiPKeyframe(selection.id());
        return true;
    case TimelineSelection::Kind::volumeKeyframe:
        player.deleteVolumeKeyframe(selection.trackID(), selection.id());
        return true;
    case TimelineSelection::Kind::annotation:
        player.deleteAnnotation(selection.id());
        return true;
    default:
        return false;
    }
}

QWidget* orStandIn(QWidget* made, QWidget* parent)
{
    return made ? made : new QWidget(parent);
}

} // namespace

TimelineView::TimelineView(
    std::filesystem::path sessionFolder, EditorServices services, EditorSlots editorSlots, QWidget* parent)
    : QWidget(parent)
    , m_sessionFolder(std::move(sessionFolder))
    , m_services(std::move(services))
    , m_slots(std::move(editorSlots))
{
    // These four services are used without a null test further on, so the caller has to supply
    // them; release builds drop this check. presentSheet and saveGlobalPreset are optional and are
    // tested where they are used.
    Q_ASSERT(m_services.dialogs && m_services.timers && m_services.folders && m_services.notifications);
    // The player has to exist before the connections below, which all name it.
    m_player = new TimelinePlayer(m_services.player, this);
    setMinimumSize(800, 600);
    buildShell();

    // Builds the editor page on the first load and brings it to the front again on later ones.
    connect(m_player, &TimelinePlayer::isLoadedChanged, this, [this] {
        if (m_player->isLoaded())
            showLoadedContent();
    });
    connect(m_player, &TimelinePlayer::selectionChanged, this, &TimelineView::onSelectionChanged);
    connect(m_player, &TimelinePlayer::isTrimModeActiveChanged, this, &TimelineView::onTrimModeChanged);
    connect(m_player, &TimelinePlayer::lastSavedAtChanged, this, &TimelineView::onLastSavedAtChanged);
    connect(m_player, &TimelinePlayer::lastSaveErrorChanged, this, &TimelineView::onSaveErrorChanged);
    connect(m_player, &TimelinePlayer::editStateRecoveryFailedChanged, this, &TimelineView::scheduleDialogs);
    // When the read-only state ends, a loaded session is read again before it can be edited. With
    // nothing loaded there is no old copy to replace.
    connect(m_player, &TimelinePlayer::isReadOnlyChanged, this, [this] {
        updateSessionNotice();
        if (!m_player->isReadOnly() && m_player->isLoaded())
            takeOverSession();
    });
    connect(m_player, &TimelinePlayer::sessionFolderMissingChanged, this, &TimelineView::updateSessionNotice);
    connect(m_player, &TimelinePlayer::sessionHolderChanged, this, &TimelineView::updateSessionNotice);
    // The height is computed from the player's state each time, so these signals can arrive in any
    // order and as often as they like.
    connect(m_player, &TimelinePlayer::tracksChanged, this, &TimelineView::updateTimelineHeight);
    connect(m_player, &TimelinePlayer::timelineZoomLevelChanged, this, &TimelineView::updateTimelineHeight);
    connect(m_player, &TimelinePlayer::expandedLanesChanged, this, &TimelineView::updateTimelineHeight);
    connect(m_player, &TimelinePlayer::annotationsChanged, this, &TimelineView::updateTimelineHeight);
    connect(m_player, &TimelinePlayer::keystrokeEventsChanged, this, &TimelineView::updateTimelineHeight);
    connect(m_player, &TimelinePlayer::subtitlesChanged, this, &TimelineView::updateTimelineHeight);
    connect(m_player, &TimelinePlayer::isGeneratingSubtitlesChanged, this, &TimelineView::updateTimelineHeight);

    // Menu commands reach every editor; each acts only on those aimed at its
    // own window, so one Undo never edits a session the user is not looking at.
    const QString commands[] = { NotificationName::timelineUndo, NotificationName::timelineRedo,
        NotificationName::timelineZoomIn, NotificationName::timelineZoomOut, NotificationName::timelineFitAll,
        NotificationName::timelineExport, NotificationName::timelineShare };
    for (const QString& name : commands) {
        // The lambda copies `name`, since the array is local to the constructor. The token is kept
        // because the destructor has to remove the observer.
        m_observers.push_back(m_services.notifications->addObserver(name, this, [this, name](const QVariantMap& info) {
            if (isOwnWindow(info))
                handleCommand(name);
        }));
    }
}

// First cuts off what can call into the view (event filter, observers, shortcuts), then releases
// what it put outside itself, and tears the player down last.
TimelineView::~TimelineView()
{
    // Qt would drop the filter in the base destructor, but by then the members that eventFilter
    // reads are already gone.
    qApp->removeEventFilter(this);
    for (NotificationCenter::Token token : m_observers)
        m_services.notifications->removeObserver(token);
    m_shortcuts.clear();
    m_trimCursor.reset();
    if (m_exportSheet)
        m_exportSheet->deleteLater();
    // The toolbar belongs to the window, which may outlive this view.
    if (m_toolbar && m_toolbar->parent() != this)
        delete m_toolbar.data();
    // The player is a child and is deleted by the base destructor, after this view's members.
    // Tearing it down here happens while they still exist.
    m_player->tearDown();
}

// The last path component is the project's name: a folder /recordings/Demo gives "Demo".
QString TimelineView::folderName() const
{
    return QString::fromStdString(m_sessionFolder.filename().string());
}

// An equal value returns early, so a listener that writes back what it has just read does not
// start a loop. The member is set before the signal, so listeners that read the view see the new
// value.
void TimelineView::setStyling(const ScreenStyling& styling)
{
    if (m_styling == styling)
        return;
    m_styling = styling;
    emit stylingChanged();
}

void TimelineView::setCameraStyling(const CameraStyling& styling)
{
    if (m_cameraStyling == styling)
        return;
    m_cameraStyling = styling;
    emit cameraStylingChanged();
}

// Passing nullopt puts the tool away, as onSelectionChanged does. Like the styling setters, it
// signals real changes only.
void TimelineView::setActiveAnnotationTool(std::optional<AnnotationTool> tool)
{
    if (m_activeAnnotationTool == tool)
        return;
    m_activeAnnotationTool = tool;
    emit activeAnnotationToolChanged();
}

// There is no field until buildToolbar has run, which happens at the first show.
QLineEdit* TimelineView::titleField() const
{
    return m_titleField;
}

// ---- Layout ------------------------------------------------------------------------

void TimelineView::buildShell()
{
    // Stacks the notice bar above a host with switchable pages. Only the loading page exists at
    // first; showLoadedContent adds the editor page once there is a session.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_sessionNotice = new SessionNoticeBar(this);
    outer->addWidget(m_sessionNotice);
    auto* pagesHost = new QWidget(this);
    m_pages = new QStackedLayout(pagesHost);
    outer->addWidget(pagesHost, 1);

    m_loadingPage = new QWidget(pagesHost);
    auto* loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch();
    auto* spinner = new QProgressBar(m_loadingPage);
    // Equal limits of 0 turn the progress bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    m_loadingLabel = new QLabel(QStringLiteral("Loading session..."), m_loadingPage);
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingLabel->setWordWrap(true);
    // showLoadError reuses this label for the folder's path, which can then be selected and
    // copied.
    m_loadingLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    loading->addWidget(m_loadingLabel);
    loading->addStretch();
    m_pages->addWidget(m_loadingPage);

    // The badge is outside the layout, so layoutOverlays has to place it whenever the view's size
    // or the badge's content changes.
    m_saveIndicator = new SaveIndicator(this);
    m_saveIndicator->raise();
}

// Runs at the first show, when window() is the window the view was put into. In a QMainWindow the
// toolbar belongs to that window; otherwise it becomes a child of the view and the first item of
// its layout.
void TimelineView::buildToolbar()
{
    if (m_toolbar)
        return;
    auto* mainWindow = qobject_cast<QMainWindow*>(window());
    m_toolbar = new QToolBar(QStringLiteral("Editor"), mainWindow ? static_cast<QWidget*>(mainWindow) : this);
    m_toolbar->setObjectName(QStringLiteral("editorToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // This spacer and the trailing one expand equally and so push the title field towards the
    // middle.
    auto* leading = new QWidget(m_toolbar);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(leading);
    auto* fieldBox = new QWidget(m_toolbar);
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(16, 0, 16, 0);
    m_titleField = new TitleField(fieldBox);
    m_titleField->setText(m_titleDraft);
    fieldRow->addWidget(m_titleField);
    m_toolbar->addWidget(fieldBox);
    auto* trailing = new QWidget(m_toolbar);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(trailing);
    if (m_slots.toolbarItems)
        m_toolbar->addWidget(orStandIn(m_slots.toolbarItems(*this, m_toolbar), m_toolbar));
    if (mainWindow) {
        mainWindow->addToolBar(Qt::TopToolBarArea, m_toolbar);
    } else {
        // The cast holds because buildShell installs a QVBoxLayout on this view.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_toolbar);
    }

    // textEdited fires for typing and not for setText, so text set by the program does not come
    // back into the draft.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) { m_titleDraft = text; });
    connect(m_titleField, &TitleField::submitted, this, &TimelineView::commitTitleDraft);
    connect(m_titleField, &TitleField::tabPressed, this, [this] {
        setTitleFieldFocused(false);
        attemptRename();
    });
    connect(m_titleField, &TitleField::escapePressed, this, &TimelineView::revertTitleDraft);
    connect(m_titleField, &TitleField::focusChanged, this, [this](bool focused) { m_titleFieldFocused = focused; });
}

void TimelineView::showLoadedContent()
{
    // The page is built once. A reload after a take-over comes here too and reuses the page, so
    // its slot widgets are not created a second time.
    if (m_editorPage) {
        m_pages->setCurrentWidget(m_editorPage);
        return;
    }
    m_editorPage = new QWidget(m_pages->parentWidget());
    auto* column = new QVBoxLayout(m_editorPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_previewArea = new PreviewArea(m_editorPage);
    auto* previewLayout = new QVBoxLayout(m_previewArea);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    m_preview = orStandIn(m_slots.preview ? m_slots.preview(*this, m_previewArea) : nullptr, m_previewArea);
    previewLayout->addWidget(m_preview);
    // The tab strip made next is not in the preview's layout. This filter places it whenever the
    // preview area is resized.
    m_previewArea->installEventFilter(this);
    // Starts without inputs; updateTabStrip supplies them straight away, and again whenever tab or
    // selection changes.
    m_inspectorTabStrip = new InspectorIconSidebar({}, m_previewArea);
    m_inspectorTabStrip->raise();
    updateTabStrip();
    row->addWidget(m_previewArea, 1);
    m_inspectorColumn
        = orStandIn(m_slots.inspectorColumn ? m_slots.inspectorColumn(*this, m_editorPage) : nullptr, m_editorPage);
    m_inspectorColumn->setFixedWidth(static_cast<int>(kInspectorWidth));
    row->addWidget(m_inspectorColumn);
    column->addLayout(row, 1);

    m_timelineRegion = new QWidget(m_editorPage);
    m_timelineRegion->setObjectName(QStringLiteral("timelineRegion"));
    m_timelineRegion->setAutoFillBackground(true);
    m_timelineRegion->setBackgroundRole(QPalette::Base);
    auto* regionLayout = new QVBoxLayout(m_timelineRegion);
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    regionLayout->setContentsMargins(margin, 0, margin, 0);
    m_timelinePanel
        = orStandIn(m_slots.timelinePanel ? m_slots.timelinePanel(*this, m_timelineRegion) : nullptr, m_timelineRegion);
    regionLayout->addWidget(m_timelinePanel);
    column->addWidget(m_timelineRegion);
    m_pages->addWidget(m_editorPage);
    m_pages->setCurrentWidget(m_editorPage);

    // The transport bar floats over the bottom of the content, which keeps
    // 72 points clear for it.
    layout()->setContentsMargins(0, 0, 0, 72);
    m_transportBarShadow = new BarShadow(this);
    // A child added to a view that is already visible stays hidden until it is shown explicitly.
    // The bar below needs the same.
    m_transportBarShadow->show();
    auto* bar = new FloatingBar(this);
    bar->layout()->addWidget(orStandIn(m_slots.transportBar ? m_slots.transportBar(*this, bar) : nullptr, bar));
    m_transportBar = bar;
    m_transportBar->show();

    // The two flags may have been set before these widgets existed, when the setters could do no
    // more than store them. Calling the setters again applies the stored values.
    setShowInspector(m_showInspector);
    setShowTimeline(m_showTimeline);
    updateTimelineHeight();
    updateSessionNotice();
    // The bar and its shadow are outside the layout and get their first position here, without
    // waiting for a resize.
    layoutOverlays();
}

// The cases are tested in order: a deleted folder is reported even if the session is also
// read-only, and an empty holder name means another window has it. Two empty strings take the
// notice away. The editing controls depend on the read-only flag alone.
void TimelineView::updateSessionNotice()
{
    const bool readOnly = m_player->isReadOnly();
    if (m_player->sessionFolderMissing())
        m_sessionNotice->setNotice(QStringLiteral("This recording\u2019s folder was deleted"),
            QStringLiteral("Its files are no longer on disk, so changes made here can\u2019t be saved and the preview "
                           "can\u2019t play them."));
    else if (readOnly && m_player->sessionHolder().isEmpty())
        m_sessionNotice->setNotice(QStringLiteral("This recording is open in another window"),
            QStringLiteral("You can watch it here but not change it. Once it is closed in the other window, you can "
                           "edit it here."));
    else if (readOnly)
        // Held by a program, not a window (the developer tool sharing it):
        // no window to look for.
        m_sessionNotice->setNotice(QStringLiteral("This recording is in use by %1").arg(m_player->sessionHolder()),
            QStringLiteral("You can watch it here but not change it. Once %1 is done with it, you can edit it here.")
                .arg(m_player->sessionHolder()));
    else
        m_sessionNotice->setNotice({}, {});
    // Nothing here may change the other window's session, its name included.
    if (m_inspectorColumn)
        m_inspectorColumn->setEnabled(!readOnly);
    // The toolbar and the editor page are built at different times, so each of the two widgets is
    // tested before use. showLoadedContent calls this method again for the inspector.
    if (m_titleField)
        m_titleField->setReadOnly(readOnly);
}

// Turns the loading page into the error page: the message and the folder's path replace the
// label's text, and the busy indicator is hidden.
void TimelineView::showLoadError()
{
    m_loadingLabel->setText(
        QStringLiteral("Couldn't Load Session\n") + QString::fromStdString(m_sessionFolder.string()));
    if (auto* spinner = m_loadingPage->findChild<QProgressBar*>())
        spinner->hide();
    QFont font = m_loadingLabel->font();
    font.setWeight(QFont::DemiBold);
    m_loadingLabel->setFont(font);
}

// The flag is stored even while the widgets do not exist; showLoadedContent applies it once they
// do.
void TimelineView::setShowInspector(bool show)
{
    m_showInspector = show;
    if (m_inspectorColumn)
        m_inspectorColumn->setVisible(show);
    if (m_inspectorTabStrip)
        m_inspectorTabStrip->setVisible(show);
}

void TimelineView::setShowTimeline(bool show)
{
    m_showTimeline = show;
    if (m_timelineRegion)
        m_timelineRegion->setVisible(show);
}

// Does nothing until the panel exists, so early signals do no harm; showLoadedContent calls it
// again after building the panel. The computed height is rounded to whole pixels.
void TimelineView::updateTimelineHeight()
{
    if (!m_timelinePanel)
        return;
    const double height = timelinePanelHeight(
        static_cast<int>(m_player->tracks().size()), m_player->expandedLaneCount(), m_player->timelineZoomLevel());
    m_timelinePanel->setFixedHeight(static_cast<int>(std::lround(height)));
}

void TimelineView::layoutOverlays()
{
    // The badge takes its natural size first, since centring needs its width: 120 wide in a view
    // of 800 gives x = 340.
    m_saveIndicator->adjustSize();
    m_saveIndicator->move((width() - m_saveIndicator->width()) / 2, 4);
    m_saveIndicator->raise();
    if (m_transportBar) {
        const int height = m_transportBar->sizeHint().height();
        // In a view of 800 by 600 a bar 48 high lands at (16, 540) and is 768 wide. Its top is 60
        // above the bottom edge, inside the 72 kept clear by the layout's margin.
        m_transportBar->setGeometry(16, this->height() - 12 - height, width() - 32, height);
        m_transportBar->raise();
        // The shadow reads the bar's geometry, so it has to follow after the bar is placed.
        static_cast<BarShadow*>(m_transportBarShadow)->follow(m_transportBar);
    }
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void TimelineView::updateWindowTitle()
{
    if (QWidget* top = window(); top != this || isWindow())
        top->setWindowTitle(displayTitle(folderName(), QLocale::system()));
}

// ---- Lifecycle ---------------------------------------------------------------------

void TimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes again whenever the view is shown anew, but the toolbar, shortcuts, filter
    // and load belong to the first one alone.
    if (m_appeared)
        return;
    m_appeared = true;
    buildToolbar();
    installKeyboardShortcuts();
    updateWindowTitle();
    // The click-outside check: every press of the application is seen, only
    // those in this window count, and none is consumed.
    qApp->installEventFilter(this);
    // The task is not awaited: load runs until it first suspends, then showEvent returns and the
    // loading page can be drawn.
    load();
}

QCoro::Task<> TimelineView::load()
{
    // The view can be closed while the load is suspended. The guarded pointer lives in the
    // coroutine's frame and is tested before any member is touched again.
    QPointer<TimelineView> self(this);
    const bool loaded = co_await reloadSession();
    if (!self)
        co_return;
    if (!loaded) {
        m_loadError = QStringLiteral("Couldn't Load Session");
        showLoadError();
    }
}

// Loads the session and copies its styling and title into the view. It yields false both when the
// view has gone meanwhile and when the player ends up without session info, which is how a failed
// load shows.
QCoro::Task<bool> TimelineView::reloadSession()
{
    QPointer<TimelineView> self(this);
    // The copy lives in the coroutine's frame, so the path stays valid while the load is suspended
    // even if the view is deleted.
    const std::filesystem::path folder = m_sessionFolder;
    co_await m_player->loadSession(folder);
    if (!self)
        co_return false;
    const auto& session = m_player->sessionInfo();
    if (!session)
        co_return false;
    setStyling(session->styling);
    setCameraStyling(session->cameraStyling);
    // Any unsaved title draft is replaced by the folder's name on a reload.
    setTitleDraft(folderName());
    co_return true;
}

// Called when a loaded session stops being read-only. It stands back while a rename is under way,
// as the folder is changing then.
QCoro::Task<> TimelineView::takeOverSession()
{
    // The other writer may have saved since this window read the session:
    // it is read again before anything done here is saved over it.
    if (m_renameInFlight)
        co_return;
    // Tearing down first lets the load below start afresh instead of on top of the old state.
    m_player->tearDown();
    // No member is used after this point, so the view may go away during the wait without a
    // further check here.
    co_await reloadSession();
}

// Serves two registrations: the preview area, for placing the tab strip, and the whole
// application, for left presses. Each path returns false, so the watched widgets still get their
// events.
bool TimelineView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_previewArea && event->type() == QEvent::Resize && m_inspectorTabStrip) {
        // A preview shorter than the strip (a tall timeline in a small
        // window) gets a strip that fits and scrolls: every tab stays reachable.
        QSize size = m_inspectorTabStrip->sizeHint();
        // With a preview 300 high, a strip that wants 400 and a minimum of 100, the strip gets
        // 292. std::clamp requires the minimum not to exceed the size hint's height.
        size.setHeight(std::clamp(m_previewArea->height() - 8, m_inspectorTabStrip->minimumHeight(), size.height()));
        m_inspectorTabStrip->setGeometry(m_previewArea->width() - 8 - size.width(), 8, size.width(), size.height());
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees presses in other windows too; a press counts only if its widget shares this
    // view's window.
    if (mouse->button() != Qt::LeftButton || !widget || widget->window() != window())
        return false;
    // One press reaches the filter once per widget it is offered to; the
    // first delivery is to the widget under the pointer.
    if (widget != QApplication::widgetAt(mouse->globalPosition().toPoint()) && !widget->isWindow())
        return false;
    // The position is copied out now because the event no longer exists when the posted call runs.
    const QPointF point = window()->mapFromGlobal(mouse->globalPosition());
    // Posting lets the press reach its own widget first, so the handler sees the state after the
    // click.
    postToMain(this, [this, point] { handleClickOutside(point); });
    return false;
}

// ---- Change handlers ---------------------------------------------------------------

void TimelineView::setActiveInspectorTab(InspectorTab tab)
{
    // The comparison has to come before the assignment. The strip is refreshed even for an
    // unchanged tab, while the signal is kept for real changes.
    const bool changed = m_activeInspectorTab != tab;
    m_activeInspectorTab = tab;
    updateTabStrip();
    if (changed)
        emit activeInspectorTabChanged();
}

// The strip is dimmed while an item (not a whole track) is selected.
void TimelineView::updateTabStrip()
{
    if (!m_inspectorTabStrip)
        return;
    const auto& selection = m_player->selection();
    InspectorIconSidebar::Inputs tabs;
    // The active tab is passed as a getter and a setter on this view, so the strip keeps no copy
    // of its own. isDimmed is a plain value, which is why the inputs are rebuilt when the
    // selection changes.
    tabs.activeTab
        = { [this] { return m_activeInspectorTab; }, [this](const InspectorTab& tab) { setActiveInspectorTab(tab); } };
    tabs.isDimmed = selection && selection->kind() != TimelineSelection::Kind::track;
    // Picking a tab swaps a selected item for its track. The resulting selection signal runs
    // updateTabStrip, which removes the dimming.
    tabs.onTabSelected = [this] { selectTrackOfSelection(); };
    m_inspectorTabStrip->setInputs(std::move(tabs));
}

void TimelineView::onSelectionChanged()
{
    updateTabStrip();
    if (!m_activeAnnotationTool)
        return;
    const auto& selection = m_player->selection();
    // The tool survives while the screen track or an annotation is selected. No selection, another
    // track or another kind of item puts it away.
    const bool keep = selection
        && ((selection->kind() == TimelineSelection::Kind::track && selection->trackID() == TrackID::screen)
            || selection->kind() == TimelineSelection::Kind::annotation);
    if (!keep)
        setActiveAnnotationTool(std::nullopt);
}

void TimelineView::onTrimModeChanged()
{
    // The crosshair lives with this view: closing a window in trim mode takes
    // it off the application with the view.
    if (m_player->isTrimModeActive()) {
        // A repeated signal keeps the guard already held, so the crosshair is not put on twice and
        // one reset takes it off.
        if (!m_trimCursor)
            m_trimCursor = std::make_unique<CursorGuard>(Qt::CrossCursor);
    } else {
        m_trimCursor.reset();
    }
}

void TimelineView::onLastSavedAtChanged()
{
    m_saveIndicator->setSavedShown(true);
    layoutOverlays();
    // Every save queues its own hiding: the badge goes 1.5 s after the first
    // save of a burst.
    // The view owns the timers, so closing it cancels those still pending.
    const auto slot = m_saveIndicatorHides.emplace(m_saveIndicatorHides.end());
    QPointer<TimelineView> self(this);
    *slot = m_services.timers->start(kSaveIndicatorSeconds, false, [self, slot] {
        // The view may have gone before the timer fires; neither the badge nor the list may be
        // touched then.
        if (!self)
            return;
        self->m_saveIndicator->setSavedShown(false);
        // A timer is not ended from inside its own callback.
        postToMain(self, [self, slot] { self->m_saveIndicatorHides.erase(slot); });
    });
}

void TimelineView::onSaveErrorChanged()
{
    // The message can change the badge's width, so it is measured and centred again afterwards.
    m_saveIndicator->setSaveError(m_player->lastSaveError());
    layoutOverlays();
}

// ---- Commands and keys ---------------------------------------------------------------

bool TimelineView::isOwnWindow(const QVariantMap& userInfo) const
{
    // A notification without a "window" entry yields null here, which is not equal to this window,
    // so the command is ignored.
    return userInfo.value(QStringLiteral("window")).value<QObject*>() == window();
}

// Carries out a command that has already passed isOwnWindow. A name that matches none of these
// does nothing.
void TimelineView::handleCommand(const QString& name)
{
    if (name == NotificationName::timelineUndo)
        m_player->undo();
    else if (name == NotificationName::timelineRedo)
        m_player->redo();
    else if (name == NotificationName::timelineZoomIn)
        m_player->zoomTimelineIn();
    else if (name == NotificationName::timelineZoomOut)
        m_player->zoomTimelineOut();
    else if (name == NotificationName::timelineFitAll)
        m_player->zoomTimelineToFit();
    else if (name == NotificationName::timelineExport)
        handleExportCommand();
    else if (name == NotificationName::timelineShare)
        handleShareCommand();
}

void TimelineView::handleExportCommand()
{
    if (!m_player->isLoaded())
        return;
    // The context is set before presenting, because both the sheet's inputs and its title are read
    // from it.
    m_exportContext = ExportContext::localExport;
    m_showExportSheet = true;
    presentExportSheet();
}

// Takes the same route as an export; the upload context is what changes the title to "Share" and
// goes into the inputs.
void TimelineView::handleShareCommand()
{
    if (!m_player->isLoaded())
        return;
    m_exportContext = ExportContext::upload;
    m_showExportSheet = true;
    presentExportSheet();
}

std::optional<ExportSheetInputs> TimelineView::exportSheetInputs() const
{
    return ExportSheetInputs::from(*m_player, m_exportContext, displayTitle(folderName(), QLocale::system()));
}

void TimelineView::presentExportSheet()
{
    // One sheet at a time: a second request while it is open does nothing, and so does a request
    // without a presenting service.
    if (m_exportSheet || !m_services.presentSheet)
        return;
    const std::optional<ExportSheetInputs> inputs = exportSheetInputs();
    if (!inputs) {
        // The flag was raised by the command handler, so it is lowered again when there is nothing
        // to present.
        m_showExportSheet = false;
        return;
    }
    // The sheet hangs on the window and its callbacks can run after this view is gone, so they
    // hold a guarded pointer instead of `this`.
    QPointer<TimelineView> self(this);
    m_exportSheet = m_services.presentSheet(
        window(), m_exportContext == ExportContext::upload ? QStringLiteral("Share") : QStringLiteral("Export"),
        [self, inputs = *inputs](std::function<void()> dismiss, QWidget* parent) -> QWidget* {
            // The builder has to return a widget, so a missing view or an unset slot gives an
            // empty one.
            if (!self || !self->m_slots.exportSheet)
                return new QWidget(parent);
            return self->m_slots.exportSheet(*self, inputs, std::move(dismiss), parent);
        },
        [self] {
            if (self)
                self->m_showExportSheet = false;
        });
}

void TimelineView::installKeyboardShortcuts()
{
    if (!m_shortcuts.empty())
        return;
    QWidget* top = window();
    // The outer lambda may capture by reference because it is used only inside this method. The
    // handler's own callback outlives the call and therefore copies the member pointer.
    auto add = [&](QChar key, Qt::KeyboardModifiers modifiers, void (TimelineView::*action)(),
                   Qt::KeyboardModifiers excluded = {}) {
        m_shortcuts.push_back(std::make_unique<KeyboardShortcutHandler>(
            top, QString(key), modifiers, [this, action] { (this->*action)(); }, excluded));
        // The handler is parented to the window for its lifetime; this view
        // owns it, so it goes with the view.
        m_shortcuts.back()->setParent(nullptr);
    };
    add(QLatin1Char('b'), Qt::ControlModifier, &TimelineView::toggleTrimMode);
    add(QChar(0x7F), Qt::ControlModifier, &TimelineView::applyTrimFromKeyboard);
    add(QChar(0x1B), Qt::NoModifier, &TimelineView::cancelTrimFromKeyboard);
    // Ctrl+Backspace always reaches the trim binding above.
    add(QChar(0x7F), Qt::NoModifier, &TimelineView::deleteSelectedItem, Qt::ControlModifier);
    add(QChar(0xF702), Qt::ControlModifier, &TimelineView::seekToStart);
    add(QChar(0xF729), Qt::NoModifier, &TimelineView::seekToStart);
}

// Leaving trim mode needs no condition, but entering does: if the player does not allow it, the
// key has no effect.
void TimelineView::toggleTrimMode()
{
    if (m_player->isTrimModeActive())
        m_player->exitTrimMode();
    else if (m_player->canEnterTrimMode())
        m_player->enterTrimMode();
}

void TimelineView::applyTrimFromKeyboard()
{
    if (!m_player->trimRegion())
        return;
    // The unforced trim returns false when the player refuses it. The flag then brings up the
    // warning, and "Delete" there leads to confirmTrimDeletion, which repeats the trim with force.
    if (!m_player->applyTrim(false)) {
        m_showTrimWarning = true;
        scheduleDialogs();
    }
}

void TimelineView::cancelTrimFromKeyboard()
{
    if (m_player->isTrimModeActive())
        m_player->exitTrimMode();
}

void TimelineView::deleteSelectedItem()
{
    // This is a copy and not a reference: the deletion may change the player's selection, while
    // the choice of track below still needs the old one.
    const auto selection = m_player->selection();
    if (!selection || !deleteItem(*m_player, *selection))
        return;
    // The track the deleted item belonged to stays selected, whatever the
    // deletion did to the selection.
    const TrackID track = selection->kind() == TimelineSelection::Kind::cameraPiPKeyframe ? TrackID::camera
        : selection->kind() == TimelineSelection::Kind::volumeKeyframe                    ? selection->trackID()
                                                                                          : TrackID::screen;
    m_player->select(TimelineSelection::track(track));
}

void TimelineView::seekToStart()
{
    m_player->seek(0);
}

// An item selection is replaced by its track; with nothing selected the screen track is used.
void TimelineView::selectTrackOfSelection()
{
    const auto& selection = m_player->selection();
    m_player->select(TimelineSelection::track(selection ? selection->trackID() : TrackID::screen));
}

void TimelineView::confirmTrimDeletion()
{
    m_player->applyTrim(true);
}

// ---- Dialogs -----------------------------------------------------------------------

void TimelineView::requestSaveGlobalPreset()
{
    // The name from the last time is cleared, so the dialog opens with an empty field.
    m_globalPresetName.clear();
    m_showSaveGlobalPreset = true;
    scheduleDialogs();
}

void TimelineView::saveGlobalPreset()
{
    if (m_globalPresetName.isEmpty() || !m_services.saveGlobalPreset)
        return;
    // Stays empty without a session, and the preset is then saved with no keystroke styling. The
    // other two stylings come from the view's current values.
    std::optional<KeystrokeOverlayStyling> keystrokes;
    if (const auto& session = m_player->sessionInfo())
        keystrokes = session->editState.keystrokeOverlayStyling;
    m_services.saveGlobalPreset(m_globalPresetName, m_styling, m_cameraStyling, keystrokes);
}

// Several requests in one turn lead to one posted call. Posting also means the dialog opens after
// the signal or key handler that asked for it has returned.
void TimelineView::scheduleDialogs()
{
    if (m_dialogsScheduled)
        return;
    m_dialogsScheduled = true;
    postToMain(this, [this] {
        // Lowered before the dialog opens, so that a request made while it is up can be posted
        // again.
        m_dialogsScheduled = false;
        presentNextDialog();
    });
}

// Shows one pending dialog per call, in the order of the branches, then schedules another pass. If
// the recovery notice and the trim warning are both pending, the first pass shows the notice, the
// second the warning, and a third, with nothing else pending, ends the chain.
void TimelineView::presentNextDialog()
{
    // A pass that arrives while a dialog is open leaves at once. Nothing is lost, as the pass
    // showing the dialog schedules the next one when it is done.
    if (m_presentingDialog)
        return;
    using Role = AlertRequest::Role;
    // The view may be deleted while a dialog is open, so each branch tests this pointer before it
    // uses a member.
    QPointer<TimelineView> self(this);
    DialogPresenter& dialogs = *m_services.dialogs;
    QWidget* parent = window();
    m_presentingDialog = true;
    if (m_player->editStateRecoveryFailed()) {
        AlertRequest request;
        request.message = QStringLiteral("Edit History Couldn't Be Loaded");
        request.informativeText = QStringLiteral("Your edit history for this recording was corrupted and has been "
                                                 "reset to defaults. The original video is unaffected.");
        request.buttons = { QStringLiteral("OK") };
        request.roles = { Role::cancel };
        dialogs.runAlert(request, parent);
        // Clears the player's flag; while it stayed set, the next pass would show the same alert
        // again.
        if (self)
            m_player->dismissEditStateRecoveryFailure();
    } else if (m_showTrimWarning) {
        AlertRequest request;
        request.style = AlertRequest::Style::warning;
        request.message = QStringLiteral("Less Than 5 Seconds Will Remain");
        request.informativeText
            = QStringLiteral("Deleting this section will leave less than 5 seconds of video. Are you sure?");
        request.buttons = { QStringLiteral("Delete"), QStringLiteral("Cancel") };
        request.roles = { Role::destructive, Role::cancel };
        const int answer = dialogs.runAlert(request, parent);
        if (self) {
            // The answer is the index of the pressed button in request.buttons, so 0 is "Delete"
            // and 1 is "Cancel". The other branches read it the same way.
            if (answer == 0)
                confirmTrimDeletion();
            m_showTrimWarning = false;
        }
    } else if (m_showSaveGlobalPreset) {
        AlertRequest request;
        request.message = QStringLiteral("Save Preset");
        request.informativeText
            = QStringLiteral("Save the current screen, camera, and keystroke styling as a reusable preset.");
        request.buttons = { QStringLiteral("Save"), QStringLiteral("Cancel") };
        request.roles = { Role::plain, Role::cancel };
        request.textFieldPlaceholder = QStringLiteral("Preset name");
        // The dialog writes into a local string and not into the member, which would vanish with
        // the view.
        QString name = m_globalPresetName;
        const int answer = dialogs.runTextFieldAlert(request, name, parent);
        if (self) {
            // Stored before saving, because saveGlobalPreset takes the name from the member.
            m_globalPresetName = name;
            if (answer == 0)
                saveGlobalPreset();
            m_showSaveGlobalPreset = false;
        }
    } else if (m_renameError) {
        AlertRequest request;
        request.style = AlertRequest::Style::warning;
        request.message = QStringLiteral("Couldn't Rename Project");
        request.informativeText = *m_renameError;
        request.buttons = { QStringLiteral("OK") };
        request.roles = { Role::cancel };
        dialogs.runAlert(request, parent);
        if (self)
            m_renameError.reset();
    } else if (m_pendingRenameCollision) {
        // Copied so that the texts do not depend on the member, which is reset at the end of this
        // branch.
        const PendingRenameCollision collision = *m_pendingRenameCollision;
        AlertRequest request;
        request.message = QStringLiteral("\u201C") + collision.requested + QStringLiteral("\u201D already exists");
        request.informativeText
            = QStringLiteral("Use \u201C") + collision.suggested + QStringLiteral("\u201D instead?");
        request.buttons = { QStringLiteral("Use \u201C") + collision.suggested + QStringLiteral("\u201D"),
            QStringLiteral("Cancel") };
        request.roles = { Role::plain, Role::cancel };
        const int answer = dialogs.runAlert(request, parent);
        if (self) {
            if (answer == 0)
                confirmRenameToSuggested();
            else
                cancelRename();
            // The collision is dropped after either answer has been handled, so it is still set
            // while the confirm or cancel call starts.
            m_pendingRenameCollision.reset();
        }
    } else {
        // Nothing is pending: the flag is released and no further pass is scheduled, which ends
        // the chain.
        m_presentingDialog = false;
        return;
    }
    // The flag below is a member, so the method has to leave here if the dialog outlived the view.
    if (!self)
        return;
    m_presentingDialog = false;
    scheduleDialogs();
}
