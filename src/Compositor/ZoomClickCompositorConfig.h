// The render settings of one composition: everything the video compositor
// needs to know about a session's look and events, written by whoever builds,
// edits or exports that composition and read by its compositor once per frame.
//
// One instance belongs to one composition, never to the process: the editor's
// player owns one, each export run owns one, and a compositor reads only the
// instance its composition was built with (hand it around as a shared_ptr).
// A second editor window or an export running beside the editor therefore
// never paints with another session's zooms, annotations or styling.
//
// Thread safety: every field sits behind one private lock. Writers (the
// composition builder's task, the main thread, the export task) call lock() and
// assign any number of fields through the returned handle while it lives;
// group the fields of one change in one handle so the compositor sees all of
// them or none. Assigning a list runs its rule (filtering, sorting, cursor-type
// smoothing) inside that same critical section, so a derived list never
// disagrees with its source. The compositor takes snapshot() at the start of a
// frame, draws from that copy alone, and afterwards calls recordFrame() and
// writes the last-zoom fields back through lock().
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Compositor/CompositorSnapshot.h"
#include "Model/CameraPiPCorner.h"
#include "Model/CameraStyling.h"
#include "Model/CodablePoint.h"
#include "Model/CursorEventLists.h"
#include "Model/Geometry.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenBackground.h"
#include "Model/SharedList.h"
#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineKeystrokeEvent.h"
#include "Model/TimelineSubtitle.h"
#include "Model/TimelineZoomRange.h"
#include "Model/Uuid.h"

class Clock;

class ZoomClickCompositorConfig {
public:
    // One run of consecutive move events that share a cursor type.
    using Run = CursorEventLists::Run;

    // The settings themselves; only reachable through a Locked handle, so every
    // access happens under the lock. Plain fields may be read and assigned
    // directly; lists go through their setters, which maintain the derived
    // lists. Times in every list are on the composition's own time axis.
    class Fields {
    public:
        // Every cursor event, moves and clicks, in time order.
        const SharedList<TimelineCursorEvent>& cursorEvents() const { return m_cursorEvents; }
        // Derived: the non-click events (disabled ones included), flicker removed.
        const SharedList<TimelineCursorEvent>& moveEvents() const { return m_moveEvents; }
        // Derived: the enabled clicks ("click" exactly), in list order.
        const SharedList<TimelineCursorEvent>& clickEvents() const { return m_clickEvents; }
        void setCursorEvents(SharedList<TimelineCursorEvent> events);
        // The lists made already (where the events were mapped): taken as
        // they are, nothing copied under the lock.
        void setCursorEventLists(CursorEventLists lists);

        Size screenSize; // pixels of the screen recording
        Size cursorSpaceSize; // space of the cursor coordinates; width <= 0: use screenSize
        bool applyZoom = true;
        bool applyClickIndicators = true;
        double clickIndicatorScale = 3.0;
        std::int32_t clickIndicatorStyle = 0;
        bool showCursor = true;
        double cursorScale = 2.0;
        double maxZoomScale = 1.5;
        double parallaxAmount = 0; // writers keep 0 unless the padding is at least 2 %
        bool hasCamera = false;
        Size cameraSize;
        bool isCameraMuted = false;
        CameraPiPCorner cameraPiPCorner = CameraPiPCorner::bottomRight;
        double screenCornerRadius = 0; // output pixels
        double screenShadowRadius = 0; // output pixels
        double screenShadowOpacity = 0.5;
        ScreenBackground background;
        Size outputSize;
        Rect screenRect; // output pixels, origin bottom-left
        Rect cropRect { { 0, 0 }, { 1, 1 } }; // normalised
        CameraStyling cameraStyling;

        const SharedList<TimelineCameraPiPEvent>& cameraPiPEvents() const { return m_cameraPiPEvents; }
        const SharedList<TimelineCameraPiPEvent>& sortedCameraPiPEvents() const { return m_sortedCameraPiPEvents; }
        void setCameraPiPEvents(std::vector<TimelineCameraPiPEvent> events);

        const SharedList<TimelineZoomRange>& zoomRanges() const { return m_zoomRanges; }
        void setZoomRanges(std::vector<TimelineZoomRange> ranges);

        bool snapZoomCenter = false; // a preview drag is in progress

        const SharedList<TimelineAnnotation>& annotations() const { return m_annotations; }
        const SharedList<TimelineAnnotation>& sortedAnnotations() const { return m_sortedAnnotations; }
        void setAnnotations(std::vector<TimelineAnnotation> annotations);

        std::optional<Uuid> selectedAnnotationId;
        std::optional<Uuid> selectedZoomRangeId;
        std::optional<Point> zoomTargetLiveOverride; // normalised, top-left origin

        const SharedList<TimelineSubtitle>& subtitles() const { return m_subtitles; }
        const SharedList<TimelineSubtitle>& sortedSubtitles() const { return m_sortedSubtitles; }
        void setSubtitles(std::vector<TimelineSubtitle> subtitles);

        const SharedList<TimelineKeystrokeEvent>& keystrokeEvents() const { return m_keystrokeEvents; }
        // Derived: the enabled keystrokes, stably sorted by time.
        const SharedList<TimelineKeystrokeEvent>& sortedKeystrokeEvents() const { return m_sortedKeystrokeEvents; }
        void setKeystrokeEvents(std::vector<TimelineKeystrokeEvent> events);

        bool keystrokeOverlayEnabled = false;
        CodablePoint keystrokeOverlayPosition { 0.1, 0.9 };
        double keystrokeOverlayScale = 5.0;
        KeystrokeOverlayStyling keystrokeOverlayStyling;

        // Written back by the compositor from the frame it has just drawn; the
        // preview maps pointer positions through them.
        bool lastZoomEnabled = false;
        double lastZoomScale = 1.0;
        Point lastZoomCenter;
        Size lastOutputSize;
        Rect lastScreenRect;

        // Frames per second over the last completed one-second window.
        double currentFPS() const { return m_currentFPS; }

    private:
        friend class ZoomClickCompositorConfig;

        SharedList<TimelineCursorEvent> m_cursorEvents;
        SharedList<TimelineCursorEvent> m_moveEvents;
        SharedList<TimelineCursorEvent> m_clickEvents;
        SharedList<TimelineCameraPiPEvent> m_cameraPiPEvents;
        SharedList<TimelineCameraPiPEvent> m_sortedCameraPiPEvents;
        SharedList<TimelineZoomRange> m_zoomRanges;
        SharedList<TimelineAnnotation> m_annotations;
        SharedList<TimelineAnnotation> m_sortedAnnotations;
        SharedList<TimelineSubtitle> m_subtitles;
        SharedList<TimelineSubtitle> m_sortedSubtitles;
        SharedList<TimelineKeystrokeEvent> m_keystrokeEvents;
        SharedList<TimelineKeystrokeEvent> m_sortedKeystrokeEvents;
        double m_currentFPS = 0;
        std::int64_t m_fpsFrameCount = 0;
        double m_fpsLastCheck = 0; // media-clock seconds at which the current window began
    };

    // Holds the lock for as long as it lives. Keep it short: the compositor
    // waits on it at the start of every frame. Never call out (signals, other
    // locks, file access) while holding one.
    class Locked {
    public:
        Fields* operator->() const { return m_fields; }
        Fields& operator*() const { return *m_fields; }

    private:
        friend class ZoomClickCompositorConfig;
        Locked(std::mutex& mutex, Fields& fields)
            : m_lock(mutex)
            , m_fields(&fields)
        {
        }
        std::unique_lock<std::mutex> m_lock;
        Fields* m_fields;
    };

    // All fields at their defaults. `mediaClock` times the frame-rate windows
    // and must outlive the config.
    explicit ZoomClickCompositorConfig(const Clock& mediaClock);
    ZoomClickCompositorConfig();
    ZoomClickCompositorConfig(const ZoomClickCompositorConfig&) = delete;
    ZoomClickCompositorConfig& operator=(const ZoomClickCompositorConfig&) = delete;

    // Any thread. Blocks while another thread holds the lock.
    Locked lock();

    // Compositor thread, once per rendered frame: counts the frame and, once a
    // second has passed since the window began, publishes the frame rate.
    void recordFrame();

    // Compositor thread, at the start of a frame: a value copy of every render
    // setting. Constant cost: lists are shared, not copied.
    CompositorSnapshot snapshot() const;

    // Removes short flickers of the cursor shape: an inner run of one cursor
    // type shorter than 0.5 s takes the type of the last run before it that was
    // long enough. Same length and order as the input. Pure; any thread.
    static std::vector<TimelineCursorEvent> smoothCursorTypes(const std::vector<TimelineCursorEvent>& events);

private:
    const Clock& m_mediaClock;
    mutable std::mutex m_mutex;
    Fields m_fields; // guarded by m_mutex
};
