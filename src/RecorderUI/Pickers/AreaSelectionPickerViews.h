// The panels of the capture-target pickers: the dimming overlay of each screen
// while an area is dragged (AreaOverlayPanel with its AreaOverlayView), the
// hint panel near the top of the main screen, the view that darkens a screen
// outside the recorded area during an area recording (AreaDimOverlayView), and
// the application-wide event monitor the pickers read mouse and keys through.
//
// Rectangles are in screen space (bottom-left origin, y up; see
// Platform/Ui/WindowPlacement.h) unless a name says otherwise. Every panel is a
// frameless, stay-on-top window that never takes focus and sits on every
// desktop. The pickers' panels show only while a target is chosen; the area
// dim view lies in a recording overlay panel, which is left out of capture
// (RecordingOverlays). Main thread.
#pragma once

#include <functional>

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class QLabel;
class QPainterPath;
class QRegion;

namespace PickerPanels {
// The flags of a picker or overlay panel: a tool window above the others,
// without frame, never focused, placed by us rather than the window manager.
Qt::WindowFlags panelFlags();
// Makes `panel` a translucent panel that shows without activating, puts it on
// every desktop, and gives it `frame` (screen space).
void preparePanel(QWidget* panel, const QRectF& frame);
// The accent colour of outlines and highlights.
QColor accentColor();
// Whether a compositing manager blends translucent panels with what lies
// below them. Without one the X server shows a panel's transparent pixels as
// black, so a dimming panel would black out its screen: it then draws a still
// picture of the screen beneath its dimming (see backdropOf), or is cut down
// to what it must show (see cutTo).
bool blendsTranslucency();
// The screen at `frame` (screen space) as it is now, to be drawn beneath a
// panel's dimming; a null pixmap when translucency is blended (nothing to
// draw) or the screen cannot be read. Take it before the panel is shown.
QPixmap backdropOf(const QRectF& frame);
// What the screen shows now at `qtFrame` (Qt global space, on one screen);
// a null image when translucency is blended or the screen cannot be read.
QImage screenAt(const QRect& qtFrame);
// Runs `done` (main thread, unless `context` is gone) once the screen at
// `qtFrame` no longer shows `covered`, what a window there showed before it
// was hidden. Without a compositing manager the X server leaves a hidden
// window's pixels on the windows beneath it until their programs draw them
// again, our own included; a still picture taken earlier would hold them.
// It runs when the picture there has changed and then held still for a
// moment, or after a few tenths of a second at most (something that never
// holds still, such as a playing video); at once when `covered` is null.
void whenUncovered(QObject* context, const QRect& qtFrame, const QImage& covered, std::function<void()> done);
// Cuts `panel` down to `region` (its own coordinates) when translucency is not
// blended; leaves it whole otherwise.
void cutTo(QWidget* panel, const QRegion& region);
// The pixels inside `path`, for cutTo.
QRegion regionOf(const QPainterPath& path);
// The interface font at a size in points, one point a logical pixel.
QFont font(double points, QFont::Weight weight = QFont::Normal);
} // namespace PickerPanels

// Darkens its screen with black at 30 % and, when a selection touches the
// screen, cuts the selection out and outlines it just outside in the accent
// colour (so a selection across two screens is drawn on both).
class AreaOverlayView final : public QWidget {
public:
    explicit AreaOverlayView(QWidget* parent = nullptr);

    void setSelectionRect(const QRectF& rect); // repaints
    QRectF screenFrame() const { return m_screenFrame; }
    void setScreenFrame(const QRectF& frame) { m_screenFrame = frame; }
    // The still picture of the screen drawn beneath the dimming where nothing
    // blends translucency (see PickerPanels::backdropOf); none otherwise.
    void setBackdrop(const QPixmap& backdrop) { m_backdrop = backdrop; }

    // The cut-out in the view's own (top-left) coordinates; empty when the
    // selection does not touch this screen.
    QRectF localCutOut() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF m_selectionRect;
    QRectF m_screenFrame;
    QPixmap m_backdrop;
};

// One screen's overlay panel: receives the mouse, holds its AreaOverlayView.
class AreaOverlayPanel final : public QWidget {
public:
    // `screenFrame` in screen space.
    explicit AreaOverlayPanel(const QRectF& screenFrame);
    AreaOverlayView* overlayView() const { return m_overlayView; }

private:
    AreaOverlayView* m_overlayView = nullptr;
};

// Darkens a screen with black at 50 % outside the recorded area, clears the
// area and strokes a 2 pt accent line 1 pt outside it.
class AreaDimOverlayView final : public QWidget {
public:
    explicit AreaDimOverlayView(QWidget* parent = nullptr);

    QRectF areaRect; // the recorded area, screen space
    QPointF screenOrigin; // origin of the covered screen's frame, screen space

    // The area in the view's own (top-left) coordinates; empty when it has no size.
    QRectF localArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dark rounded hint near the top of the main screen ("Drag to select
// recording area  ·  Esc to cancel"). Clicks go through it. Its window is
// larger than the hint by a margin that holds the shadow.
class PickerHintPanel final : public QWidget {
public:
    // `width` x 36 points.
    PickerHintPanel(const QString& text, double width);
    // Centred on the main screen, its top edge 60 pt below the screen's top
    // (when there is a main screen).
    void placeOnMainScreen();
    // The hint's own frame (without the shadow margin), screen space.
    QRectF hintFrame() const;
    QString text() const;

    static constexpr int kShadowMargin = 14;
    static constexpr double kHeight = 36;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_width;
    QLabel* m_label = nullptr;
};

// An application-wide monitor of mouse and key events, as long as it lives.
// Mouse events count only when they are meant for one of `panels` (the
// pickers' panels cover every screen, so every pointer event of the desktop
// reaches one of them); key presses count wherever they go. The handler
// returns true to consume the event.
class PickerEventMonitor final : public QObject {
public:
    using Handler = std::function<bool(QEvent* event)>;
    PickerEventMonitor(std::function<bool(const QWidget* window)> isPanel, Handler handler);
    ~PickerEventMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(const QWidget*)> m_isPanel;
    Handler m_handler;
};
