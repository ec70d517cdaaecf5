// Small builders of the event records that the compositor tests feed in, and
// a rectangle comparison for their geometry.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Model/Geometry.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineZoomRange.h"
#include "Model/Uuid.h"

// Equal to within 1e-9 in every component.
inline ::testing::AssertionResult rectNear(const Rect& actual, const Rect& expected)
{
    // A NaN in any component makes its comparison false, so such a rectangle is reported as
    // different.
    const double e = 1e-9;
    if (std::abs(actual.origin.x - expected.origin.x) < e && std::abs(actual.origin.y - expected.origin.y) < e
        && std::abs(actual.size.width - expected.size.width) < e
        && std::abs(actual.size.height - expected.size.height) < e)
        return ::testing::AssertionSuccess();
    // EXPECT_TRUE shows no values by itself, so the actual rectangle goes into the failure text.
    return ::testing::AssertionFailure() << "(" << actual.origin.x << ", " << actual.origin.y << ", "
                                         << actual.size.width << ", " << actual.size.height << ")";
}

// Each event gets a new random id, so two calls with equal arguments still give different events.
// Button and enabled keep their defaults.
inline TimelineCursorEvent moveEvent(
    double time, std::int64_t x = 0, std::int64_t y = 0, std::optional<std::string> cursorType = std::nullopt)
{
    TimelineCursorEvent event;
    event.id = Uuid::random();
    event.type = "move";
    event.time = time;
    event.x = x;
    event.y = y;
    event.cursorType = std::move(cursorType);
    return event;
}

inline TimelineCursorEvent clickEvent(double time, std::int64_t x = 0, std::int64_t y = 0, bool enabled = true)
{
    // Starts as a move and then changes the type, which decides whether the event counts as a
    // click or a move.
    TimelineCursorEvent event = moveEvent(time, x, y, "arrow");
    event.type = "click";
    event.button = "left";
    event.enabled = enabled;
    return event;
}

// Fades and target offset are left at the type's defaults; a test that depends on them sets them
// itself.
inline TimelineZoomRange zoomRange(double start, double end, double scale = 2.0)
{
    TimelineZoomRange range;
    range.id = Uuid::random();
    range.start = start;
    range.end = end;
    range.scale = scale;
    return range;
}
