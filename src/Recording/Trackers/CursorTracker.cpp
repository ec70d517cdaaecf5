/*
 * Appends cursor moves and clicks to one event list, stamped in seconds since start(). A repeating
 * timer drives sample(), which skips ticks that bring neither a new shape nor enough movement,
 * while a mouse-down monitor drives recordClick(). Both read the pointer in root space and convert
 * it through recordedPosition() just before truncating to whole points. Shape names come from
 * currentCursorType(), which falls back on the fingerprints start() gathers before it creates the
 * timer. Without a start time, neither path records anything.
 */
#include <cmath>

#include "Platform/Capture/CursorSource.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/CaptureMode.h"
#include "Recording/Trackers/CursorTracker.h"

CursorTracker::CursorTracker(InputMonitor& input, CursorSource& cursor, const CursorTheme& theme, const Clock& clock,
    TimerSource& timers, std::function<bool()> mayObserveOtherApplications)
    : m_input(input)
    , m_cursor(cursor)
    , m_theme(theme)
    , m_clock(clock)
    , m_timers(timers)
    , m_mayObserveOtherApplications(std::move(mayObserveOtherApplications))
{
}

CursorTracker::~CursorTracker() = default;

void CursorTracker::buildCursorTypeCache()
{
    std::vector<CursorFingerprint> cache;
    const double scale = m_theme.scale() > 0 ? m_theme.scale() : 1.0;
    for (KnownCursorType type : allKnownCursorTypes()) {
        const std::optional<CursorImage> image = m_theme.load(themeCursorNames(type), m_theme.nominalPixelSize());
        if (!image || image->image.isNull())
            continue; // the theme lacks it: it can only be recognised by name
        // Theme images are measured in pixels and live cursors in points, so both values are
        // divided by the scale: a 48-pixel image at scale 2 is stored as 24 points.
        cache.push_back({ type, image->hotSpotPixels / scale,
            QSizeF(image->image.width() / scale, image->image.height() / scale) });
    }
    m_cursorTypeCache = std::move(cache);
}

std::string CursorTracker::currentCursorType()
{
    const std::optional<CursorShape> shape = m_cursor.currentCursor();
    if (!shape)
        return "arrow";
    // The name is tried first because two standard cursors can share a hot spot and size, which
    // the fingerprints cannot tell apart.
    if (const std::optional<KnownCursorType> named = knownCursorTypeForThemeName(shape->name))
        return std::string(rawValue(*named));
    for (const CursorFingerprint& entry : m_cursorTypeCache) {
        if (std::abs(entry.hotSpot.x() - shape->hotSpot.x()) < 1.0
            && std::abs(entry.hotSpot.y() - shape->hotSpot.y()) < 1.0
            && std::abs(entry.imageSize.width() - shape->imageSize.width()) < 1.0
            && std::abs(entry.imageSize.height() - shape->imageSize.height()) < 1.0)
            return std::string(rawValue(entry.type));
    }
    return "custom";
}

void CursorTracker::start()
{
    m_events.clear();
    m_lastRecordedPosition.reset();
    m_lastRecordedCursorType.reset();
    // The start time, the fingerprints and the permission are set before the timer and the monitor
    // exist, because their callbacks read them.
    m_startTime = m_clock.monotonicSeconds();
    buildCursorTypeCache();
    m_hasAccessibilityPermission = m_mayObserveOtherApplications && m_mayObserveOtherApplications();
    m_timer = m_timers.start(sampleRate, true, [this] { sample(); });
    m_clickMonitor = m_input.addMouseDownMonitor([this](const MouseDownEvent& event) {
        if (event.inOwnWindow || m_hasAccessibilityPermission)
            recordClick(event);
    });
}

void CursorTracker::stop()
{
    // Dropping the handles leaves m_startTime set; only the next start() replaces it.
    m_timer.reset();
    m_clickMonitor.reset();
}

std::optional<QPointF> CursorTracker::recordedPosition(const QPointF& rootLocation)
{
    // Recorded positions are measured from the first display's top-left
    // corner; without any display, from the root's.
    const std::optional<QRectF> first = m_input.firstDisplayFrame();
    return first ? rootLocation - first->topLeft() : rootLocation;
}

void CursorTracker::sample()
{
    const std::optional<QPointF> location = m_input.pointerLocation();
    if (!location)
        return; // the pointer is on another X screen, or the server is gone
    const std::string cursorType = currentCursorType();
    if (m_lastRecordedCursorType && *m_lastRecordedCursorType == cursorType && m_lastRecordedPosition) {
        // Distance is measured from the last recorded move, not the last tick, so slow drift adds
        // up: at 1 point per tick, the third tick reaches 3.0 and records.
        const QPointF moved = *location - *m_lastRecordedPosition;
        if (std::hypot(moved.x(), moved.y()) < distanceThreshold)
            return;
    }
    if (!m_startTime)
        return;
    const double t = roundedToMillisecond(m_clock.monotonicSeconds() - *m_startTime);
    const QPointF position = *recordedPosition(*location);
    m_events.push_back({ "move", t, truncatedToWholePoint(position.x()), truncatedToWholePoint(position.y()),
        std::nullopt, cursorType });
    // Kept in root space, like the location it is compared with, and before truncation, so
    // rounding cannot distort the threshold.
    m_lastRecordedPosition = location;
    m_lastRecordedCursorType = cursorType;
}

void CursorTracker::recordClick(const MouseDownEvent& event)
{
    if (!m_startTime)
        return;
    const double t = roundedToMillisecond(m_clock.monotonicSeconds() - *m_startTime);
    const std::optional<QPointF> location = m_input.pointerLocation();
    if (!location)
        return;
    const QPointF position = *recordedPosition(*location);
    const char* button = event.button == MouseButton::Left ? "left"
        : event.button == MouseButton::Right               ? "right"
                                                           : "other";
    // Clicks leave the move threshold alone.
    m_events.push_back({ "click", t, truncatedToWholePoint(position.x()), truncatedToWholePoint(position.y()),
        std::string(button), currentCursorType() });
}
