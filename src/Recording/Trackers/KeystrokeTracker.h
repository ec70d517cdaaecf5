// Records the keys pressed during a recording, one KeystrokeEvent per press:
// when it went down, which key, a display text with the held modifiers, the
// modifier names and a velocity from how long the key was held. Main thread.
//
// Keys typed into other applications are recorded only while the user lets
// the recorder watch input outside its own windows (the recorder's choice to
// record keystrokes, the gate passed in); otherwise only keys typed into the
// application's own windows are.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/KeystrokeEvent.h"
#include "Platform/Capture/InputMonitor.h"

class Clock;

class KeystrokeTracker {
public:
    // `mayObserveOtherApplications` is asked once per start().
    KeystrokeTracker(InputMonitor& input, const Clock& clock, std::function<bool()> mayObserveOtherApplications);
    virtual ~KeystrokeTracker();

    // Forgets earlier events and installs the key monitor.
    virtual void start();
    // Removes the monitor and turns keys still held into events.
    virtual void stop();
    // A key went down: remembered until it comes up (auto-repeats and
    // modifier keys are ignored).
    virtual void handleKeyDown(const KeyEvent& event);
    // A key came up: its press becomes an event.
    virtual void handleKeyUp(const KeyEvent& event);
    // Every press still waiting for its key-up becomes an event with velocity 0.5.
    virtual void flushPendingKeyDowns();

    const std::vector<KeystrokeEvent>& events() const { return m_events; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }

    // The rules of one press, shared with tests.
    // "Ctrl+Opt+Shift+Cmd+K": modifiers in that order, then the key's name or
    // its characters upper-cased, or "?".
    static std::string displayString(const KeyEvent& keyDown);
    // "ctrl+opt+shift+cmd" for the modifiers held; none without any.
    static std::optional<std::string> modifierString(ModifierFlags modifiers);
    // "enter", "space", "delete" or "key".
    static std::string keyType(uint16_t keyCode);
    // 1 for an instant press down to 0.1 for one held 0.27 s or longer, three decimals.
    static double velocity(double holdSeconds);
    // The modifier keys (54...63), whose presses are not recorded.
    static bool isIgnoredKeyCode(uint16_t keyCode);

private:
    struct PendingKeyDown {
        double time; // monotonic seconds
        KeyEvent event;
    };
    void appendEvent(uint16_t keyCode, const PendingKeyDown& press, double velocity);

    InputMonitor& m_input;
    const Clock& m_clock;
    std::function<bool()> m_mayObserveOtherApplications;

    std::vector<KeystrokeEvent> m_events;
    std::optional<double> m_startTime; // monotonic seconds
    std::map<uint16_t, PendingKeyDown> m_pendingKeyDowns;
    // One monitor sees every key on X11; keys outside our windows are kept
    // only with permission, as global monitors would deliver them.
    std::unique_ptr<MonitorHandle> m_keyMonitor;
    bool m_hasAccessibilityPermission = false;
};
