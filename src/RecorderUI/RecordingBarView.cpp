/*
 * Shows the recording bar and turns clicks on it into changes of the recorder. State flows one
 * way: an action changes the recorder, its change signals call refresh(), and refresh() takes a
 * new snapshot of values, has RecordingBarModel compute the tiles and pushes them into the
 * buttons. At most one popover is held at a time; its kind selects both its menu and the meaning
 * of its rows. The capture-source label is kept by the bar itself, so methods that change it call
 * refresh() themselves. Pickers and other delayed callbacks check a shared alive token before
 * touching the bar.
 */
#include <cmath>

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/BarPopover.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/Pickers/WindowClickPicker.h"
#include "RecorderUI/RecordingBarModel.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingOverlays.h"
#include "RecorderUI/UiFont.h"
#include "Recording/Engine/LidStateMonitor.h"
#include "Recording/Engine/PermissionManager.h"
#include "Recording/Engine/ScreenRecorder.h"

using RecordingBarModel::MenuRow;

namespace {

// Stored as an int in m_popoverKind, where -1 stands for no open popover.
enum PopoverKind { sourcePopover, cameraPopover, micPopover, gearPopover };

// Judges by the palette's window colour: lightness runs from 0 to 255, and the lower half counts
// as dark.
bool isDark(const QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128;
}

// Multiplies the alpha instead of replacing it, so a colour that is already half transparent
// becomes 0.1 with a factor of 0.2.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

// A button whose hover look eases in and out over 0.15 s.
class HoverButton : public QAbstractButton {
public:
    // Without a focus policy a click on the button does not take keyboard focus from whatever has
    // it.
    explicit HoverButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
    }
    double hoverProgress() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        animateHover(1);
        hoverChanged(true);
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        animateHover(0);
        hoverChanged(false);
    }
    // Hook for subclasses, called after the fade towards the new state has started.
    virtual void hoverChanged(bool) { }
    // Blends between two looks by hover progress: halfway through the fade, mix(0.1, 0.2) is 0.15.
    double mix(double off, double on) const { return off + (on - off) * m_hover; }

private:
    // Replaces a fade that is still running. The pointer clears itself when a finished animation
    // deletes itself, so the delete then acts on null.
    void animateHover(double target)
    {
        delete m_animation;
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(150);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // Starting from the current progress lets a fade reverse midway without a jump: leaving at
        // 0.4 runs from 0.4 to 0, not from 1.
        animation->setStartValue(m_hover);
        animation->setEndValue(target);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_hover = v.toDouble();
            update();
        });
        m_animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    double m_hover = 0;
    QPointer<QVariantAnimation> m_animation;
};

// `size` is in logical points; the image is made with enough pixels for the screen. At 15 points
// and a ratio of 1.25 that is 18.75, rounded up to 19 pixels. Setting the ratio on the image keeps
// its logical size near 15.
QImage tintedSymbol(const QString& name, double size, const QColor& color, qreal dpr)
{
    QImage image = Icons::symbolImage(name, int(std::ceil(size * dpr)), color);
    image.setDevicePixelRatio(dpr);
    return image;
}

// The small round close button.
class CloseButton final : public HoverButton {
public:
    explicit CloseButton(QWidget* parent)
        : HoverButton(parent)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(primary, mix(0.1, 0.2)));
        painter.drawEllipse(QRectF(rect()));
        const QColor fg = withAlpha(primary, mix(0.55, 1.0));
        painter.drawImage(QRectF(5, 5, 10, 10), tintedSymbol(QStringLiteral("xmark"), 10, fg, devicePixelRatioF()));
    }
};

// The 28 x 28 folder and settings buttons.
class SquareButton final : public HoverButton {
public:
    // The tooltip doubles as the accessible name, since the button has no text for a screen reader
    // to use.
    SquareButton(QString symbol, QString tooltip, bool pointingHand, QWidget* parent)
        : HoverButton(parent)
        , m_symbol(std::move(symbol))
    {
        setFixedSize(28, 28);
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        if (pointingHand)
            setCursor(Qt::PointingHandCursor);
    }
    // Repaints only on a real change, because refresh() passes the badge on every recorder signal.
    void setBadge(bool badge)
    {
        if (badge != m_badge) {
            m_badge = badge;
            update();
        }
    }
    bool hasBadge() const { return m_badge; }
    void setBouncesOnHover(bool bounces) { m_bounces = bounces; }

protected:
    void hoverChanged(bool) override
    {
        if (!m_bounces)
            return;
        // The symbol bounces down once on entry and once on exit.
        delete m_bounce;
        // A fresh bounce replaces one still running, so a quick pass of the pointer restarts the
        // movement instead of having two animations write the same progress.
        auto* bounce = new QVariantAnimation(this);
        bounce->setDuration(400);
        bounce->setStartValue(0.0);
        bounce->setEndValue(1.0);
        connect(bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_bounceProgress = v.toDouble();
            update();
        });
        m_bounce = bounce;
        bounce->start(QAbstractAnimation::DeleteWhenStopped);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, withAlpha(primary, mix(0.06, 0.15)));
        const QColor fg = withAlpha(primary, mix(0.55, 1.0));
        // Half a sine wave: 0 at the start, 2.5 points down at progress 0.5, and back to 0 at the
        // end. Progress 1 is the resting state.
        const double offset = m_bounceProgress < 1 ? 2.5 * std::sin(M_PI * m_bounceProgress) : 0;
        painter.drawImage(QRectF(6.5, 6.5 + offset, 15, 15), tintedSymbol(m_symbol, 15, fg, devicePixelRatioF()));
        if (m_badge) {
            const QColor orange
                = Theme::color(QStringLiteral("systemOrange"), isDark(this) ? Appearance::dark : Appearance::light);
            painter.drawImage(QRectF(width() - 9 + 2, 2 - 2 + 1, 9, 9),
                tintedSymbol(QStringLiteral("exclamationmark.triangle.fill"), 9, orange, devicePixelRatioF()));
        }
    }

private:
    QString m_symbol;
    bool m_badge = false;
    bool m_bounces = false;
    // Starts at 1, the end of a bounce, so the symbol is at rest before the first hover.
    double m_bounceProgress = 1;
    QPointer<QVariantAnimation> m_bounce;
};

// The wide red "Start Recording" button.
class RecordButton final : public HoverButton {
public:
    // Takes the width the layout gives it, but keeps a height of 28 to line up with the square
    // buttons beside it.
    explicit RecordButton(QWidget* parent)
        : HoverButton(parent)
    {
        setText(QStringLiteral("Start Recording"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(28);
        setFont(uiFont(12, QFont::DemiBold));
    }
    QSize sizeHint() const override { return QSize(160, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(this);
        const bool enabled = isEnabled();
        // Scaled by 1.02 about its centre and at 0.9 opacity while hovered.
        const double scale = enabled ? mix(1.0, 1.02) : 1.0;
        // Move, scale and move back keep the centre fixed while the button grows. Without the two
        // translations it would grow from its top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.setOpacity(enabled ? mix(1.0, 0.9) : 1.0);
        // The half-pixel inset keeps the one-pixel outline inside the widget and on whole pixels.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, 7, 7);
        // A red that white words read on.
        QColor red = Theme::color(QStringLiteral("systemRedFill"), dark ? Appearance::dark : Appearance::light);
        if (!enabled) {
            // A disabled prominent button loses its tint.
            painter.fillPath(path, withAlpha(palette().color(QPalette::WindowText), 0.10));
        } else {
            QLinearGradient gradient(body.topLeft(), body.bottomLeft());
            gradient.setColorAt(0, red.lighter(108));
            gradient.setColorAt(1, red.darker(104));
            painter.fillPath(path, gradient);
            painter.setPen(QPen(QColor(0, 0, 0, 25), 1));
            painter.drawPath(path);
        }
        const QColor text = enabled ? QColor(Qt::white) : withAlpha(palette().color(QPalette::WindowText), 0.35);
        const QFontMetricsF metrics(font());
        const double textWidth = metrics.horizontalAdvance(this->text());
        // The dot (8), the gap (6) and the text are centred as one group. With a text width of 90
        // the group is 104 wide, so in a button of 160 the dot starts at x = 28 and the text at
        // 42.
        const double total = 8 + 6 + textWidth;
        double x = (width() - total) / 2;
        const double midY = height() / 2.0;
        painter.setPen(enabled ? QPen(QColor(255, 255, 255, 230), 1.5) : Qt::NoPen);
        painter.setBrush(enabled ? red : withAlpha(palette().color(QPalette::WindowText), 0.25));
        painter.drawEllipse(QRectF(x, midY - 4, 8, 8));
        x += 8 + 6;
        painter.setPen(text);
        painter.setFont(font());
        // Two extra points of width keep rounding of the measured text from clipping its last
        // letter.
        painter.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, this->text());
    }
};

class VerticalDivider final : public QWidget {
public:
    explicit VerticalDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), withAlpha(palette().color(QPalette::WindowText), 0.12));
    }
};

// Runs a coroutine lambda without anyone awaiting it. The wrapper takes the lambda as a by-value
// parameter, which places it in the wrapper's coroutine frame. That matters because a coroutine
// lambda reaches its captures through the lambda object, which must therefore live until the inner
// task has finished; calling a temporary lambda directly would leave the captures dangling after
// the first suspension.
template <class Task> void runDetached(Task task)
{
    // The bar starts the task and never waits for it.
    [](Task t) -> QCoro::Task<> { co_await t(); }(std::move(task));
}

} // namespace

// The context must carry a recorder, as it is dereferenced here without a check; the account, lid
// monitor, overlays and content may be null. The order of the calls counts: observe() connects
// signals to refresh(), and refresh() writes to buttons that buildLayout() has created.
RecordingBarView::RecordingBarView(Context context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_recorder(*m_context.recorder)
    , m_captureSourceLabel(RecordingBarModel::kFullScreen)
{
    setFont(uiFont(12));
    setAttribute(Qt::WA_TranslucentBackground);
    buildLayout();
    observe();
    refresh();
}

RecordingBarView::~RecordingBarView()
{
    *m_alive = false;
    // Deletes the popover now rather than with the other child widgets, while the members that its
    // callbacks use still exist.
    delete m_popover.data();
}

BarPopover* RecordingBarView::popover() const
{
    return m_popover;
}
QDialog* RecordingBarView::windowListSheet() const
{
    return m_windowListSheet;
}

// The context may supply its own list of screens, which takes the place of the ones Qt reports.
QList<RecordingBarModel::ScreenName> RecordingBarView::screens() const
{
    return m_context.screens ? m_context.screens() : RecordingBarModel::currentScreens();
}

void RecordingBarView::buildLayout()
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Ties the bar's size to the layout's size hint, so the bar grows and shrinks with the tile
    // labels and cannot be resized by hand.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 12, 12, 6);
    top->setSpacing(6);
    auto* close = new CloseButton(this);
    connect(close, &QAbstractButton::clicked, this, &RecordingBarView::closeRecorder);
    m_closeButton = close;
    top->addWidget(close, 0, Qt::AlignVCenter);

    auto* group = new QHBoxLayout;
    group->setSpacing(6);
    // The icons and labels given here are starting values; the constructor's refresh() replaces
    // them with the recorder's state.
    m_sourceButton = new InputButton(QStringLiteral("display"), RecordingBarModel::kFullScreen, true, false, this);
    m_cameraButton = new InputButton(QStringLiteral("camera"), QStringLiteral("Camera"), false, false, this);
    m_micButton = new InputButton(QStringLiteral("mic.slash"), QStringLiteral("Microphone"), false, false, this);
    m_audioButton
        = new InputButton(QStringLiteral("speaker.slash"), QStringLiteral("System Audio"), false, false, this);
    m_keystrokesButton
        = new InputButton(QStringLiteral("keyboard.badge.ellipsis"), QStringLiteral("Keystrokes"), false, false, this);
    // A tile only reports that the pointer entered or left. Connecting the signal back to its own
    // setter is what changes its look.
    for (InputButton* tile : { m_sourceButton, m_cameraButton, m_micButton, m_audioButton, m_keystrokesButton })
        connect(tile, &InputButton::hoveredChanged, tile, &InputButton::setHovered);
    // The three tiles with menus toggle their popover, so a second tap on the same tile closes it.
    connect(m_sourceButton, &InputButton::tapped, this, [this] { setShowSourcePopover(!m_showSourcePopover); });
    connect(m_cameraButton, &InputButton::tapped, this, [this] { setShowCameraPopover(!m_showCameraPopover); });
    connect(m_micButton, &InputButton::tapped, this, [this] { setShowMicPopover(!m_showMicPopover); });
    // These two tiles have no menu and flip the recorder's value directly. The tile itself changes
    // only when the recorder's signal brings refresh() around.
    connect(m_audioButton, &InputButton::tapped, this,
        [this] { m_recorder.setRecordSystemAudio(!m_recorder.recordSystemAudio()); });
    connect(m_keystrokesButton, &InputButton::tapped, this,
        [this] { m_recorder.setRecordKeystrokes(!m_recorder.recordKeystrokes()); });
    group->addWidget(m_sourceButton, 0, Qt::AlignTop);
    auto* divider = new VerticalDivider(this);
    auto* dividerHolder = new QVBoxLayout;
    // Insets the line by 4 points at the top and bottom, so it ends short of the tiles' edges.
    dividerHolder->setContentsMargins(0, 4, 0, 4);
    dividerHolder->addWidget(divider);
    group->addLayout(dividerHolder);
    for (InputButton* tile : { m_cameraButton, m_micButton, m_audioButton, m_keystrokesButton })
        group->addWidget(tile, 0, Qt::AlignTop);
    top->addLayout(group);
    stack->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 0, 12, 14);
    bottom->setSpacing(6);
    auto* folder = new SquareButton(QStringLiteral("folder"), QStringLiteral("Open Previous Session"), true, this);
    folder->setBouncesOnHover(true);
    connect(folder, &QAbstractButton::clicked, this, &RecordingBarView::openPreviousSession);
    m_folderButton = folder;
    auto* record = new RecordButton(this);
    connect(record, &QAbstractButton::clicked, this, &RecordingBarView::startRecording);
    m_recordButton = record;
    auto* gear = new SquareButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), false, this);
    connect(gear, &QAbstractButton::clicked, this, [this] { setShowGearPopover(!m_showGearPopover); });
    m_settingsButton = gear;
    bottom->addWidget(folder, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the record button the width left over by the two square ones.
    bottom->addWidget(record, 1, Qt::AlignVCenter);
    bottom->addWidget(gear, 0, Qt::AlignVCenter);
    stack->addLayout(bottom);
}

// Connects the state the bar shows to a full refresh(). There is no partial update: a single
// changed value recomputes the tiles, which keeps them from disagreeing with each other. A new
// recorder property that the bar displays needs its signal in this list, or the bar will show it
// only after some other change.
void RecordingBarView::observe()
{
    ScreenRecorder* r = &m_recorder;
    const auto redraw = [this] { refresh(); };
    // The loop works because these signals share one member-pointer type; a signal with other
    // parameters has to be connected on its own.
    for (auto signal : { &ScreenRecorder::captureModeChanged, &ScreenRecorder::hasPermissionChanged,
             &ScreenRecorder::hasAccessibilityPermissionChanged, &ScreenRecorder::hasCameraPermissionChanged,
             &ScreenRecorder::hasMicrophonePermissionChanged, &ScreenRecorder::recordCameraChanged,
             &ScreenRecorder::recordMicrophoneChanged, &ScreenRecorder::recordSystemAudioChanged,
             &ScreenRecorder::recordKeystrokesChanged, &ScreenRecorder::availableCamerasChanged,
             &ScreenRecorder::availableMicrophonesChanged, &ScreenRecorder::selectedCameraChanged,
             &ScreenRecorder::selectedMicrophoneChanged, &ScreenRecorder::realtimeSegmentationChanged,
             &ScreenRecorder::echoCancellationChanged, &ScreenRecorder::clamshellClearedCameraChanged,
             &ScreenRecorder::clamshellClearedMicChanged, &ScreenRecorder::availableDisplaysChanged,
             &ScreenRecorder::selectedDisplayChanged, &ScreenRecorder::isRecordingChanged })
        connect(r, signal, this, redraw);
    if (m_context.account)
        connect(m_context.account, &AccountStatus::isAuthenticatedChanged, this, redraw);
    if (m_context.lid)
        connect(m_context.lid, &LidStateMonitor::isClamshellClosedChanged, this, redraw);
}

// Copies the recorder's values into a plain struct, so that the tiles and menus of one refresh are
// computed from the same moment.
RecordingBarModel::RecorderValues RecordingBarView::recorderValues() const
{
    RecordingBarModel::RecorderValues v;
    const std::optional<CaptureMode>& mode = m_recorder.captureMode();
    // No mode at all and the full-screen mode both count as a whole display. A kind that is
    // neither full screen nor window ends up as an area, so a further capture kind needs its own
    // case here.
    v.target = !mode || mode->kind() == CaptureMode::Kind::fullScreen ? RecordingBarModel::Target::wholeDisplay
        : mode->kind() == CaptureMode::Kind::window                   ? RecordingBarModel::Target::window
                                                                      : RecordingBarModel::Target::area;
    v.hasPermission = m_recorder.hasPermission();
    v.hasAccessibilityPermission = m_recorder.hasAccessibilityPermission();
    v.hasCameraPermission = m_recorder.hasCameraPermission();
    v.hasMicrophonePermission = m_recorder.hasMicrophonePermission();
    v.cameraAccessAdvice = m_recorder.cameraAccess().advice;
    v.microphoneAccessAdvice = m_recorder.microphoneAccess().advice;
    v.recordCamera = m_recorder.recordCamera();
    v.recordMicrophone = m_recorder.recordMicrophone();
    v.recordSystemAudio = m_recorder.recordSystemAudio();
    v.recordKeystrokes = m_recorder.recordKeystrokes();
    v.availableCameras = m_recorder.availableCameras();
    v.availableMicrophones = m_recorder.availableMicrophones();
    v.selectedCamera = m_recorder.selectedCamera();
    v.selectedMicrophone = m_recorder.selectedMicrophone();
    v.realtimeSegmentation = m_recorder.realtimeSegmentation();
    v.echoCancellation = m_recorder.echoCancellation();
    v.clamshellClearedCamera = m_recorder.clamshellClearedCamera();
    v.clamshellClearedMic = m_recorder.clamshellClearedMic();
    v.isRecording = m_recorder.isRecording();
    v.availableDisplays = m_recorder.availableDisplays();
    v.selectedDisplay = m_recorder.selectedDisplay();
    return v;
}

QString RecordingBarView::displayLabel() const
{
    return RecordingBarModel::displayLabel(m_recorder.availableDisplays(), m_recorder.selectedDisplay(), screens());
}

QString RecordingBarView::displayName(const DisplayInfo& display) const
{
    return RecordingBarModel::displayName(display, m_recorder.availableDisplays(), screens());
}

// Recomputes the bar from the recorder and may be called as often as needed. It does not change
// the recorder, so a refresh caused by a recorder signal cannot set off another one through it.
void RecordingBarView::refresh()
{
    const RecordingBarModel::RecorderValues values = recorderValues();
    auto apply = [](InputButton* tile, const RecordingBarModel::Tile& t) {
        tile->setValues(t.icon, t.label, t.active, t.needsPermission);
    };
    apply(m_sourceButton, RecordingBarModel::sourceTile(values, displayLabel(), m_captureSourceLabel));
    apply(m_cameraButton, RecordingBarModel::cameraTile(values));
    apply(m_micButton, RecordingBarModel::microphoneTile(values));
    apply(m_audioButton, RecordingBarModel::systemAudioTile(values));
    apply(m_keystrokesButton, RecordingBarModel::keystrokesTile(values));
    // Without screen permission the button is disabled; startRecording() checks the same flag
    // again.
    m_recordButton->setEnabled(values.hasPermission);
    // The cast relies on buildLayout() having stored a SquareButton here. The badge means that an
    // account service exists and nobody is signed in; without a service there is no badge.
    static_cast<SquareButton*>(m_settingsButton)->setBadge(m_context.account && !m_context.account->isAuthenticated());
    refreshPopover();
}

// Popovers.

void RecordingBarView::setShowSourcePopover(bool show)
{
    // Hiding acts only if the source popover is the open one, so a late request to hide it leaves
    // another popover alone.
    if (show)
        openPopover(sourcePopover);
    else if (m_popoverKind == sourcePopover)
        closePopover();
    // Set last, because openPopover() closes the previous popover first and that clears all four
    // flags. The flag becomes true only if this kind is really the current one.
    m_showSourcePopover = show && m_popoverKind == sourcePopover;
}

void RecordingBarView::setShowCameraPopover(bool show)
{
    if (show)
        openPopover(cameraPopover);
    else if (m_popoverKind == cameraPopover)
        closePopover();
    // Follows the same rule as the source popover: the flag is written after the open or close,
    // which may have cleared it.
    m_showCameraPopover = show && m_popoverKind == cameraPopover;
}

void RecordingBarView::setShowMicPopover(bool show)
{
    if (show)
        openPopover(micPopover);
    else if (m_popoverKind == micPopover)
        closePopover();
    m_showMicPopover = show && m_popoverKind == micPopover;
}

void RecordingBarView::setShowGearPopover(bool show)
{
    if (show)
        openPopover(gearPopover);
    else if (m_popoverKind == gearPopover)
        closePopover();
    m_showGearPopover = show && m_popoverKind == gearPopover;
}

// Opens one popover in place of any other. Asking for the kind that is already showing changes
// nothing, so its rows are not rebuilt.
void RecordingBarView::openPopover(int which)
{
    if (m_popoverKind == which && m_popover)
        return;
    closePopover();
    const int width = which == sourcePopover ? 240 : 220;
    const int padding = which == gearPopover ? 4 : 0;
    auto* popover = new BarPopover(width, padding, this);
    m_popover = popover;
    // The kind has to be set before the menu is filled and placed, because currentMenu() and
    // popoverAnchor() both read it.
    m_popoverKind = which;
    popover->onRow = [this](const MenuRow& row) { popoverRow(row); };
    popover->onToggle = [this](const MenuRow& row, bool on) { popoverToggle(row, on); };
    // Handles a popover that goes away by itself. The captured pointer tells whether it is still
    // the current one: after closePopover(), or once another popover has taken over, the signal is
    // stale and must not reset the newer state. Deletion is deferred because the popover is still
    // in the middle of emitting the signal.
    connect(popover, &BarPopover::dismissed, this, [this, popover] {
        if (m_popover != popover)
            return;
        m_popoverKind = -1;
        m_showSourcePopover = m_showCameraPopover = m_showMicPopover = m_showGearPopover = false;
        popover->deleteLater();
        m_popover = nullptr;
    });
    // The rows go in before the popover is shown, so it does not appear empty.
    popover->setMenu(currentMenu());
    popover->showUnder(popoverAnchor());
}

// Clears the members before hiding, so a dismissed signal raised by hide() fails the handler's
// comparison and is ignored. The popover is deleted later, not at once, since closing is often
// requested from one of its own row callbacks, which still has to return into it.
void RecordingBarView::closePopover()
{
    if (!m_popover)
        return;
    BarPopover* popover = m_popover;
    m_popover = nullptr;
    m_popoverKind = -1;
    m_showSourcePopover = m_showCameraPopover = m_showMicPopover = m_showGearPopover = false;
    popover->hide();
    popover->deleteLater();
}

// The button a popover hangs from; null when no popover kind is set.
QWidget* RecordingBarView::popoverAnchor() const
{
    switch (m_popoverKind) {
    case sourcePopover:
        return m_sourceButton;
    case cameraPopover:
        return m_cameraButton;
    case micPopover:
        return m_micButton;
    case gearPopover:
        return m_settingsButton;
    default:
        return nullptr;
    }
}

RecordingBarModel::Menu RecordingBarView::currentMenu() const
{
    const RecordingBarModel::RecorderValues values = recorderValues();
    // Without a lid monitor the lid counts as open, so built-in devices stay listed.
    const bool lidClosed = m_context.lid && m_context.lid->isClamshellClosed();
    switch (m_popoverKind) {
    case sourcePopover:
        return RecordingBarModel::captureTargetMenu(values, screens());
    case cameraPopover:
        return RecordingBarModel::cameraMenu(values, lidClosed);
    case micPopover:
        return RecordingBarModel::microphoneMenu(values, lidClosed);
    case gearPopover:
        // A missing account service counts as signed out, and an empty update callback leaves out
        // the update row.
        return RecordingBarModel::settingsMenu(
            m_context.account && m_context.account->isAuthenticated(), bool(m_context.shell.checkForUpdates));
    default:
        return {};
    }
}

void RecordingBarView::refreshPopover()
{
    // The device menus follow the recorder while they are open. The other
    // two are built when they open (a row closes them anyway).
    if (!m_popover || (m_popoverKind != cameraPopover && m_popoverKind != micPopover))
        return;
    const RecordingBarModel::Menu menu = currentMenu();
    // Setting a menu replaces its rows, so it is done only if the contents differ. Many recorder
    // signals lead here without changing anything in the open menu.
    if (menu != m_popover->menu())
        m_popover->setMenu(menu);
}

// Translates a clicked row back into an action. The popover kind is looked at first because ids
// have meaning only within one menu: a checked row is a display in the source menu but a device in
// the other two.
void RecordingBarView::popoverRow(const MenuRow& row)
{
    // Copied up front, as an action may close the popover and set m_popoverKind to -1.
    const int kind = m_popoverKind;
    if (kind == sourcePopover) {
        if (row.id == RecordingBarModel::kGrantScreenPermission) {
            requestScreenPermission();
        } else if (row.id == RecordingBarModel::kSelectWindow) {
            // The two pickers that work on the screen itself wait until the menu has gone from it;
            // the window list below needs no such wait.
            closeSourcePopoverThen([this] { startWindowClickPicker(); });
        } else if (row.id == RecordingBarModel::kSelectWindowFromList) {
            showWindowList();
        } else if (row.id == RecordingBarModel::kSelectArea) {
            closeSourcePopoverThen([this] { startAreaSelection(); });
        } else if (row.id == RecordingBarModel::kSwitchToFullScreen) {
            switchToFullScreen();
        } else if (row.kind == MenuRow::Kind::check) {
            // The display is looked up again by its id. A row whose display has been unplugged
            // since the menu was built finds no match and does nothing.
            for (const DisplayInfo& display : m_recorder.availableDisplays()) {
                if (QString::number(display.id) == row.id) {
                    selectDisplay(display);
                    break;
                }
            }
        }
    } else if (kind == cameraPopover || kind == micPopover) {
        if (row.id == RecordingBarModel::kGrantDevicePermission) {
            kind == cameraPopover ? requestCameraPermission() : requestMicrophonePermission();
        } else if (row.kind == MenuRow::Kind::check) {
            if (kind == cameraPopover) {
                // Devices too are looked up in the recorder's current list, so a row for a camera
                // that has vanished has no effect. Picking a device does not close the popover;
                // the recorder's signals move the checkmark.
                for (const CameraDevice& camera : m_recorder.availableCameras())
                    if (camera.uniqueID == row.id) {
                        selectCamera(camera);
                        break;
                    }
            } else {
                for (const AudioInputDevice& microphone : m_recorder.availableMicrophones())
                    if (microphone.uid == row.id) {
                        selectMicrophone(microphone);
                        break;
                    }
            }
        }
    } else if (kind == gearPopover) {
        // Account and sign-in have separate ids but lead to the same sheet.
        if (row.id == RecordingBarModel::kAccount || row.id == RecordingBarModel::kSignIn)
            openAccount();
        else if (row.id == RecordingBarModel::kMyVideos)
            openMyVideos();
        else if (row.id == RecordingBarModel::kSignOut)
            requestSignOut();
        else if (row.id == RecordingBarModel::kKeyboardShortcuts)
            showKeyboardShortcuts();
        else if (row.id == RecordingBarModel::kCheckForUpdates)
            requestUpdateCheck();
        else if (row.id == RecordingBarModel::kRestoreDefaults)
            restoreDefaults();
    }
}

// The camera and microphone menus use the same two switch ids, so the popover kind decides which
// device a switch belongs to.
void RecordingBarView::popoverToggle(const MenuRow& row, bool on)
{
    if (m_popoverKind == cameraPopover) {
        if (row.id == RecordingBarModel::kInputSwitch)
            setCameraEnabled(on);
        else if (row.id == RecordingBarModel::kOptionSwitch)
            m_recorder.setRealtimeSegmentation(on);
    } else if (m_popoverKind == micPopover) {
        if (row.id == RecordingBarModel::kInputSwitch)
            setMicrophoneEnabled(on);
        else if (row.id == RecordingBarModel::kOptionSwitch)
            m_recorder.setEchoCancellation(on);
    }
}

// The bar's own actions.

void RecordingBarView::closeRecorder()
{
    // The preview, level meter and area border are stopped before the window closes, as they
    // belong to setting up a recording and not to the window.
    m_recorder.stopCameraPreview();
    m_recorder.stopMicLevelMeter();
    if (m_context.overlays)
        m_context.overlays->hideAreaBorder();
    // The window that holds the bar; a bar shown on its own has none to close.
    QWidget* window = this->window();
    if (window == this)
        return;
    // Ends the window list first, so its finished handler resets the picker state while the bar's
    // window is still open.
    if (m_windowListSheet)
        m_windowListSheet->reject();
    window->close();
}

// Makes a window the capture source. The border of an earlier area selection goes first, as it no
// longer marks what is recorded.
void RecordingBarView::applyPickedWindow(const WindowInfo& window)
{
    if (m_context.overlays)
        m_context.overlays->hideAreaBorder();
    m_recorder.setCaptureMode(CaptureMode::window(window));
    m_captureSourceLabel = RecordingBarModel::windowLabel(window);
    // Needed even though the mode change has its own signal: a refresh caused by setCaptureMode()
    // runs before the label is updated and would leave the old text on the tile.
    refresh();
}

// Runs however the list sheet ended. If a window was picked, its label stays; if the recorder
// still captures a whole display, the label returns to "Full Screen". An area chosen earlier also
// keeps its label when the list is cancelled.
void RecordingBarView::windowPickerDismissed()
{
    m_showingWindowPicker = false;
    const auto& mode = m_recorder.captureMode();
    if (!mode || mode->kind() == CaptureMode::Kind::fullScreen)
        m_captureSourceLabel = RecordingBarModel::kFullScreen;
    refresh();
}

// Starts the recording and returns without waiting for it. The task holds the recorder through a
// QPointer and not through the bar, so it does not depend on the bar staying alive.
void RecordingBarView::startRecording()
{
    if (!m_recorder.hasPermission())
        return;
    QPointer<ScreenRecorder> recorder(&m_recorder);
    runDetached([recorder]() -> QCoro::Task<> {
        if (recorder)
            co_await recorder->startRecording();
    });
}

void RecordingBarView::openPreviousSession()
{
    if (m_context.shell.openPreviousSession)
        m_context.shell.openPreviousSession();
}

// Capture-target menu.

void RecordingBarView::requestScreenPermission()
{
    // Closing the popover afterwards matters because the source menu is not refreshed while open:
    // its permission row would stay there after access was granted.
    m_recorder.permissionManager().requestScreenCaptureAccess();
    setShowSourcePopover(false);
}

// Selects a whole display: an empty capture mode means that the selected display counts, and it
// ends any window or area target.
void RecordingBarView::selectDisplay(const DisplayInfo& display)
{
    m_recorder.setSelectedDisplay(display);
    m_recorder.setCaptureMode(std::nullopt);
    if (m_context.overlays)
        m_context.overlays->hideAreaBorder();
    m_recorder.positionCameraPiPOverlay();
    // The frame is read after the new display has been set, so it belongs to the new choice and
    // not to the previous one.
    if (m_context.overlays)
        m_context.overlays->flashOtherScreens(m_recorder.currentScreenFrame());
    // For a whole display the tile uses displayLabel() instead. Resetting this text keeps the
    // label of an old window or area from lingering.
    m_captureSourceLabel = RecordingBarModel::kFullScreen;
    setShowSourcePopover(false);
    refresh();
}

void RecordingBarView::closeSourcePopoverThen(std::function<void()> action)
{
    // The pickers start from a still picture of the screen: it is taken once
    // the menu is gone from what lies beneath it.
    const QRect menu = m_popover ? m_popover->geometry() : QRect();
    // The menu's rectangle and the picture of it must be taken before the popover is closed, since
    // whenUncovered() is given both as the state to get away from. With no popover open the
    // rectangle is empty.
    const QImage covered = PickerPanels::screenAt(menu);
    setShowSourcePopover(false);
    // The action runs later, when the bar may be gone. Holding only a weak pointer does not
    // prolong the token's life, so it expires with the bar and the action is dropped.
    std::weak_ptr<bool> alive = m_alive;
    PickerPanels::whenUncovered(this, menu, covered, [alive, action = std::move(action)] {
        if (!alive.expired())
            action();
    });
}

// Starts picking a window by clicking on it, and does nothing without a content source. A picker
// still held from an earlier start is destroyed when the new one takes its place.
void RecordingBarView::startWindowClickPicker()
{
    if (!m_context.content)
        return;
    m_windowClickPicker = std::make_unique<WindowClickPicker>(*m_context.content);
    std::weak_ptr<bool> alive = m_alive;
    // Set before the overlays and event monitors exist, so that a click or a cancel right after
    // they appear already finds its receiver.
    m_windowClickPicker->completion = [this, alive](std::optional<WindowInfo> window) {
        if (!alive.expired())
            windowClickPickerFinished(window);
    };
    // The window list is loaded before the overlays and monitors, so it is there by the time the
    // pointer is being followed.
    m_windowClickPicker->loadWindowList();
    m_windowClickPicker->showOverlays();
    m_windowClickPicker->installEventMonitors();
    m_windowClickPicker->showInstructionPanel();
}

void RecordingBarView::showWindowList()
{
    setShowSourcePopover(false);
    setShowingWindowPicker(true);
}

// Opens or ends the window list sheet. It returns early only if the flag already has the wanted
// value and the sheet's existence agrees with it; should the two disagree, the call goes on and
// brings them together.
void RecordingBarView::setShowingWindowPicker(bool show)
{
    if (show == m_showingWindowPicker && (show == bool(m_windowListSheet)))
        return;
    m_showingWindowPicker = show;
    if (!show) {
        // Rejecting the sheet makes it emit finished, which runs windowPickerDismissed().
        if (m_windowListSheet)
            m_windowListSheet->reject();
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setWindowTitle(WindowPicker::kTitle);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The picker reports through two callbacks: the first makes the chosen window the source, the
    // second closes the sheet. The label is therefore kept or reset in windowPickerDismissed(),
    // depending on the capture mode by then.
    auto* picker = new WindowPicker(
        m_context.windowList, [this](const WindowInfo& w) { applyPickedWindow(w); }, [sheet] { sheet->accept(); },
        sheet);
    layout->addWidget(picker);
    connect(sheet, &QDialog::finished, this, [this] { windowPickerDismissed(); });
    m_windowListSheet = sheet;
    // Centred under the bar, like a sheet that drops from it.
    const QRect bar = window()->frameGeometry();
    // The size has to be settled before the move, which uses the width: with the bar's centre at x
    // = 800 and a sheet 500 wide, the sheet starts at x = 550, 8 points below the bar.
    sheet->adjustSize();
    sheet->move(bar.center().x() - sheet->width() / 2, bar.bottom() + 8);
    sheet->show();
}

// The counterpart of startWindowClickPicker() for a dragged rectangle, with the same order: the
// completion first, then overlays, event monitors and instructions.
void RecordingBarView::startAreaSelection()
{
    if (!m_context.content)
        return;
    m_areaSelectionPicker = std::make_unique<AreaSelectionPicker>(*m_context.content);
    std::weak_ptr<bool> alive = m_alive;
    m_areaSelectionPicker->completion = [this, alive](std::optional<DisplayInfo> display, QRectF rect) {
        if (!alive.expired())
            areaSelectionFinished(display, rect);
    };
    m_areaSelectionPicker->showOverlays();
    m_areaSelectionPicker->installEventMonitors();
    m_areaSelectionPicker->showInstructionPanel();
}

// Drops a window or area target and keeps the display that was selected before, in contrast to
// selectDisplay().
void RecordingBarView::switchToFullScreen()
{
    if (m_context.overlays)
        m_context.overlays->hideAreaBorder();
    m_recorder.setCaptureMode(std::nullopt);
    m_captureSourceLabel = RecordingBarModel::kFullScreen;
    setShowSourcePopover(false);
    refresh();
}

// Called from the picker's own completion, so the picker cannot be destroyed here: its code is
// still running further up the call stack. Releasing it from the unique pointer and deleting it
// later lets that call return first.
void RecordingBarView::windowClickPickerFinished(const std::optional<WindowInfo>& window)
{
    // The picker has torn itself down and calls nothing after this.
    if (m_windowClickPicker)
        m_windowClickPicker.release()->deleteLater();
    // No window means the pick was cancelled, and the previous source stays as it is.
    if (window)
        applyPickedWindow(*window);
}

// Gives up the picker in the same deferred way as windowClickPickerFinished(). Without a display
// the selection was cancelled, and mode, border and label stay untouched.
void RecordingBarView::areaSelectionFinished(const std::optional<DisplayInfo>& display, const QRectF& rect)
{
    if (m_areaSelectionPicker)
        m_areaSelectionPicker.release()->deleteLater();
    if (!display)
        return;
    // The mode is set before the border is updated, because the border is drawn from the mode read
    // back from the recorder.
    m_recorder.setCaptureMode(CaptureMode::area(*display, rect));
    if (m_context.overlays)
        m_context.overlays->updateAreaBorder(m_recorder.captureMode());
    // A rectangle of 800.7 x 450.2 reads "Area (800×450)".
    m_captureSourceLabel = RecordingBarModel::areaLabel(rect);
    refresh();
    // The border floats at the bar's level: the bar stays in front of it.
    if (isVisible())
        window()->raise();
}

// Camera and microphone menus.

void RecordingBarView::setCameraEnabled(bool enabled)
{
    // The preview follows the switch at once, so the user sees the picture before recording
    // starts.
    m_recorder.setRecordCamera(enabled);
    if (enabled)
        m_recorder.startCameraPreview();
    else
        m_recorder.stopCameraPreview();
}

// Outside a recording the level meter is stopped and started again after the switch has changed;
// during a recording it is left alone.
void RecordingBarView::setMicrophoneEnabled(bool enabled)
{
    m_recorder.setRecordMicrophone(enabled);
    if (!m_recorder.isRecording()) {
        m_recorder.stopMicLevelMeter();
        m_recorder.startMicLevelMeter();
    }
}

// Picking a camera also switches camera recording on, so one click on a row is enough.
void RecordingBarView::selectCamera(const CameraDevice& camera)
{
    m_recorder.setSelectedCamera(camera);
    if (!m_recorder.recordCamera())
        m_recorder.setRecordCamera(true);
    // Stopping first makes a preview that is already running start again with the new camera. The
    // switch is read back from the recorder, and the preview starts only if it is really on.
    m_recorder.stopCameraPreview();
    if (m_recorder.recordCamera())
        m_recorder.startCameraPreview();
}

// Picking a microphone switches it on as well. The meter is restarted so that it measures the new
// device, though not while a recording is in progress.
void RecordingBarView::selectMicrophone(const AudioInputDevice& microphone)
{
    m_recorder.setSelectedMicrophone(microphone);
    if (!m_recorder.recordMicrophone())
        m_recorder.setRecordMicrophone(true);
    if (!m_recorder.isRecording()) {
        m_recorder.stopMicLevelMeter();
        m_recorder.startMicLevelMeter();
    }
}

// Leaves the popover open: if access is granted, the recorder's permission signal refreshes the
// menu and its permission row disappears.
void RecordingBarView::requestCameraPermission()
{
    QPointer<ScreenRecorder> recorder(&m_recorder);
    runDetached([recorder]() -> QCoro::Task<> {
        if (recorder)
            co_await recorder->requestCameraPermission();
    });
}

void RecordingBarView::requestMicrophonePermission()
{
    QPointer<ScreenRecorder> recorder(&m_recorder);
    runDetached([recorder]() -> QCoro::Task<> {
        if (recorder)
            co_await recorder->requestMicrophonePermission();
    });
}

// Settings menu.

void RecordingBarView::openAccount()
{
    // The menu closes before the sheet is requested, so it does not stay open above it. The other
    // settings actions follow the same order.
    setShowGearPopover(false);
    if (m_context.account)
        m_context.account->showAccount();
}

void RecordingBarView::openMyVideos()
{
    setShowGearPopover(false);
    if (m_context.shell.openMyVideos)
        m_context.shell.openMyVideos();
}

// The bar does not change its own state here. The badge on the settings button appears once the
// account signals that it is signed out.
void RecordingBarView::requestSignOut()
{
    setShowGearPopover(false);
    if (m_context.account)
        m_context.account->signOut();
}

void RecordingBarView::showKeyboardShortcuts()
{
    setShowGearPopover(false);
    if (m_context.shell.showKeyboardShortcuts)
        m_context.shell.showKeyboardShortcuts();
}

// The row exists only with an updater; the check also covers a call made without one.
void RecordingBarView::requestUpdateCheck()
{
    setShowGearPopover(false);
    if (m_context.shell.checkForUpdates)
        m_context.shell.checkForUpdates();
}

// The area border and the source label belong to the bar's side of the state, so they are reset
// here along with the recorder's settings.
void RecordingBarView::restoreDefaults()
{
    setShowGearPopover(false);
    m_recorder.restoreDefaultSettings();
    if (m_context.overlays)
        m_context.overlays->hideAreaBorder();
    m_captureSourceLabel = RecordingBarModel::kFullScreen;
    refresh();
}

// Painting and the window.

void RecordingBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(this);
    // Insets the shape by half a pixel, so the one-pixel outline is not cut off at the edge of the
    // widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, kCornerRadius, kCornerRadius);
    // A thin, bright material: near-opaque where nothing blends behind it.
    QLinearGradient material(body.topLeft(), body.bottomLeft());
    if (dark) {
        material.setColorAt(0, QColor(46, 46, 50, 238));
        material.setColorAt(1, QColor(34, 34, 38, 238));
    } else {
        material.setColorAt(0, QColor(252, 252, 253, 240));
        material.setColorAt(1, QColor(242, 242, 245, 240));
    }
    // The bar starts from a cleared window: where nothing blends
    // translucency the window's pixels are not cleared before a repaint, and
    // after the bar shrinks they hold stale rows of the old bar (stripes of
    // its Start button) that would show through the material.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode writes the transparent pixels as they are. In the normal mode, painting with
    // full transparency would leave the old pixels unchanged.
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillPath(path, material);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 34) : QColor(0, 0, 0, 26), 1));
    painter.drawPath(path);
}

// A spontaneous event comes from the window system, for example when the window is restored after
// being minimized. Only a show by the application itself starts a permission check.
void RecordingBarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The permission flags, displays and the selected display feed the bar
    // through observation once the check is done.
    QPointer<ScreenRecorder> recorder(&m_recorder);
    runDetached([recorder]() -> QCoro::Task<> {
        if (recorder)
            co_await recorder->checkPermissions();
    });
}

void RecordingBarView::mousePressEvent(QMouseEvent* event)
{
    // The bar's background moves the window.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        // Hands the drag to the window manager. If the platform does not support that, the call
        // returns false and the press takes the default path.
        if (window()->windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

// Colours are read from the palette while painting, so a repaint is all a switch between light and
// dark needs.
void RecordingBarView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
