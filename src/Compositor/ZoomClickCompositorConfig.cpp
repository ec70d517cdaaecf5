/*
 * Holds the settings a composition is drawn with, behind one mutex, and hands them out as a
 * self-contained CompositorSnapshot. Writers go through lock() and the setters of Fields, which do
 * the sorting and filtering once, when a list is set, so that snapshot() only has to copy. For
 * several lists both the order given and a time-sorted version are kept, and snapshot() passes on
 * the sorted one. Separately, recordFrame() measures the frame rate under the same mutex.
 */
#include <algorithm>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Platform/System/Clock.h"

namespace {
// A copy of `list` in ascending order of `key`, items with equal keys in
// their given order.
template <class T> std::vector<T> sortedBy(std::vector<T> list, double T::*key)
{
    // The strict `<` matters: it leaves items with equal keys unordered, which the sort requires
    // and which lets stability keep their given order.
    std::stable_sort(list.begin(), list.end(), [key](const T& a, const T& b) { return a.*key < b.*key; });
    return list;
}

} // namespace

void ZoomClickCompositorConfig::Fields::setCursorEvents(SharedList<TimelineCursorEvent> events)
{
    setCursorEventLists(CursorEventLists::of(std::move(events)));
}

// Replaces the three lists together, since they are views of the same events; setting one alone
// would let moves or clicks disagree with the full list.
void ZoomClickCompositorConfig::Fields::setCursorEventLists(CursorEventLists lists)
{
    m_moveEvents = std::move(lists.moves);
    m_clickEvents = std::move(lists.clicks);
    m_cursorEvents = std::move(lists.events);
}

void ZoomClickCompositorConfig::Fields::setCameraPiPEvents(std::vector<TimelineCameraPiPEvent> events)
{
    // The sorted copy has to be made first, because the next line moves `events` away.
    m_sortedCameraPiPEvents = SharedList(sortedBy(events, &TimelineCameraPiPEvent::time));
    m_cameraPiPEvents = SharedList(std::move(events));
}

void ZoomClickCompositorConfig::Fields::setZoomRanges(std::vector<TimelineZoomRange> ranges)
{
    // Kept in the order given; unlike the other timeline lists there is no sorted version, so
    // readers of a snapshot cannot count on ascending times.
    m_zoomRanges = SharedList(std::move(ranges));
}

void ZoomClickCompositorConfig::Fields::setAnnotations(std::vector<TimelineAnnotation> annotations)
{
    m_sortedAnnotations = SharedList(sortedBy(annotations, &TimelineAnnotation::start));
    m_annotations = SharedList(std::move(annotations));
}

void ZoomClickCompositorConfig::Fields::setSubtitles(std::vector<TimelineSubtitle> subtitles)
{
    m_sortedSubtitles = SharedList(sortedBy(subtitles, &TimelineSubtitle::start));
    m_subtitles = SharedList(std::move(subtitles));
}

// Only the sorted list drops disabled events. With times 5, 2 (disabled) and 3, it becomes 3, 5,
// while the list as given keeps all three.
void ZoomClickCompositorConfig::Fields::setKeystrokeEvents(std::vector<TimelineKeystrokeEvent> events)
{
    std::vector<TimelineKeystrokeEvent> sorted;
    sorted.reserve(events.size());
    std::copy_if(events.begin(), events.end(), std::back_inserter(sorted),
        [](const TimelineKeystrokeEvent& event) { return event.enabled; });
    m_sortedKeystrokeEvents = SharedList(sortedBy(std::move(sorted), &TimelineKeystrokeEvent::time));
    m_keystrokeEvents = SharedList(std::move(events));
}

ZoomClickCompositorConfig::ZoomClickCompositorConfig(const Clock& mediaClock)
    : m_mediaClock(mediaClock)
{
}

ZoomClickCompositorConfig::ZoomClickCompositorConfig()
    : ZoomClickCompositorConfig(Clock::system())
{
}

// recordFrame() and snapshot() take this same mutex, so let go of the returned object before
// calling either on the same thread.
ZoomClickCompositorConfig::Locked ZoomClickCompositorConfig::lock()
{
    return Locked(m_mutex, m_fields);
}

void ZoomClickCompositorConfig::recordFrame()
{
    std::lock_guard guard(m_mutex);
    m_fields.m_fpsFrameCount += 1;
    const double now = m_mediaClock.monotonicSeconds();
    const double elapsed = now - m_fields.m_fpsLastCheck;
    // The rate is renewed at most once a second and otherwise keeps its last value, even when
    // frames stop coming. 45 frames over 1.5 seconds give 30. The check also keeps the divisor
    // away from zero.
    if (elapsed >= 1.0) {
        m_fields.m_currentFPS = static_cast<double>(m_fields.m_fpsFrameCount) / elapsed;
        m_fields.m_fpsFrameCount = 0;
        m_fields.m_fpsLastCheck = now;
    }
}

CompositorSnapshot ZoomClickCompositorConfig::snapshot() const
{
    std::lock_guard guard(m_mutex);
    const Fields& f = m_fields;
    CompositorSnapshot s;
    s.cursorEvents = f.m_cursorEvents;
    s.moveEvents = f.m_moveEvents;
    s.clickEvents = f.m_clickEvents;
    s.screenSize = f.screenSize;
    // Only the width decides: a width of zero or less means the cursor space was not set, and the
    // screen size stands in for it.
    s.cursorSpaceSize = f.cursorSpaceSize.width > 0 ? f.cursorSpaceSize : f.screenSize;
    s.applyZoom = f.applyZoom;
    s.applyClickIndicators = f.applyClickIndicators;
    s.clickIndicatorScale = f.clickIndicatorScale;
    s.clickIndicatorStyle = f.clickIndicatorStyle;
    s.hasCamera = f.hasCamera;
    s.cameraSize = f.cameraSize;
    s.isCameraMuted = f.isCameraMuted;
    s.cameraPiPCorner = f.cameraPiPCorner;
    s.cameraStyling = f.cameraStyling;
    s.sortedCameraPiPEvents = f.m_sortedCameraPiPEvents;
    s.zoomRanges = f.m_zoomRanges;
    s.screenRect = f.screenRect;
    s.screenCornerRadius = f.screenCornerRadius;
    s.screenShadowRadius = f.screenShadowRadius;
    s.screenShadowOpacity = f.screenShadowOpacity;
    s.background = f.background;
    s.outputSize = f.outputSize;
    s.sortedAnnotations = f.m_sortedAnnotations;
    s.selectedAnnotationId = f.selectedAnnotationId;
    s.sortedSubtitles = f.m_sortedSubtitles;
    s.sortedKeystrokeEvents = f.m_sortedKeystrokeEvents;
    s.keystrokeOverlayEnabled = f.keystrokeOverlayEnabled;
    s.keystrokeOverlayPosition = { f.keystrokeOverlayPosition.x, f.keystrokeOverlayPosition.y };
    s.keystrokeOverlayScale = f.keystrokeOverlayScale;
    s.keystrokeOverlayStyling = f.keystrokeOverlayStyling;
    s.showCursor = f.showCursor;
    s.cursorScale = f.cursorScale;
    s.maxZoomScale = f.maxZoomScale;
    // Not taken from the settings: every snapshot starts out at scale 1.
    s.renderScale = 1.0;
    s.cropRect = f.cropRect;
    s.snapZoomCenter = f.snapZoomCenter;
    s.selectedZoomRangeId = f.selectedZoomRangeId;
    s.zoomTargetLiveOverride = f.zoomTargetLiveOverride;
    s.parallaxAmount = f.parallaxAmount;
    return s;
}

std::vector<TimelineCursorEvent> ZoomClickCompositorConfig::smoothCursorTypes(
    const std::vector<TimelineCursorEvent>& events)
{
    std::vector<TimelineCursorEvent> result = events;
    CursorEventLists::smoothCursorTypes(result);
    return result;
}
