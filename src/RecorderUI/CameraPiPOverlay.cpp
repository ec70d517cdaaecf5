/*
 * Builds and drives the floating camera panel in three layouts: setup preview, recording, and
 * controls without a camera. The show methods create the panel through makePanel, add child views
 * at frames measured from the bottom-left corner, position the panel, raise the border and show it
 * last. Later updates reach the children through stored pointers or by object name, and do nothing
 * when the current layout lacks that view. Moves and stop clicks are reported through
 * onPositionChanged and onStopRequested. close() drops the panel and the stored pointers together.
 */
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "Platform/Capture/CaptureExclusion.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/CameraBubbleViews.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/MicLevelBarView.h"
#include "Recording/Devices/CameraBubbleGeometry.h"

namespace Geo = CameraBubbleGeometry;

namespace {

// contentView() and raiseBorder() look these widgets up by name among direct children, so the
// names must stay unique there.
const char* const kContentName = "contentView";
const char* const kBorderName = "contentBorder";

// Places `view` at a frame given from its parent's bottom-left corner.
void place(QWidget* view, const QRectF& frame)
{
    // Uses the parent's height at this moment. The parent must have its final size first, and its
    // children must be placed again after it grows.
    const double parentHeight = view->parentWidget() ? view->parentWidget()->height() : 0;
    view->setGeometry(Geo::childFrameInQt(frame, parentHeight).toRect());
}

// The floating panel: frameless, above other windows, never focused, dragged
// by its background.
class BubblePanel final : public QWidget {
public:
    explicit BubblePanel(std::function<void()> moved)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
        , m_moved(std::move(moved))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground); // not opaque: only the content paints
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Camera"));
        // On every desktop, like the bar and the overlays: the native window
        // first, so the hints are there before it is mapped.
        winId();
        // windowHandle() is null until winId() has created the native window.
        WindowPlacement::setOnAllDesktops(windowHandle());
        CaptureExclusion::excludeFromCapture(windowHandle()); // never recorded
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Remembers where in the panel it was grabbed. Pressed at (510, 310) with the panel at
        // (500, 300), the offset is (10, 10), so a pointer at (600, 400) moves the panel to (590,
        // 390).
        if (event->button() == Qt::LeftButton)
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragOffset && (event->buttons() & Qt::LeftButton))
            move(event->globalPosition().toPoint() - *m_dragOffset);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragOffset.reset(); }
    void moveEvent(QMoveEvent* event) override
    {
        // Runs for moves made by code as well as for drags, so placing the panel is reported too.
        QWidget::moveEvent(event);
        if (m_moved)
            m_moved();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Corner radius 8: the window itself is cut to the rounded shape.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // A mask does not scale with the window, so it is computed again on each resize, such as
        // when the setup panel grows for recording.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    std::function<void()> m_moved;
    std::optional<QPoint> m_dragOffset;
};

// The panel's content: fills it, paints its background colour.
class ContentView final : public QWidget {
public:
    explicit ContentView(QWidget* parent)
        : QWidget(parent)
    {
    }
    // The background starts transparent; showControlsOnly sets a dark one because no camera
    // picture fills the panel there.
    void setBackground(const QColor& color)
    {
        m_background = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
    }

private:
    QColor m_background = Qt::transparent;
};

// The 1 pt white border, drawn above everything else of the content.
class BorderView final : public QWidget {
public:
    explicit BorderView(QWidget* parent)
        : QWidget(parent)
    {
        // The border covers the whole content and lies on top, so without this it would take the
        // clicks meant for the stop button and the drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(kBorderName);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3f), 1));
        // Inset by half the pen's width so the line falls fully inside the widget. The radius
        // matches the panel's mask.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

void setLayerColor(QWidget* view, const QColor& color)
{
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
}

} // namespace

CameraPiPOverlay::CameraPiPOverlay(QObject* parent)
    : QObject(parent)
{
}

// The panel has no parent widget, so it would not go away with this object by itself.
CameraPiPOverlay::~CameraPiPOverlay()
{
    close();
}

double CameraPiPOverlay::firstScreenHeight()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? 0 : screens.first()->geometry().height();
}

QWidget* CameraPiPOverlay::contentView() const
{
    return m_panel ? m_panel->findChild<QWidget*>(kContentName, Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* CameraPiPOverlay::findView(const QString& identifier) const
{
    QWidget* content = contentView();
    if (!content)
        return nullptr;
    // Only direct children of the content are searched, so views inside the recording strip, such
    // as the stop button, are not found here.
    for (QObject* child : content->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view && view->objectName() == identifier)
            return view;
    }
    return nullptr;
}

QRectF CameraPiPOverlay::panelFrame() const
{
    if (!m_panel)
        return {};
    return Geo::flipped(QRectF(m_panel->geometry()), firstScreenHeight());
}

void CameraPiPOverlay::movePanel(const QRectF& frame)
{
    // Only the position is applied, but the frame's height still matters: flipping turns its
    // bottom edge into a top edge. The frame should therefore have the panel's real height.
    if (m_panel)
        m_panel->move(Geo::flipped(frame, firstScreenHeight()).topLeft().toPoint());
}

void CameraPiPOverlay::showMicLevel(float level)
{
    // Not every layout has a level bar: controls without a microphone level leave it out.
    if (m_micLevelView)
        m_micLevelView->updateLevel(level);
}

void CameraPiPOverlay::showMicrophoneNotRecorded(bool notRecorded)
{
    if (m_micLevelView)
        m_micLevelView->setNotRecorded(notRecorded);
}

void CameraPiPOverlay::showElapsedTime(const QString& text)
{
    if (m_timerLabel)
        m_timerLabel->setText(text);
}

void CameraPiPOverlay::setPanelFrame(const QRectF& frame)
{
    // Needs an existing panel, and sets its size as well as its position.
    m_panel->setGeometry(Geo::flipped(frame, firstScreenHeight()).toRect());
}

// Leaves the panel hidden and not yet positioned. Panel and content get their height here, before
// the callers place children in them. The returned widget is a ContentView, which showControlsOnly
// relies on.
QWidget* CameraPiPOverlay::makePanel(double height)
{
    auto* panel = new BubblePanel([this] { windowDidMove(); });
    panel->resize(int(Geo::kWidth), int(height));
    auto* content = new ContentView(panel);
    content->setObjectName(kContentName);
    content->setGeometry(0, 0, int(Geo::kWidth), int(height));
    new BorderView(content);
    m_panel = panel;
    return content;
}

// Has to follow the adding of other views, since new siblings are stacked above older ones. It
// also fits the border to the content, which has no layout to do so after a resize.
void CameraPiPOverlay::raiseBorder()
{
    if (QWidget* content = contentView()) {
        if (auto* border = content->findChild<QWidget*>(kBorderName, Qt::FindDirectChildrenOnly)) {
            border->setGeometry(content->rect());
            border->raise();
        }
    }
}

void CameraPiPOverlay::addCameraContainer(QWidget* content, std::shared_ptr<CameraPreview> layer, const QRectF& frame)
{
    auto* camera = new CameraPreviewView(content);
    camera->setObjectName(QStringLiteral("cameraContainer"));
    place(camera, frame);
    camera->setPreview(std::move(layer));
}

MicLevelBarView* CameraPiPOverlay::addMicLevelBar(QWidget* content, const QRectF& frame)
{
    auto* bar = new MicLevelBarView(content);
    bar->setObjectName(QStringLiteral("micLevelBar"));
    place(bar, frame);
    m_micLevelView = bar;
    return bar;
}

QLabel* CameraPiPOverlay::makeCountdownLabel(QWidget* container, const QRectF& frame, int pointSize)
{
    auto* label = new QLabel(container);
    QFont font = Fonts::fontForId(QStringLiteral("__system_rounded__"), pointSize, QFont::Bold);
    // Replaces the point size with a pixel size, so the digits fit their fixed frame whatever the
    // screen's DPI.
    font.setPixelSize(pointSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.7f));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1); // one point down
    label->setGraphicsEffect(shadow);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    place(label, frame);
    label->hide();
    return label;
}

void CameraPiPOverlay::showPreview(std::shared_ptr<CameraPreview> layer, QPointF position, const QRectF& screenFrame)
{
    // An open panel in any layout is left as it is, and the new preview is not used.
    if (m_panel)
        return;
    QWidget* content = makePanel(Geo::kSetupHeight);
    addCameraContainer(content, std::move(layer), { 0, 0, Geo::kWidth, Geo::kSetupHeight });
    addMicLevelBar(content, { 0, 100, Geo::kWidth, 12 });
    const QPointF origin = Geo::setupBubbleOrigin(position, screenFrame);
    setPanelFrame({ origin.x(), origin.y(), Geo::kWidth, Geo::kSetupHeight });
    m_isSetupMode = true;
    raiseBorder();
    m_panel->show();
}

// Turns an open setup panel into the recording one, or else builds a new one. The conversion
// starts from the panel's current frame, so it respects where the user dragged it; position and
// screenFrame count only for a new panel.
void CameraPiPOverlay::showForRecording(
    std::shared_ptr<CameraPreview> layer, QPointF position, const QRectF& screenFrame)
{
    QWidget* content = contentView();
    if (m_panel && m_isSetupMode && content) {
        // Cleared at once, so another call on this panel rebuilds it instead of adding a second
        // strip and backdrop.
        m_isSetupMode = false;
        const QRectF oldFrame = panelFrame();
        // Grow first, so the children's bottom-left frames are laid out in
        // the new height.
        setPanelFrame(Geo::convertedSetupFrame(oldFrame));
        // The content does not follow the panel by itself, and place() below measures from its
        // height.
        content->setGeometry(0, 0, int(Geo::kWidth), int(Geo::kRecordingHeight));
        if (auto* camera = qobject_cast<CameraPreviewView*>(findView(QStringLiteral("cameraContainer")))) {
            camera->setPreview(std::move(layer));
            place(camera, { 0, Geo::kStripHeight, Geo::kWidth, Geo::kSetupHeight });
        }
        if (QWidget* bar = findView(QStringLiteral("micLevelBar"))) {
            place(bar, { 0, 124, Geo::kWidth, 12 });
            bar->raise();
        }
        addCountdownBackdrop(content, { 0, Geo::kStripHeight, Geo::kWidth, Geo::kSetupHeight });
        addRecordingControls(content, Geo::kWidth, Geo::kStripHeight);
        raiseBorder();
        return;
    }

    close();
    content = makePanel(Geo::kRecordingHeight);
    const QRectF cameraFrame { 0, Geo::kStripHeight, Geo::kWidth, Geo::kSetupHeight };
    addCameraContainer(content, std::move(layer), cameraFrame);
    addCountdownBackdrop(content, cameraFrame);
    addMicLevelBar(content, { 0, 124, Geo::kWidth, 12 });
    addRecordingControls(content, Geo::kWidth, Geo::kStripHeight);
    const QPointF origin = Geo::recordingBubbleOrigin(position, screenFrame);
    setPanelFrame({ origin.x(), origin.y(), Geo::kWidth, Geo::kRecordingHeight });
    raiseBorder();
    m_panel->show();
}

void CameraPiPOverlay::showControlsOnly(bool showMicLevel, const QRectF& screenFrame)
{
    close();
    // The countdown starts above whatever lies at the bottom: the 28-high strip alone, or strip
    // plus 14-high level bar, 42.
    const double base = showMicLevel ? 42 : 28;
    const double height = Geo::controlsOnlyHeight(showMicLevel);
    auto* content = static_cast<ContentView*>(makePanel(height));
    content->setBackground(QColor::fromRgbF(0, 0, 0, 0.7f));
    if (showMicLevel)
        addMicLevelBar(content, { 0, 28, Geo::kWidth, 14 });
    auto* backdrop = new CountdownBackdropView(content);
    backdrop->setObjectName(QStringLiteral("countdownBackdrop"));
    // Covers the full panel, but the strip is created later and so stays above it: the flash does
    // not hide the timer and stop button.
    place(backdrop, { 0, 0, Geo::kWidth, height });
    backdrop->hide();
    m_countdownLabel = makeCountdownLabel(content, { 0, base, Geo::kWidth, 40 }, 28);
    addRecordingControls(content, Geo::kWidth, 28);
    const QPointF origin = Geo::controlsOnlyOrigin(screenFrame);
    setPanelFrame({ origin.x(), origin.y(), Geo::kWidth, height });
    raiseBorder();
    m_panel->show();
}

// Both views stay hidden until showCountdown. The label is created after the backdrop, which puts
// the number above the colour.
void CameraPiPOverlay::addCountdownBackdrop(QWidget* container, const QRectF& frame)
{
    auto* backdrop = new CountdownBackdropView(container);
    backdrop->setObjectName(QStringLiteral("countdownBackdrop"));
    place(backdrop, frame);
    backdrop->hide();
    m_countdownLabel = makeCountdownLabel(container, frame, 40);
}

void CameraPiPOverlay::addRecordingControls(QWidget* container, double width, double height)
{
    auto* strip = new QWidget(container);
    strip->setObjectName(QStringLiteral("recordingStrip"));
    setLayerColor(strip, QColor::fromRgbF(0, 0, 0, 0.7f));
    place(strip, { 0, 0, width, height });
    // When a setup panel is converted, its content is already on screen, and Qt does not show
    // children added to a visible parent by itself. The same goes for the strip's children below.
    strip->show();

    auto* dot = new RecordingDotView(strip);
    // Everything in the strip is centred vertically. At a height of 28 the dot sits at y = 10, the
    // 14-high timer at 7 and the 18-high button at 5.
    place(dot, { 8, (height - 8) / 2, 8, 8 });

    auto* timer = new QLabel(QStringLiteral("00:00:00"), strip);
    QFont font = Fonts::fontForId(QStringLiteral("__system_mono__"), 11, QFont::Medium);
    font.setPixelSize(11);
    timer->setFont(font);
    timer->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    place(timer, { 20, (height - 14) / 2, 80, 14 });
    m_timerLabel = timer;

    auto* stop = new QToolButton(strip);
    stop->setAutoRaise(true);
    stop->setFocusPolicy(Qt::NoFocus);
    stop->setIcon(Icons::symbol(QStringLiteral("stop.fill"), Qt::white));
    stop->setIconSize(QSize(12, 12));
    stop->setAccessibleName(QStringLiteral("Stop Recording"));
    stop->setToolTip(QStringLiteral("Stop Recording"));
    stop->setObjectName(QStringLiteral("stopButton"));
    stop->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    place(stop, { width - 30, (height - 18) / 2, 22, 18 });
    connect(stop, &QToolButton::clicked, this, [this] { stopButtonClicked(); });
    for (QWidget* child : { static_cast<QWidget*>(dot), static_cast<QWidget*>(timer), static_cast<QWidget*>(stop) })
        child->show();
}

// Can be called again for each number. In the setup layout neither label nor backdrop exists, so
// nothing happens.
void CameraPiPOverlay::showCountdown(int number)
{
    if (m_countdownLabel) {
        m_countdownLabel->setText(QString::number(number));
        m_countdownLabel->show();
        m_countdownLabel->raise();
    }
    if (QWidget* backdrop = findView(QStringLiteral("countdownBackdrop")))
        backdrop->show();
}

void CameraPiPOverlay::flashIn()
{
    if (m_countdownLabel)
        m_countdownLabel->hide();
    auto* backdrop = qobject_cast<CountdownBackdropView*>(findView(QStringLiteral("countdownBackdrop")));
    if (!backdrop)
        return;
    backdrop->setColor(Qt::white);
    // Made transparent before it is shown, so the flash does not begin with a fully white frame.
    backdrop->setOpacity(0);
    backdrop->show();
    // The backdrop owns the animation, so the two are deleted together and hideCountdown can find
    // it among the backdrop's children.
    auto* animation = new QPropertyAnimation(backdrop, "opacity", backdrop);
    animation->setObjectName(QStringLiteral("flashIn"));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(100);
    animation->start(QAbstractAnimation::DeleteWhenStopped); // the end value stays
}

// Fades whatever colour the backdrop has, white after flashIn. Afterwards the backdrop is still
// shown, only fully transparent, until hideCountdown hides and resets it.
void CameraPiPOverlay::flashOut()
{
    auto* backdrop = qobject_cast<CountdownBackdropView*>(findView(QStringLiteral("countdownBackdrop")));
    if (!backdrop)
        return;
    auto* animation = new QPropertyAnimation(backdrop, "opacity", backdrop);
    animation->setObjectName(QStringLiteral("flashOut"));
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(200);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CameraPiPOverlay::hideCountdown()
{
    auto* backdrop = qobject_cast<CountdownBackdropView*>(findView(QStringLiteral("countdownBackdrop")));
    if (!backdrop)
        return;
    // A running animation would overwrite the opacity reset below, so the animations are stopped
    // first.
    for (auto* animation : backdrop->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        animation->stop(); // deletes itself
    // Hidden before colour and opacity return to their resting values, so the dark backdrop does
    // not show for a moment.
    backdrop->hide();
    backdrop->setOpacity(1);
    backdrop->setColor(CountdownBackdropView::restingColor());
}

// Does nothing harmful when no panel is open, so the show methods call it before building a new
// one.
void CameraPiPOverlay::close()
{
    if (m_panel) {
        // Deleted now rather than on close: a later move report must find no panel.
        QWidget* panel = m_panel;
        m_panel = nullptr;
        panel->hide();
        // Deferred because the call may come from the stop button's own click, which is still
        // being handled.
        panel->deleteLater();
    }
    // These views belong to the panel and live on until the deferred delete; clearing the pointers
    // now turns later updates into no-ops.
    m_timerLabel = nullptr;
    m_countdownLabel = nullptr;
    m_micLevelView = nullptr;
}

std::optional<QPointF> CameraPiPOverlay::normalizedPosition(const QRectF& screenFrame) const
{
    if (!m_panel)
        return std::nullopt;
    return Geo::normalizedPosition(panelFrame(), screenFrame);
}

void CameraPiPOverlay::windowDidMove()
{
    // Reports on the next turn of the event loop, when the move is complete. The panel may be
    // closed by then, so it is checked again, and the frame is read at that point rather than when
    // the move happened. With this object as context, the call is dropped if the overlay is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!m_panel || !onPositionChanged)
            return;
        // Reports the panel's centre, in the space with the bottom-left origin.
        onPositionChanged(panelFrame().center());
    });
}

void CameraPiPOverlay::stopButtonClicked()
{
    if (onStopRequested)
        onStopRequested();
}
