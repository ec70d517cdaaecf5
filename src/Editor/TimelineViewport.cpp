/*
 * Copies the player's current window into a plain value that views can compare.
 */
#include "Editor/TimelineViewport.h"
#include "Timeline/TimelinePlayer.h"

TimelineViewport TimelineViewport::of(const TimelinePlayer& player)
{
    return { player.visibleStartTime(), player.visibleDuration(), player.duration(), player.timelineZoomLevel() };
}
