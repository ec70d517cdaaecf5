// The content strip of a track row: the tinted background, the screen
// track's cursor activity (movement ticks and toggleable click markers), the
// collapsed camera track's keyframe marks, the waveform, the draggable cut
// markers between kept regions and, over them, the seek and trim layer.
//
// One widget paints every layer; presses are offered to the layers top-most
// first. Everything below the cut markers is drawn into an image kept until
// its inputs change (viewport, lists, size, appearance), so a repaint while a
// cut marker moves, or while the panel repaints around the strip, is one copy;
// the cursor activity is laid out from an index of the events built once per
// list, so a new viewport costs a few steps per pixel column, not a pass over
// every event in the window. With trim mode off (or while a trim region exists) a press in a cut
// marker's 16-pt grip or on a click marker's symbol and stem (the top 21 pt of
// its 18-pt column) goes to the marker and the seek layer takes the rest; in trim mode without a region the seek layer
// takes every press to mark the span.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "Editor/TimelinePointer.h"
#include "Editor/TimelineViewport.h"
#include "Editor/TrackSeekLayer.h"
#include "Editor/TrackStripLayout.h"
#include "Model/SharedList.h"
#include "Model/TimeRegion.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TrackID.h"
#include "Model/WaveformData.h"

class TrackStripView : public QWidget {
    Q_OBJECT
public:
    explicit TrackStripView(TrackID track, QWidget* parent = nullptr);
    ~TrackStripView() override;

    // Each setter repaints only when its value changed.
    void setViewport(const TimelineViewport& viewport);
    // A strip whose stem is not there is dimmed; its reason ("“mic.m4a” is
    // missing") is written across it and is its tooltip.
    void setExists(bool exists, const QString& unavailableReason = {});
    void setCursorEvents(SharedList<TimelineCursorEvent> events);
    void setCollapsedKeyframes(const std::vector<TimelineCameraPiPEvent>& keyframes);
    void setWaveform(const std::optional<WaveformData>& waveform);
    // While the stem is still being read: a strip with no waveform yet says
    // so ("Reading audio…" over a faint level line) instead of looking silent.
    void setWaveformPending(bool pending);
    bool showsWaveformPending() const { return m_waveformPending && !m_waveform && m_exists; }
    void setRegions(const std::vector<TimeRegion>& regions);
    void setTrimState(bool isTrimModeActive, bool hasTrimRegion);
    void setOnToggleClick(std::function<void(const Uuid&)> callback) { m_onToggleClick = std::move(callback); }
    void setOnTrimCut(std::function<void(int, double)> callback) { m_onTrimCut = std::move(callback); }
    void setOnSeek(std::function<void(double)> callback);
    void setOnTrimClick(std::function<void(double)> callback);
    void setOnTrimDrag(std::function<void(double, double)> callback);

    TrackID track() const { return m_track; }
    bool exists() const { return m_exists; }
    const QString& unavailableReason() const { return m_unavailableReason; }
    const TimelineViewport& viewport() const { return m_viewport; }
    // The x of cut marker `index` as drawn now (with a drag's offset).
    std::optional<double> cutMarkerX(int index) const;
    const std::vector<TrackStripLayout::ClickMarker>& visibleClickMarkers() const;
    const std::vector<TimelineCursorEvent>& cursorEvents() const { return m_cursorEvents.items(); }
    bool holdsCursor() const
    {
        return m_hoverCursor.isShown() || m_seek.showsKeyframeCursor() || m_seek.holdsDragCursor();
    }
    int paintCount() const { return m_paintCount; }
    QRegion lastPaintRegion() const { return m_lastPaintRegion; }

    // Paints the strip into `painter` over `size` (the widget's paint, and
    // the benchmarks').
    void paintStrip(QPainter& painter, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Mark { none, cutGrip, clickMarker };
    struct MarkHit {
        Mark mark = Mark::none;
        int index = -1; // cut index or event index
    };
    bool marksTakePresses() const;
    MarkHit markAt(QPointF point) const;
    void refreshHover();
    void syncSeekInputs();
    static QImage symbolImage(const QString& symbol, const QColor& color);
    // The cursor activity's ticks and markers for a strip `w` wide, laid out
    // again only when the events, the viewport or the width changed.
    struct CursorMarks {
        bool valid = false;
        TimelineViewport viewport;
        double width = 0;
        std::vector<TrackStripLayout::TickRun> ticks;
        std::vector<TrackStripLayout::ClickMarker> clicks;
    };
    const CursorMarks& cursorMarks(double w) const;
    // Marks the layers under the cut markers for drawing again, and repaints.
    void invalidateLayers();
    void paintChrome(QPainter& painter, double w, double h, bool dark);
    void paintMarks(QPainter& painter, double w, double h, bool dark);
    void paintCutMarkers(QPainter& painter, double w, double h);
    void paintUnavailableReason(QPainter& painter, double w, double h);
    void paintWaveformPending(QPainter& painter, double w, double h, const QColor& trackColor, bool dark);

    TrackID m_track;
    TimelineViewport m_viewport;
    bool m_exists = true;
    QString m_unavailableReason;
    SharedList<TimelineCursorEvent> m_cursorEvents; // shared with the player: no copy
    TrackStripLayout::CursorEventIndex m_cursorIndex;
    mutable CursorMarks m_cursorMarks;
    std::vector<TimelineCameraPiPEvent> m_collapsedKeyframes;
    std::optional<WaveformData> m_waveform;
    bool m_waveformPending = false;
    std::vector<TimeRegion> m_regions;
    std::vector<double> m_cuts;
    bool m_isTrimModeActive = false;
    bool m_hasTrimRegion = false;
    std::function<void(const Uuid&)> m_onToggleClick;
    std::function<void(int, double)> m_onTrimCut;
    TrackSeekLayer m_seek;
    TrackSeekLayer::Inputs m_seekInputs;

    // A cut marker's drag (from its grip) or a click marker's press.
    int m_cutIndex = -1;
    TimelinePointer::DragRecognizer m_cutDrag { TrackStripLayout::cutDragThreshold,
        TimelinePointer::DragRecognizer::Axis::any };
    double m_cutDragOffset = 0;
    int m_pressedClick = -1;
    TimelinePointer::CursorSlot m_hoverCursor;
    std::optional<QPointF> m_pointer;

    // The background and border, then everything under the cut markers over
    // them: premultiplied, at the painter's device pixel ratio.
    QImage m_chrome;
    bool m_chromeDark = false;
    bool m_chromeExists = true;
    QImage m_layers;
    bool m_layersValid = false;
    int m_paintCount = 0;
    QRegion m_lastPaintRegion;
};

// The track colours: blue (screen), green (system audio), orange
// (microphone), purple (camera).
const char* trackColorName(TrackID track);
