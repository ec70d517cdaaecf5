// Played time: timeline time after the enabled speed ranges, the time of the
// finished video and of the preview composition. Only ranges that are enabled,
// faster than 0 and longer than 0 count; they are taken in order of start
// (stable), and overlaps are neither merged nor rejected. Time outside every
// range runs at speed 1.
#pragma once

#include <vector>

#include "Model/TimelineSpeedRange.h"

double speedAdjustedTime(double timelineTime, const std::vector<TimelineSpeedRange>& speedRanges);
double timelineTimeFromSpeedAdjustedTime(double playedTime, const std::vector<TimelineSpeedRange>& speedRanges);
