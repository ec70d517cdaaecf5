/*
 * Pairs key presses with their releases and turns each pair into one KeystrokeEvent. The monitor
 * installed by start() filters events by window and permission, then passes them to
 * handleKeyDown(), which parks the press in a map by key code, or to handleKeyUp(), which measures
 * the hold and calls appendEvent(). stop() sends whatever is still parked down the same path with
 * a fixed velocity. Events are appended on release but stamped with the press time, so sourceTime
 * can step backwards when holds overlap.
 */
#include <algorithm>
#include <cmath>

#include <QString>

#include "Platform/System/Clock.h"
#include "Recording/Trackers/CaptureMode.h"
#include "Recording/Trackers/KeystrokeTracker.h"

namespace {
// Keys without an entry here are shown by their characters in displayString().
std::optional<std::string> specialKeyName(uint16_t keyCode)
{
    switch (keyCode) {
    case 36:
        return "Return";
    case 48:
        return "Tab";
    case 49:
        return "Space";
    case 51:
        return "Delete";
    case 53:
        return "Esc";
    case 76:
        return "Enter";
    case 117:
        return "Fwd Delete";
    case 123:
        return "Left";
    case 124:
        return "Right";
    case 125:
        return "Down";
    case 126:
        return "Up";
    default:
        return std::nullopt;
    }
}

// Stands in for a measured hold when no key-up arrived before the flush.
constexpr double kHeldUntilStopVelocity = 0.5;
} // namespace

KeystrokeTracker::KeystrokeTracker(
    InputMonitor& input, const Clock& clock, std::function<bool()> mayObserveOtherApplications)
    : m_input(input)
    , m_clock(clock)
    , m_mayObserveOtherApplications(std::move(mayObserveOtherApplications))
{
}

KeystrokeTracker::~KeystrokeTracker() = default;

bool KeystrokeTracker::isIgnoredKeyCode(uint16_t keyCode)
{
    return keyCode >= 54 && keyCode <= 63;
}

std::string KeystrokeTracker::keyType(uint16_t keyCode)
{
    switch (keyCode) {
    case 36:
    case 76:
        return "enter";
    case 49:
        return "space";
    case 51:
    case 117:
        return "delete";
    default:
        return "key";
    }
}

double KeystrokeTracker::velocity(double holdSeconds)
{
    // The value falls linearly over 0.3 s and is clamped at both ends: 0.15 s gives 0.5, and 0.27
    // s or more gives 0.1.
    const double raw = std::clamp(1.0 - holdSeconds / 0.3, 0.1, 1.0);
    // For example, a 0.1 s hold gives 0.6667, stored as 0.667.
    return std::round(raw * 1000.0) / 1000.0;
}

std::optional<std::string> KeystrokeTracker::modifierString(ModifierFlags modifiers)
{
    std::string text;
    auto add = [&](ModifierFlag flag, const char* name) {
        if (!hasFlag(modifiers, flag))
            return;
        if (!text.empty())
            text += '+';
        text += name;
    };
    add(ModifierFlag::Control, "ctrl");
    add(ModifierFlag::Option, "opt");
    add(ModifierFlag::Shift, "shift");
    add(ModifierFlag::Command, "cmd");
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string KeystrokeTracker::displayString(const KeyEvent& keyDown)
{
    std::string text;
    auto add = [&](ModifierFlag flag, const char* name) {
        if (hasFlag(keyDown.modifiers, flag)) {
            text += name;
            text += '+';
        }
    };
    add(ModifierFlag::Control, "Ctrl");
    add(ModifierFlag::Option, "Opt");
    add(ModifierFlag::Shift, "Shift");
    add(ModifierFlag::Command, "Cmd");
    // The name table is consulted before the characters, so the space bar reads "Space" instead of
    // a blank.
    if (const std::optional<std::string> name = specialKeyName(keyDown.keyCode))
        text += *name;
    else if (!keyDown.charactersIgnoringModifiers.empty())
        text += QString::fromStdString(keyDown.charactersIgnoringModifiers).toUpper().toStdString();
    else
        text += '?';
    return text;
}

void KeystrokeTracker::start()
{
    m_events.clear();
    m_pendingKeyDowns.clear();
    m_startTime = m_clock.monotonicSeconds();
    m_hasAccessibilityPermission = m_mayObserveOtherApplications && m_mayObserveOtherApplications();
    m_keyMonitor = m_input.addKeyMonitor([this](const KeyEvent& event) {
        if (!event.inOwnWindow && !m_hasAccessibilityPermission)
            return;
        if (event.isDown)
            handleKeyDown(event);
        else
            handleKeyUp(event);
    });
}

void KeystrokeTracker::stop()
{
    // The monitor goes first, so no further key can be parked once the flush has run.
    m_keyMonitor.reset();
    flushPendingKeyDowns();
}

void KeystrokeTracker::handleKeyDown(const KeyEvent& event)
{
    if (event.isRepeat || isIgnoredKeyCode(event.keyCode))
        return;
    // A second press of a key whose release never came replaces the parked one, and the earlier
    // press yields no event.
    m_pendingKeyDowns[event.keyCode] = PendingKeyDown { m_clock.monotonicSeconds(), event };
}

void KeystrokeTracker::handleKeyUp(const KeyEvent& event)
{
    if (isIgnoredKeyCode(event.keyCode))
        return;
    const auto pending = m_pendingKeyDowns.find(event.keyCode);
    // Nothing is parked when the key was already down before start() or its press was filtered
    // out; such a release is dropped.
    if (pending == m_pendingKeyDowns.end() || !m_startTime)
        return;
    const double hold = m_clock.monotonicSeconds() - pending->second.time;
    // Must precede the erase, since the press is passed by reference into the map entry.
    appendEvent(event.keyCode, pending->second, velocity(hold));
    m_pendingKeyDowns.erase(pending);
}

void KeystrokeTracker::flushPendingKeyDowns()
{
    if (m_startTime) {
        // The map iterates by key code, so flushed events come in that order and not in the order
        // of pressing.
        for (const auto& [keyCode, press] : m_pendingKeyDowns)
            appendEvent(keyCode, press, kHeldUntilStopVelocity);
    }
    m_pendingKeyDowns.clear();
}

void KeystrokeTracker::appendEvent(uint16_t keyCode, const PendingKeyDown& press, double velocity)
{
    KeystrokeEvent event;
    event.id = Uuid::random();
    // Dereferences m_startTime unchecked; both callers test it first.
    event.sourceTime = roundedToMillisecond(press.time - *m_startTime);
    event.keyCode = keyCode;
    event.keyType = keyType(keyCode);
    event.displayString = displayString(press.event);
    event.modifiers = modifierString(press.event.modifiers);
    event.velocity = velocity;
    event.enabled = true;
    m_events.push_back(std::move(event));
}
