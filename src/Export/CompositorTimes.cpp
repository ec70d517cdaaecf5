// EffectsExporter::scaleCompositorTimes: the compositor's event times on the
// axis of a composition played at a global speed.
#include "Export/EffectsExporter.h"

// `speed` must be positive, which applyPlaybackSpeed() checks before it calls this. Taking the
// locked handle means that all the lists change under one lock, so no other holder of the lock
// sees some of them scaled and others not.
void EffectsExporter::scaleCompositorTimes(const ZoomClickCompositorConfig::Locked& config, double speed)
{
    ZoomClickCompositorConfig::Fields& fields = *config;

    std::vector<TimelineCursorEvent> cursorEvents = fields.cursorEvents();
    // At speed 2 an event at 10 s moves to 5 s, matching a composition squeezed to half its
    // length. Running this twice would divide twice.
    for (TimelineCursorEvent& event : cursorEvents)
        event.time /= speed;
    fields.setCursorEvents(std::move(cursorEvents));

    std::vector<TimelineCameraPiPEvent> cameraEvents = fields.cameraPiPEvents();
    for (TimelineCameraPiPEvent& event : cameraEvents)
        event.time /= speed;
    fields.setCameraPiPEvents(std::move(cameraEvents));

    // Fade and pan durations stay: they are seconds of output either way.
    std::vector<TimelineZoomRange> zoomRanges = fields.zoomRanges();
    for (TimelineZoomRange& range : zoomRanges) {
        range.start /= speed;
        range.end /= speed;
    }
    fields.setZoomRanges(std::move(zoomRanges));

    std::vector<TimelineAnnotation> annotations = fields.annotations();
    for (TimelineAnnotation& annotation : annotations) {
        annotation.start /= speed;
        annotation.end /= speed;
    }
    fields.setAnnotations(std::move(annotations));

    std::vector<TimelineSubtitle> subtitles = fields.subtitles();
    for (TimelineSubtitle& subtitle : subtitles) {
        subtitle.start /= speed;
        subtitle.end /= speed;
        // Words carry their own times rather than offsets into the subtitle, so they are divided
        // as well; otherwise they would drift away from the subtitle that holds them.
        if (subtitle.words) {
            for (TimelineSubtitleWord& word : *subtitle.words) {
                word.start /= speed;
                word.end /= speed;
            }
        }
    }
    fields.setSubtitles(std::move(subtitles));

    std::vector<TimelineKeystrokeEvent> keystrokes = fields.keystrokeEvents();
    for (TimelineKeystrokeEvent& event : keystrokes)
        event.time /= speed;
    fields.setKeystrokeEvents(std::move(keystrokes));
}
