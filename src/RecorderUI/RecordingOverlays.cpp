#include <algorithm>

#include <QPainter>
#include <QRegion>

#include "Platform/Capture/CaptureExclusion.h"
#include "Platform/System/Clock.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/RecordingOverlays.h"
#include "Recording/Trackers/CaptureMode.h"

namespace {

const char* const kLevelProperty = "norvellaWindowLevel";

bool holds(const QRectF& frame, const QPointF& p)
{
    return p.x() >= frame.left() && p.x() < frame.right() && p.y() >= frame.top() && p.y() < frame.bottom();
}

// A panel that never takes the mouse, the focus or the activation.
QWidget* makePanel(const QRectF& frame, int level, const QString& title)
{
    auto* panel = new QWidget(nullptr, PickerPanels::panelFlags() | Qt::WindowTransparentForInput);
    panel->setWindowTitle(title);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setProperty(kLevelProperty, level);
    PickerPanels::preparePanel(panel, frame);
    CaptureExclusion::excludeFromCapture(panel->windowHandle()); // never recorded
    return panel;
}

class DimView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.5 * 255)));
    }
};

class BorderView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PickerPanels::accentColor(), 2.0));
        painter.setBrush(Qt::NoBrush);
        // The 2 pt line lies inside the panel, on the band around the area.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
    }
};

void fillWith(QWidget* panel, QWidget* view)
{
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setGeometry(panel->rect());
}

// Without a compositing manager the X server shows a panel's transparent
// pixels as black, and a live screen cannot be dimmed: a dimming panel keeps
// only a band `kFrameWidth` wide around what it leaves clear (the recorded
// area, or the other screen's edge), so that the screen, and the recording
// controls on it, stay visible.
constexpr int kFrameWidth = 4;

void keepBandAround(QWidget* panel, const QRect& clear)
{
    if (clear.isEmpty())
        return;
    const QRegion band = QRegion(clear.adjusted(-kFrameWidth, -kFrameWidth, kFrameWidth, kFrameWidth))
                             .intersected(QRegion(panel->rect()))
                             .subtracted(QRegion(clear));
    PickerPanels::cutTo(panel, band);
}

} // namespace

struct RecordingOverlays::Fade {
    QPointer<QWidget> panel;
    double from = 0;
    double to = 1;
    double startSeconds = 0;
};

RecordingOverlays::RecordingOverlays(const Clock& clock, TimerSource& timers, Fades fades, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timers(timers)
    , m_fades(fades == Fades::on || (fades == Fades::automatic && WindowPlacement::hasCompositingManager()))
{
}

RecordingOverlays::RecordingOverlays(QObject* parent)
    : RecordingOverlays(Clock::system(), TimerSource::system(), Fades::automatic, parent)
{
}

// The panels are the object's; destroying it releases them without ordering
// anything out first.
RecordingOverlays::~RecordingOverlays()
{
    m_delayed.clear();
    m_fadeTimer.reset();
    for (const QPointer<QWidget>& panel : m_screenDimPanels)
        delete panel.data();
    delete m_areaDimPanel.data();
    delete m_areaBorderPanel.data();
}

QList<QWidget*> RecordingOverlays::screenDimPanels() const
{
    QList<QWidget*> panels;
    for (const QPointer<QWidget>& panel : m_screenDimPanels)
        if (panel)
            panels.append(panel);
    return panels;
}

QRectF RecordingOverlays::frameOf(const QWidget* panel)
{
    return panel ? WindowPlacement::toScreenSpace(QRectF(panel->geometry())) : QRectF();
}

int RecordingOverlays::levelOf(const QWidget* panel)
{
    return panel ? panel->property(kLevelProperty).toInt() : 0;
}

double RecordingOverlays::opacityOf(const QWidget* panel)
{
    return panel ? panel->windowOpacity() : 0;
}

std::optional<QRectF> RecordingOverlays::areaInScreenSpace(
    const std::optional<CaptureMode>& mode, double firstScreenHeight)
{
    if (!mode || mode->kind() != CaptureMode::Kind::area)
        return std::nullopt;
    return WindowPlacement::flipped(mode->rect(), firstScreenHeight);
}

void RecordingOverlays::showForRecording(const std::optional<CaptureMode>& mode, const QRectF& displayFrame)
{
    if (mode && mode->kind() == CaptureMode::Kind::window)
        return;
    if (mode && mode->kind() == CaptureMode::Kind::area)
        showAreaDim(mode);
    dimOtherScreens(displayFrame);
}

void RecordingOverlays::flashOtherScreens(const QRectF& displayFrame)
{
    if (WindowPlacement::screenFrames().size() < 2)
        return;
    dimOtherScreens(displayFrame);
    after(kFlashSeconds, [this] { hideScreenDim(); });
}

void RecordingOverlays::dimOtherScreens(const QRectF& displayFrame)
{
    for (const QRectF& frame : WindowPlacement::screenFrames())
        if (frame != displayFrame)
            makeDimPanel(frame, kScreenSaverLevel);
}

void RecordingOverlays::hideScreenDim()
{
    // The removal takes exactly the panels faded here: a flash or a recording
    // that dims the screens again meanwhile keeps its own panels.
    QList<QPointer<QWidget>> fading;
    for (const QPointer<QWidget>& panel : m_screenDimPanels) {
        if (!panel)
            continue;
        fade(panel, 1, 0);
        fading.append(panel);
    }
    after(kRemovalDelaySeconds, [this, fading] {
        for (const QPointer<QWidget>& panel : fading) {
            m_screenDimPanels.removeAll(panel);
            removePanel(panel);
        }
        m_screenDimPanels.removeAll(nullptr);
    });
}

void RecordingOverlays::makeDimPanel(const QRectF& frame, int level)
{
    QWidget* panel = makePanel(frame, level, QStringLiteral("Screen Dim"));
    fillWith(panel, new DimView(panel));
    keepBandAround(panel, panel->rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth));
    panel->setWindowOpacity(m_fades ? 0.0 : 1.0);
    panel->show();
    panel->raise();
    m_screenDimPanels.append(panel);
    fade(panel, 0, 1);
}

void RecordingOverlays::showAreaDim(const std::optional<CaptureMode>& mode)
{
    const std::optional<QRectF> area = areaInScreenSpace(mode, WindowPlacement::firstScreenHeight());
    if (!area)
        return;
    const QList<QRectF> frames = WindowPlacement::screenFrames();
    const auto screen
        = std::find_if(frames.begin(), frames.end(), [&](const QRectF& frame) { return holds(frame, area->center()); });
    if (screen == frames.end())
        return;
    QWidget* panel = makePanel(*screen, kScreenSaverLevel, QStringLiteral("Area Dim"));
    auto* view = new AreaDimOverlayView(panel);
    view->areaRect = *area;
    view->screenOrigin = screen->topLeft();
    fillWith(panel, view);
    keepBandAround(panel, view->localArea().toAlignedRect());
    panel->setWindowOpacity(m_fades ? 0.0 : 1.0);
    panel->show();
    panel->raise();
    // Callers show an area dim only while none is shown; one left over would
    // stay on screen for good, so it goes.
    removePanel(m_areaDimPanel);
    m_areaDimPanel = panel;
    fade(panel, 0, 1);
}

void RecordingOverlays::hideAreaDim()
{
    if (!m_areaDimPanel)
        return;
    QPointer<QWidget> fading = m_areaDimPanel;
    fade(fading, 1, 0);
    after(kRemovalDelaySeconds, [this, fading] {
        // Only the panel faded here: an area dim shown since stays.
        if (m_areaDimPanel == fading)
            m_areaDimPanel = nullptr;
        removePanel(fading);
    });
}

void RecordingOverlays::updateAreaBorder(const std::optional<CaptureMode>& mode)
{
    hideAreaBorder();
    const std::optional<QRectF> area = areaInScreenSpace(mode, WindowPlacement::firstScreenHeight());
    if (!area)
        return;
    const QRectF frame = area->adjusted(-2, -2, 2, 2);
    QWidget* panel = makePanel(frame, kFloatingLevel, QStringLiteral("Area Border"));
    fillWith(panel, new BorderView(panel));
    // The 2 pt line lies within 3 px of the panel's edge.
    PickerPanels::cutTo(panel, QRegion(panel->rect()).subtracted(QRegion(panel->rect().adjusted(3, 3, -3, -3))));
    panel->show();
    panel->raise();
    m_areaBorderPanel = panel;
}

void RecordingOverlays::hideAreaBorder()
{
    removePanel(m_areaBorderPanel);
    m_areaBorderPanel = nullptr;
}

void RecordingOverlays::removePanel(QWidget* panel)
{
    if (!panel)
        return;
    panel->hide();
    panel->deleteLater();
}

void RecordingOverlays::fade(QWidget* panel, double from, double to)
{
    if (!panel)
        return;
    // A later fade of the same panel takes over from an earlier one.
    std::erase_if(m_activeFades, [panel](const std::unique_ptr<Fade>& f) { return f->panel == panel || !f->panel; });
    if (!m_fades) {
        panel->setWindowOpacity(1.0);
        return;
    }
    panel->setWindowOpacity(from);
    m_activeFades.push_back(std::make_unique<Fade>(Fade { panel, from, to, m_clock.monotonicSeconds() }));
    if (!m_fadeTimer)
        m_fadeTimer = m_timers.start(1.0 / 60, true, [this] { tick(); });
}

void RecordingOverlays::tick()
{
    const double now = m_clock.monotonicSeconds();
    std::erase_if(m_activeFades, [now](const std::unique_ptr<Fade>& f) {
        if (!f->panel)
            return true;
        const double progress = std::clamp((now - f->startSeconds) / kFadeSeconds, 0.0, 1.0);
        f->panel->setWindowOpacity(f->from + (f->to - f->from) * progress);
        return progress >= 1.0;
    });
    // The timer is not destroyed from inside its own callback.
    if (m_activeFades.empty())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_activeFades.empty())
                    m_fadeTimer.reset();
            },
            Qt::QueuedConnection);
}

void RecordingOverlays::after(double seconds, std::function<void()> work)
{
    // Timers that have fired are dropped the next time one is scheduled; one
    // still running its work (which may schedule another) is not yet marked.
    std::erase_if(m_delayed, [](const Delayed& d) { return *d.fired; });
    auto fired = std::make_shared<bool>(false);
    m_delayed.push_back({ fired, m_timers.start(seconds, false, [fired, work = std::move(work)] {
                             work();
                             *fired = true;
                         }) });
}
