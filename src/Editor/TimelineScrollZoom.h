// Scroll and pinch over the track area change the visible window: Ctrl with
// the wheel zooms about the pointer, the plain wheel pans while zoomed in,
// and a pinch zooms by its magnification about the pointer. An application
// event filter takes these events of the area's window over the area before
// any child (a slider under the pointer) sees them; everything else passes.
#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>

class TimelinePlayer;

namespace TimelineScrollZoom {

// The window before and after a step, before the player's clamp.
struct Window {
    double zoomLevel = 1;
    double visibleStart = 0;
    friend bool operator==(const Window&, const Window&) = default;
};

// The pointer's fraction of the lane span, for a pointer `x` points from the
// leading edge of a track area `areaWidth` wide:
// clamp((x − 188) / (W − 196), 0, 1).
double laneFraction(double x, double areaWidth);
// `factor` applied to the zoom level, keeping the time at fraction `f` of the
// window where it is (with the unclamped level).
Window zoomAbout(const Window& window, double duration, double f, double factor);
// A pan by `d` points over a lane span `laneWidth` wide: the window moves
// earlier for positive d; none at zoom level 1 (nothing changes).
std::optional<Window> pan(const Window& window, double duration, double d, double laneWidth);
// The zoom factor of a pinch's magnification; none for one that is not
// finite or would turn the level non-positive (≤ −1).
std::optional<double> pinchFactor(double magnification);
inline constexpr double wheelStepFactor = 1.15;
inline constexpr int angleUnitsPerStep = 120;

} // namespace TimelineScrollZoom

class TimelineScrollZoomFilter : public QObject {
    Q_OBJECT
public:
    // Watches the application's events for `area`, whose width is the track
    // area's, and changes `player`'s window. Removed with the area.
    TimelineScrollZoomFilter(QWidget& area, TimelinePlayer& player);
    ~TimelineScrollZoomFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer in the area, when the event is over it in its window.
    std::optional<QPointF> pointerOver(QObject* watched, const QPointF& globalPosition) const;
    void zoomBy(double factor, double x);

    QPointer<QWidget> m_area;
    QPointer<TimelinePlayer> m_player;
    int m_angleAccumulator = 0;
};
