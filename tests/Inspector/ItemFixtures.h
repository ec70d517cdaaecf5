// Timeline items for the item editor tests and pictures, built field by field.
#pragma once

#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineSpeedRange.h"
#include "Model/TimelineSubtitle.h"
#include "Model/TimelineVolumeKeyframe.h"
#include "Model/TimelineZoomRange.h"

namespace ItemFixtures {
// Sets just the id, the times and the scale. Every other field of the range keeps the model's own
// default, so a test that depends on one sets it on the returned value.
inline TimelineZoomRange zoomRange(Uuid id, double start, double end, double scale = 1.5)
{
    TimelineZoomRange r;
    r.id = id;
    r.start = start;
    r.end = end;
    r.scale = scale;
    return r;
}
inline TimelineSpeedRange speedRange(Uuid id, double start, double end, double speed = 1)
{
    // The values go in by position, so this line relies on the order in which TimelineSpeedRange
    // takes them; start and end, both doubles, could be swapped without a compile error.
    return { id, start, end, speed, true };
}
inline TimelineCameraPiPEvent cameraKeyframe(Uuid id, double time, double x = 0.5, double y = 0.5)
{
    TimelineCameraPiPEvent k;
    k.id = id;
    k.time = time;
    k.x = x;
    k.y = y;
    return k;
}
inline TimelineVolumeKeyframe volumeKeyframe(Uuid id, double time, float volume)
{
    TimelineVolumeKeyframe k;
    k.id = id;
    k.time = time;
    k.volume = volume;
    return k;
}
inline TimelineAnnotation annotation(Uuid id, AnnotationShape shape, double start = 2.0, double end = 4.5)
{
    TimelineAnnotation a;
    a.id = id;
    a.shape = shape;
    a.start = start;
    a.end = end;
    return a;
}
inline TimelineSubtitle subtitle(Uuid id, double start, double end, std::string text)
{
    TimelineSubtitle s;
    s.id = id;
    s.start = start;
    s.end = end;
    // The text was taken by value, so it can be moved into the item without a second copy.
    s.text = std::move(text);
    return s;
}
} // namespace ItemFixtures
