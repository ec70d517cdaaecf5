// Records, for the length of one recording, where the mouse cursor is, which
// system cursor shape it shows and where mouse buttons are pressed. Main thread.
//
// Clicks anywhere on the screen are recorded only while the user lets the
// recorder watch input outside its own windows (the recorder's choice to
// record keystrokes, the gate passed in); otherwise only clicks on the
// application's own windows are. Moves are sampled either way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QSizeF>

#include "Model/CursorEvent.h"
#include "Model/KnownCursorType.h"
#include "Platform/Capture/InputMonitor.h"

class Clock;
class CursorSource;
class CursorTheme;
class TimerHandle;
class TimerSource;

class CursorTracker {
public:
    static constexpr double sampleRate = 1.0 / 60.0; // seconds between samples
    static constexpr double distanceThreshold = 3.0; // points

    // A standard cursor's fingerprint: hot spot and image size in points.
    struct CursorFingerprint {
        KnownCursorType type;
        QPointF hotSpot;
        QSizeF imageSize;
    };

    // `mayObserveOtherApplications` is asked once per start().
    CursorTracker(InputMonitor& input, CursorSource& cursor, const CursorTheme& theme, const Clock& clock,
        TimerSource& timers, std::function<bool()> mayObserveOtherApplications);
    virtual ~CursorTracker();

    // Fingerprints every standard cursor the desktop's theme has, in case order.
    virtual void buildCursorTypeCache();
    // The shape shown now: the known type the cursor's theme name stands for,
    // else the first standard cursor whose hot spot and image size are each
    // within a point of it, else "custom"; "arrow" when there is no cursor.
    virtual std::string currentCursorType();
    // Forgets earlier events and samples every sampleRate seconds, with the
    // click monitor installed.
    virtual void start();
    // Ends sampling and monitoring; the events stay.
    virtual void stop();
    // One tick: records a move when the shape changed or the cursor moved at
    // least distanceThreshold points since the last recorded move (the first
    // tick always records).
    virtual void sample();
    // Records a click at the pointer's position with the current shape.
    virtual void recordClick(const MouseDownEvent& event);

    const std::vector<CursorEvent>& events() const { return m_events; }
    const std::vector<CursorFingerprint>& cursorTypeCache() const { return m_cursorTypeCache; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool isSampling() const { return m_timer != nullptr; }

private:
    std::optional<QPointF> recordedPosition(const QPointF& rootLocation);

    InputMonitor& m_input;
    CursorSource& m_cursor;
    const CursorTheme& m_theme;
    const Clock& m_clock;
    TimerSource& m_timers;
    std::function<bool()> m_mayObserveOtherApplications;

    std::vector<CursorEvent> m_events;
    std::optional<double> m_startTime; // monotonic seconds
    std::optional<QPointF> m_lastRecordedPosition; // root space, unrounded
    std::optional<std::string> m_lastRecordedCursorType;
    std::unique_ptr<TimerHandle> m_timer;
    // One monitor sees every press on X11; presses outside our windows are
    // kept only with permission, as a global monitor would deliver them.
    std::unique_ptr<MonitorHandle> m_clickMonitor;
    bool m_hasAccessibilityPermission = false;
    std::vector<CursorFingerprint> m_cursorTypeCache;
};
