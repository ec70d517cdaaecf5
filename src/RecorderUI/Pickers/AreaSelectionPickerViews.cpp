/*
 * Builds and paints the translucent panels of the pickers and watches application events for them.
 * The screen frame and the selection arrive in screen space, are turned into view coordinates by
 * localRect(), and are painted by fillCutOutAndOutline(). Whether a compositing manager runs
 * decides the rest: with one, panels are left see-through; without one, they paint over a grabbed
 * picture of the screen or are masked to their visible shape. A grab has to come before the panel
 * is shown, and whenUncovered() delays work until a hidden window's pixels have gone.
 */
#include <cmath>
#include <memory>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"

namespace {

// `rect` (screen space) in the top-left coordinates of a view covering `frame`.
QRectF localRect(const QRectF& rect, const QRectF& frame)
{
    // In screen space y grows upwards, so topLeft() of a QRectF is its lower-left corner. For a
    // frame (1920, 0, 1280, 1024) and a rect (2000, 100, 300, 200), the move gives (80, 100, 300,
    // 200) and the flip puts y at 1024 - (100 + 200) = 724.
    const QRectF moved = rect.translated(-frame.topLeft());
    return WindowPlacement::flipped(moved, frame.height());
}

// Over a backdrop (a still picture of the screen) the dimming and the cut-out
// are drawn opaque; without one they are left to the compositing manager.
void fillCutOutAndOutline(
    QPainter& painter, const QRectF& bounds, const QColor& dim, const QRectF& cutOut, const QPixmap& backdrop = {})
{
    if (!backdrop.isNull()) {
        painter.drawPixmap(bounds.topLeft(), backdrop);
        painter.fillRect(bounds, dim);
    } else {
        painter.fillRect(bounds, dim);
    }
    if (cutOut.width() <= 0 || cutOut.height() <= 0)
        return;
    if (!backdrop.isNull()) {
        // The source rectangle counts the pixmap's device pixels, the target logical ones: at a
        // ratio of 2, a cut-out at (10, 20) of 300 x 200 is read from (20, 40) at 600 x 400.
        const qreal dpr = backdrop.devicePixelRatio();
        const QRectF source(cutOut.topLeft() * dpr, cutOut.size() * dpr);
        painter.drawPixmap(cutOut, backdrop, source);
    } else {
        // Painting a transparent colour in the normal mode would change nothing; Clear sets the
        // pixels' alpha to zero. The normal mode has to be back before the outline is drawn, or
        // the pen would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(cutOut, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PickerPanels::accentColor(), 2.0));
    painter.setBrush(Qt::NoBrush);
    // The 2 wide pen is centred on a path 1 outside the cut-out, so the line covers 0 to 2 outside
    // it and hides none of the selection.
    painter.drawRect(cutOut.adjusted(-1, -1, 1, 1));
}

} // namespace

namespace PickerPanels {

Qt::WindowFlags panelFlags()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
}

// The order matters: the translucency attribute must be set before winId() creates the native
// window, whose pixel format depends on it, and windowHandle() is null until that window exists.
void preparePanel(QWidget* panel, const QRectF& frame)
{
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_NoSystemBackground);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setGeometry(WindowPlacement::toQtSpace(frame).toRect());
    panel->winId(); // the native window, so that desktop hints can be set before it is mapped
    WindowPlacement::setOnAllDesktops(panel->windowHandle());
}

QFont font(double points, QFont::Weight weight)
{
    QFont f = Fonts::systemFont(points, weight);
    // A pixel size replaces the point size, so the screen's DPI no longer scales the text: 12
    // points become 12 logical pixels.
    f.setPixelSize(int(std::lround(points)));
    return f;
}

QColor accentColor()
{
    return Theme::color(QStringLiteral("accentColor"), Theme::systemAppearance());
}

bool blendsTranslucency()
{
    return WindowPlacement::hasCompositingManager();
}

// The frame must equal a screen's whole geometry after rounding; a part of a screen matches
// nothing and gives a null pixmap, which sends fillCutOutAndOutline() down its blending branch.
QPixmap backdropOf(const QRectF& frame)
{
    if (blendsTranslucency())
        return {};
    const QRect qtFrame = WindowPlacement::toQtSpace(frame).toRect();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() != qtFrame)
            continue;
        // The root window's pixels at that screen: what the panel will hide.
        const QRect local = qtFrame.translated(-screen->geometry().topLeft());
        return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
    }
    return {};
}

QImage screenAt(const QRect& qtFrame)
{
    if (blendsTranslucency() || qtFrame.isEmpty())
        return {};
    // The centre picks the screen, and what reaches beyond that screen is cut off before the grab.
    // A centre that lies on no screen gives a null image.
    QScreen* screen = QGuiApplication::screenAt(qtFrame.center());
    if (!screen)
        return {};
    const QRect local = qtFrame.intersected(screen->geometry()).translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height()).toImage();
}

// Polls screenAt() every 16 ms and compares each picture with the one before. If the picture
// changes at poll 2 and then stays, polls 3, 4 and 5 count as still and `done` runs after about 80
// ms. A picture that never settles ends at poll 25, about 400 ms plus the time of the grabs.
void whenUncovered(QObject* context, const QRect& qtFrame, const QImage& covered, std::function<void()> done)
{
    constexpr int kPollMs = 16;
    constexpr int kStillPolls = 3; // a window drawn in steps settles within them
    constexpr int kMostPolls = 25;
    struct Watch {
        QRect frame;
        QImage last;
        bool changed = false;
        int still = 0;
        int polls = 0;
        std::function<void()> done;
    };
    auto watch = std::make_shared<Watch>(Watch { qtFrame, covered, false, 0, 0, std::move(done) });
    if (covered.isNull()) {
        // Even with nothing to wait for, `done` runs from the event loop and not inside this call,
        // so callers see the same order in both cases.
        QTimer::singleShot(0, context, [watch] { watch->done(); });
        return;
    }
    // As a child of `context` the timer dies with it, and `done` is then never run.
    auto* timer = new QTimer(context);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, watch] {
        const QImage now = screenAt(watch->frame);
        const bool same = now == watch->last;
        // Once set, this stays set. Without it, the hidden window's own leftover pixels, unchanged
        // for three polls, would pass for a settled screen.
        watch->changed = watch->changed || !same;
        watch->still = same ? watch->still + 1 : 0;
        watch->last = now;
        // Settled: changed from the hidden window's pixels, then held still.
        const bool settled = watch->changed && watch->still >= kStillPolls;
        if (settled || now.isNull() || ++watch->polls >= kMostPolls) {
            // Stopped before `done` runs, so that no further timeout can call it again should it
            // enter an event loop. The timer is emitting right now, hence deleteLater().
            timer->stop();
            timer->deleteLater();
            watch->done();
        }
    });
    timer->start();
}

// Decided anew at each call, so a mask set earlier is removed if a compositing manager has started
// since.
void cutTo(QWidget* panel, const QRegion& region)
{
    if (blendsTranslucency())
        panel->clearMask();
    else
        panel->setMask(region);
}

QRegion regionOf(const QPainterPath& path)
{
    // Regions consist of whole pixels: curves are flattened and rounded, so rounded corners come
    // out stepped, not smooth.
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace PickerPanels

AreaOverlayView::AreaOverlayView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
}

void AreaOverlayView::setSelectionRect(const QRectF& rect)
{
    m_selectionRect = rect;
    update();
}

// The result is not clipped to the view. With screens meeting at x = 1920, a selection from 1800
// to 2000 starts at 1800 on the left one and at -120 on the right one, and each view shows its own
// part. Sharing only an edge does not count as touching.
QRectF AreaOverlayView::localCutOut() const
{
    if (m_selectionRect.width() <= 0 || m_selectionRect.height() <= 0 || !m_selectionRect.intersects(m_screenFrame))
        return {};
    return localRect(m_selectionRect, m_screenFrame);
}

void AreaOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    fillCutOutAndOutline(painter, rect(), QColor(0, 0, 0, int(0.3 * 255)), localCutOut(), m_backdrop);
}

AreaOverlayPanel::AreaOverlayPanel(const QRectF& screenFrame)
    : QWidget(nullptr, PickerPanels::panelFlags())
{
    setWindowTitle(QStringLiteral("Select Area"));
    setMouseTracking(true);
    PickerPanels::preparePanel(this, screenFrame);
    m_overlayView = new AreaOverlayView(this);
    m_overlayView->setScreenFrame(screenFrame);
    m_overlayView->setBackdrop(PickerPanels::backdropOf(screenFrame));
    // No layout ties the view to the panel: it is sized once, here, after preparePanel() has set
    // the panel's geometry.
    m_overlayView->setGeometry(rect());
}

AreaDimOverlayView::AreaDimOverlayView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The covered frame is rebuilt from screenOrigin and the view's own size, so the view must be as
// large as its screen or the flipped y would be off. The two public fields are read at paint time;
// setting them does not ask for a repaint.
QRectF AreaDimOverlayView::localArea() const
{
    if (areaRect.width() <= 0 || areaRect.height() <= 0)
        return {};
    return localRect(areaRect, QRectF(screenOrigin, QSizeF(width(), height())));
}

void AreaDimOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    fillCutOutAndOutline(painter, rect(), QColor(0, 0, 0, int(0.5 * 255)), localArea());
}

PickerHintPanel::PickerHintPanel(const QString& text, double width)
    : QWidget(nullptr, PickerPanels::panelFlags() | Qt::WindowTransparentForInput)
    , m_width(width)
{
    setWindowTitle(QStringLiteral("Hint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int m = kShadowMargin;
    PickerPanels::preparePanel(this, QRectF(0, 0, width + 2 * m, kHeight + 2 * m));
    m_label = new QLabel(text, this);
    m_label->setFont(PickerPanels::font(12, QFont::Medium));
    m_label->setAlignment(Qt::AlignCenter);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    // The label's top is 14 + 36 - 10 - 16 = 24 in the window, 10 below the hint's top edge, which
    // leaves 10 under it as well.
    m_label->setPalette(palette);
    // (0, 10, width, 16) from the hint's bottom-left corner.
    m_label->setGeometry(m, m + int(kHeight) - 10 - 16, int(width), 16);
    // Unblended, the shadow would be a black margin: the window is the hint alone.
    QPainterPath hint;
    hint.addRoundedRect(QRectF(m, m, width, kHeight), 8, 8);
    // The mask is in panel coordinates, so it still fits after placeOnMainScreen(), which moves
    // the window but keeps its size.
    PickerPanels::cutTo(this, PickerPanels::regionOf(hint));
}

QString PickerHintPanel::text() const
{
    return m_label->text();
}

void PickerHintPanel::placeOnMainScreen()
{
    QScreen* main = QGuiApplication::primaryScreen();
    if (!main)
        return;
    const QRectF mainFrame = WindowPlacement::screenFrame(main);
    // bottom() is the upper edge in screen space. On a 1920 x 1080 main screen at the origin, a
    // 280 wide hint gets x = 960 - 140 = 820 and y = 1080 - 36 - 60 = 984, so its top edge is at
    // 1020.
    const QRectF hint(mainFrame.center().x() - m_width / 2, mainFrame.bottom() - kHeight - 60, m_width, kHeight);
    const int m = kShadowMargin;
    setGeometry(WindowPlacement::toQtSpace(hint.adjusted(-m, -m, m, m)).toRect());
}

QRectF PickerHintPanel::hintFrame() const
{
    const int m = kShadowMargin;
    return WindowPlacement::toScreenSpace(QRectF(geometry())).adjusted(m, m, -m, -m);
}

void PickerHintPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF hint = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    // A soft shadow: a few widening, fading rounded rectangles below the hint.
    for (int i = kShadowMargin; i > 0; i -= 2) {
        QPainterPath shadow;
        shadow.addRoundedRect(hint.adjusted(-i, -i + 3, i, i + 3), 8 + i, 8 + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 6));
    }
    QPainterPath path;
    path.addRoundedRect(hint, 8, 8);
    painter.fillPath(path, QColor(0, 0, 0, int(0.8 * 255)));
}

PickerEventMonitor::PickerEventMonitor(std::function<bool(const QWidget*)> isPanel, Handler handler)
    : m_isPanel(std::move(isPanel))
    , m_handler(std::move(handler))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

PickerEventMonitor::~PickerEventMonitor()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

// Returning true stops delivery. An event that a widget ignores is offered to its parent and
// passes through here again, so a handler that returns false may see one press or move more than
// once.
bool PickerEventMonitor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick: {
        // Widgets only: the window-level copy of the same event is not counted twice.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !m_isPanel(widget->window()))
            return false;
        return m_handler(event);
    }
    case QEvent::KeyPress:
        if (!watched->isWidgetType())
            return false;
        return m_handler(event);
    default:
        return false;
    }
}
