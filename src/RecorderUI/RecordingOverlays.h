// The feedback a recording puts on the screens, and takes away again:
//  - screen-dim panels: black at 50 % over every screen other than the one
//    being recorded, for one second when a display is picked (a "flash"), and
//    from the start of a recording until capture begins after the countdown;
//  - the area-dim panel: in area mode, over the recorded screen, darkening
//    everything outside the area from the start of a recording until it stops;
//  - the area-border panel: a thin accent frame just outside the chosen area,
//    from the moment the area is chosen until the target changes, the
//    recorder window closes or a recording stops.
// Every panel lets the mouse through, sits on every desktop and is marked as
// left out of every screen capture (CaptureExclusion).
//
// Dim panels fade in and out over 0.3 s where a compositing manager blends
// window opacity; without one they show and go at once, and, as nothing can
// dim a live screen then, each is cut down to a thin frame: around the area
// for the area dim, along the edges for another screen. The screens and the
// recording controls on them stay visible. Frames are in screen
// space (bottom-left origin, y up; see Platform/Ui/WindowPlacement.h); an area
// of a capture mode (root space, y down) converts by y' = H - y - height, H the
// first screen's height.
//
// The recording controller owns one for its life. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class CaptureMode;
class Clock;
class TimerHandle;
class TimerSource;

class RecordingOverlays : public QObject {
    Q_OBJECT
public:
    enum class Fades { automatic, on, off };

    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kRemovalDelaySeconds = 0.35;
    static constexpr double kFlashSeconds = 1.0;
    static constexpr int kScreenSaverLevel = 1000;
    static constexpr int kFloatingLevel = 3;

    // `clock` and `timers` time the fades and the delayed steps; `fades`
    // automatic follows whether a compositing manager runs.
    RecordingOverlays(
        const Clock& clock, TimerSource& timers, Fades fades = Fades::automatic, QObject* parent = nullptr);
    // The system clock and timers.
    explicit RecordingOverlays(QObject* parent = nullptr);
    ~RecordingOverlays() override;

    // A recording is starting: nothing for a window; for an area the area dim;
    // then, for every mode but a window, every screen but `displayFrame` dimmed.
    virtual void showForRecording(const std::optional<CaptureMode>& mode, const QRectF& displayFrame);
    // With two or more screens: every screen but `displayFrame` dimmed for 1.0 s.
    virtual void flashOtherScreens(const QRectF& displayFrame);
    // Fades the screen-dim panels out and removes them 0.35 s later.
    virtual void hideScreenDim();
    // One screen-dim panel over `frame`, shown and fading in.
    virtual void makeDimPanel(const QRectF& frame, int level);
    // For an area mode, darkens the recorded screen outside the area.
    virtual void showAreaDim(const std::optional<CaptureMode>& mode);
    // Fades the area-dim panel out and removes it 0.35 s later.
    virtual void hideAreaDim();
    // Replaces the area border by one for `mode`, or only removes it when the
    // mode is not an area.
    virtual void updateAreaBorder(const std::optional<CaptureMode>& mode);
    // Removes the area border at once.
    void hideAreaBorder();

    // What is on screen.
    QList<QWidget*> screenDimPanels() const;
    QWidget* areaDimPanel() const { return m_areaDimPanel; }
    QWidget* areaBorderPanel() const { return m_areaBorderPanel; }
    // A panel's frame in screen space.
    static QRectF frameOf(const QWidget* panel);
    // The level a panel was made at (screen saver 1000, floating 3).
    static int levelOf(const QWidget* panel);
    // The opacity a panel shows now (1 without fades).
    static double opacityOf(const QWidget* panel);

    // An area of a capture mode in screen space; none for other modes.
    static std::optional<QRectF> areaInScreenSpace(const std::optional<CaptureMode>& mode, double firstScreenHeight);

private:
    struct Fade;
    void dimOtherScreens(const QRectF& displayFrame);
    void fade(QWidget* panel, double from, double to);
    void after(double seconds, std::function<void()> work);
    void removePanel(QWidget* panel);
    void tick();

    const Clock& m_clock;
    TimerSource& m_timers;
    bool m_fades = false;
    QList<QPointer<QWidget>> m_screenDimPanels;
    QPointer<QWidget> m_areaBorderPanel;
    QPointer<QWidget> m_areaDimPanel;
    std::vector<std::unique_ptr<Fade>> m_activeFades;
    std::unique_ptr<TimerHandle> m_fadeTimer;
    struct Delayed {
        std::shared_ptr<bool> fired;
        std::unique_ptr<TimerHandle> handle;
    };
    std::vector<Delayed> m_delayed;
};
