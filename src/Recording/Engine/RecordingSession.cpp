/*
 * Prefers the measured media length; wall-clock milliseconds are divided by 1000, so 2500 ms gives
 * 2.5.
 */
#include "Recording/Engine/RecordingSession.h"

double RecordingSession::duration(const QDateTime& now) const
{
    if (mediaDuration)
        return *mediaDuration;
    const QDateTime& origin = liveTime ? *liveTime : startTime;
    const QDateTime& end = endTime ? *endTime : now;
    return double(origin.msecsTo(end)) / 1000.0;
}
