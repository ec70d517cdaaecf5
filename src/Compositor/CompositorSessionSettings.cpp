/*
 * Turns a session's stored edits and styling into the settings one composition's compositor reads.
 * apply first works everything out in locals: event lists go through the EditState timeline
 * functions and then PlayedTimeMapping, while canvasGeometry and canvasBackground lay out the
 * frame and its fill. Only then does it lock the config and move the results in, so the slow work
 * never holds up a frame. The helpers above it keep no state.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Compositor/BlurredBackgroundGenerator.h"
#include "Compositor/CompositorSessionSettings.h"
#include "Model/PlayedTime.h"

namespace CompositorSessionSettings {

Rect clampedCropRect(const Rect& crop)
{
    Rect r;
    // The origin goes first because the size limit depends on it: capping it at 0.95 leaves room
    // for the smallest size of 0.05. An x of 0.98 with a width of 0.5 becomes 0.95 and 0.05.
    r.origin.x = std::min(std::max(crop.origin.x, 0.0), 0.95);
    r.origin.y = std::min(std::max(crop.origin.y, 0.0), 0.95);
    r.size.width = std::min(std::max(crop.size.width, 0.05), 1 - r.origin.x);
    r.size.height = std::min(std::max(crop.size.height, 0.05), 1 - r.origin.y);
    return r;
}

CanvasGeometry canvasGeometry(const ScreenStyling& styling, Size natural)
{
    CanvasGeometry g;
    g.cropRect = clampedCropRect(styling.cropRect);
    // std::round rounds halves away from zero.
    g.contentSize
        = { std::round(g.cropRect.size.width * natural.width), std::round(g.cropRect.size.height * natural.height) };
    // Rounded before it is doubled, so both margins are the same whole number of pixels. A full
    // crop of 1920 x 1080 with 5 percent gives a padding of 96 and an output of 2112 x 1272, with
    // the screen at (96, 96).
    g.padding = std::round(styling.paddingPercent / 100 * g.contentSize.width);
    g.outputSize = { g.contentSize.width + 2 * g.padding, g.contentSize.height + 2 * g.padding };
    g.screenRect = { { g.padding, g.padding }, g.contentSize };
    return g;
}

ScreenBackground canvasBackground(const ScreenStyling& styling, const std::filesystem::path& sessionFolder)
{
    ScreenBackground background;
    switch (styling.fillType) {
    // Leaves the background at its default value, as does an image fill without a path.
    case FillType::none:
        break;
    case FillType::solidColor:
        background.value = ScreenBackground::SolidColor { styling.solidColor.red, styling.solidColor.green,
            styling.solidColor.blue };
        break;
    case FillType::gradient:
        background.value = ScreenBackground::Gradient { styling.gradientStart.red, styling.gradientStart.green,
            styling.gradientStart.blue, styling.gradientEnd.red, styling.gradientEnd.green, styling.gradientEnd.blue,
            styling.gradientAngle };
        break;
    case FillType::image:
        if (!styling.fillImagePath)
            break;
        if (styling.imageBlurRadius > 0) {
            const auto blurred
                = BlurredBackgroundGenerator::generate(*styling.fillImagePath, styling.imageBlurRadius, sessionFolder);
            background.value = ScreenBackground::Image { blurred.value_or(*styling.fillImagePath) };
        } else {
            background.value = ScreenBackground::Image { *styling.fillImagePath };
        }
        break;
    }
    return background;
}

std::int32_t clickIndicatorStyleCode(const std::optional<std::int64_t>& stored)
{
    // The range is tested in 64 bits, before the cast narrows the value: 4294967297 would
    // otherwise wrap to 1.
    if (!stored || *stored < std::numeric_limits<std::int32_t>::min()
        || *stored > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*stored);
}

namespace {

// Timeline time to the composition's played time.
struct PlayedTimeMapping {
    // Held by reference, so the list must outlive the mapping; in apply it belongs to the inputs,
    // which last for the whole call.
    const std::vector<TimelineSpeedRange>& ranges;
    double operator()(double t) const { return ranges.empty() ? t : speedAdjustedTime(t, ranges); }

    // Every event's `time`.
    template <class Event> void mapTimes(std::vector<Event>& events) const
    {
        for (Event& event : events)
            event.time = (*this)(event.time);
    }
    // Every span's `start` and `end`.
    template <class Span> void mapSpans(std::vector<Span>& spans) const
    {
        // Both ends are mapped on their own instead of scaling the length, since a span may lie
        // only partly inside a speed range.
        for (Span& span : spans) {
            span.start = (*this)(span.start);
            span.end = (*this)(span.end);
        }
    }
};

std::vector<KeystrokeEvent> storedKeystrokes(const SessionInfo& session)
{
    // Tests for presence, not content: an edited list that is empty still wins, so keystrokes that
    // were all removed do not come back from the recording.
    if (session.editState.keystrokeEvents)
        return *session.editState.keystrokeEvents;
    // Without an edited list the recorded keystrokes count, all shown.
    return keystrokeEventsFromRecorded(session.keystrokeEvents);
}

} // namespace

Size apply(ZoomClickCompositorConfig& config, const SessionInfo& session, const BuildInputs& inputs)
{
    const EditState& edits = session.editState;
    const PlayedTimeMapping played { inputs.speedRanges };

    // Shared with the recording's list where nothing moves them, and mapped
    // (and split for drawing) only when the caller has not done it already.
    std::optional<CursorEventLists> cursorEvents;
    // Ready-made lists hold timeline times, so they can be taken whole only when no speed range
    // shifts them. Otherwise just their events are reused, and the drawn lists are derived again
    // from the retimed ones.
    if (inputs.speedRanges.empty() && inputs.timelineCursorEvents)
        cursorEvents = *inputs.timelineCursorEvents;
    else {
        SharedList<TimelineCursorEvent> mapped = inputs.timelineCursorEvents
            ? inputs.timelineCursorEvents->events
            : edits.sharedTimelineCursorEvents(session.cursorEvents);
        if (!inputs.speedRanges.empty()) {
            // Retimes a copy of its own, because the list may be shared with the session or the
            // caller, whose times must stay on the timeline.
            std::vector<TimelineCursorEvent> retimed = mapped;
            played.mapTimes(retimed);
            mapped = std::move(retimed);
        }
        cursorEvents = CursorEventLists::of(std::move(mapped));
    }

    std::vector<TimelineCameraPiPEvent> cameraEvents = edits.timelineCameraPiPEvents(session.cameraPiPEvents);
    played.mapTimes(cameraEvents);

    // A session without stored zoom ranges counts as having an empty list, and so do annotations
    // and subtitles below. That clears whatever an earlier build left in a reused config.
    std::vector<TimelineZoomRange> zoomRanges
        = edits.timelineZoomRanges(edits.zoomRanges.value_or(std::vector<ZoomRange> {}));
    played.mapSpans(zoomRanges);

    std::vector<TimelineAnnotation> annotations
        = edits.timelineAnnotations(edits.annotations.value_or(std::vector<Annotation> {}));
    played.mapSpans(annotations);

    std::vector<TimelineSubtitle> subtitles
        = edits.timelineSubtitles(edits.subtitles.value_or(std::vector<Subtitle> {}));
    played.mapSpans(subtitles);
    // Words carry their own start and end, so they need the same mapping as their subtitle or they
    // would drift away from it.
    for (TimelineSubtitle& subtitle : subtitles)
        if (subtitle.words)
            played.mapSpans(*subtitle.words);

    std::vector<TimelineKeystrokeEvent> keystrokes = edits.timelineKeystrokeEvents(storedKeystrokes(session));
    played.mapTimes(keystrokes);

    const CanvasGeometry geometry = canvasGeometry(session.styling, inputs.screenNaturalSize);
    // May blur an image: before the lock, which the compositor waits on.
    ScreenBackground background = canvasBackground(session.styling, session.folderURL);

    // Held until the function returns, so only moves and plain assignments belong below this line.
    const auto fields = config.lock();
    fields->setCursorEventLists(std::move(*cursorEvents));
    // In pixels of the screen video, while the cursor space below is the session's own screen
    // size; the two may differ.
    fields->screenSize = inputs.screenNaturalSize;
    fields->cursorSpaceSize = session.screenSize;
    fields->applyZoom = inputs.applyZoom;
    fields->applyClickIndicators = inputs.applyClickIndicators;
    fields->clickIndicatorStyle = clickIndicatorStyleCode(edits.clickIndicatorStyle);
    // Parallax needs a margin of at least 2 percent: a padding of 1.9 gives 0 whatever amount is
    // stored, and 2.0 lets the stored amount through.
    fields->parallaxAmount = session.styling.paddingPercent >= 2.0 ? edits.zoomParallaxAmount.value_or(0) : 0;
    fields->cameraPiPCorner = session.cameraPiPCorner;
    fields->setCameraPiPEvents(std::move(cameraEvents));
    fields->hasCamera = session.hasCamera;
    // The measured size wins when a camera track was added; the width alone decides, as the inputs
    // hold 0 x 0 without one.
    fields->cameraSize = inputs.cameraNaturalSize.width > 0 ? inputs.cameraNaturalSize : session.cameraSize;
    fields->cameraStyling = session.cameraStyling;
    fields->setZoomRanges(std::move(zoomRanges));
    fields->setAnnotations(std::move(annotations));
    fields->setSubtitles(std::move(subtitles));
    fields->setKeystrokeEvents(std::move(keystrokes));
    // The fallbacks for the switch, position and scale match the defaults in CompositorSnapshot;
    // change them together.
    fields->keystrokeOverlayEnabled = edits.keystrokeOverlayEnabled.value_or(false);
    fields->keystrokeOverlayPosition = edits.keystrokeOverlayPosition.value_or(CodablePoint { 0.1, 0.9 });
    fields->keystrokeOverlayScale = edits.keystrokeOverlayScale.value_or(5.0);
    fields->keystrokeOverlayStyling = edits.keystrokeOverlayStyling.value_or(KeystrokeOverlayStyling {});
    fields->screenRect = geometry.screenRect;
    fields->screenCornerRadius = session.styling.cornerRadius;
    fields->screenShadowRadius = session.styling.shadowRadius;
    fields->screenShadowOpacity = session.styling.shadowOpacity;
    fields->background = std::move(background);
    fields->outputSize = geometry.outputSize;
    fields->cropRect = geometry.cropRect;
    return geometry.outputSize;
}

} // namespace CompositorSessionSettings
