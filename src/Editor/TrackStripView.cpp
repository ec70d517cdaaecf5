/*
 * Paints a track's strip and routes its mouse input. Most setters compare the new value with the
 * old one, then mark the cached layer image stale; the next paint rebuilds what is stale in
 * paintStrip and draws the cut markers and the missing-stem text live on top. Painting and hit
 * testing share the click markers laid out by cursorMarks, so a press lands on what is drawn. A
 * left press picks the owner of the gesture through markAt (cut drag, click marker or seek layer),
 * and moves and the release go to that owner until it ends.
 */
#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "Editor/TimelinePaint.h"
#include "Editor/TrackKeyframeMarks.h"
#include "Editor/TrackStripView.h"
#include "Platform/Ui/Icons.h"

using namespace TrackStripLayout;

// The names are keys for TimelinePaint::color. The switch has no default, so a compiler can warn
// when a track is added; the return after it covers a value outside the enum.
const char* trackColorName(TrackID track)
{
    switch (track) {
    case TrackID::screen:
        return "systemBlue";
    case TrackID::systemAudio:
        return "systemGreen";
    case TrackID::mic:
        return "systemOrange";
    case TrackID::camera:
        return "systemPurple";
    }
    return "systemBlue";
}

TrackStripView::TrackStripView(TrackID track, QWidget* parent)
    : QWidget(parent)
    , m_track(track)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover cursor would
    // never change.
    setMouseTracking(true);
    setFixedHeight(TimelineGeometry::stripHeight);
    // setViewport returns early for a value equal to the initial one, so the seek layer has to get
    // that one here.
    m_seekInputs.viewport = m_viewport;
    m_seek.setInputs(m_seekInputs);
}

TrackStripView::~TrackStripView() = default;

// The inputs are kept as a member and sent whole: the callbacks stored by setOnSeek,
// setOnTrimClick and setOnTrimDrag travel in the same struct and must survive each change of
// viewport or trim state.
void TrackStripView::syncSeekInputs()
{
    m_seekInputs.viewport = m_viewport;
    m_seekInputs.isTrimModeActive = m_isTrimModeActive;
    m_seekInputs.hasTrimRegion = m_hasTrimRegion;
    m_seek.setInputs(m_seekInputs);
}

void TrackStripView::setViewport(const TimelineViewport& viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    syncSeekInputs();
    // The marks move under a resting pointer, so the hover is worked out again without a mouse
    // event. It comes after the sync so that the seek layer already has the new viewport. The
    // cursor marks need no reset, as their cache is keyed by viewport and width.
    refreshHover();
    invalidateLayers();
}

void TrackStripView::setExists(bool exists, const QString& unavailableReason)
{
    // A reason given for a stem that exists is dropped, so a change in it alone neither repaints
    // nor shows a tooltip.
    const QString reason = exists ? QString() : unavailableReason;
    if (exists == m_exists && reason == m_unavailableReason)
        return;
    m_exists = exists;
    m_unavailableReason = reason;
    setToolTip(reason);
    invalidateLayers();
}

void TrackStripView::setCursorEvents(SharedList<TimelineCursorEvent> events)
{
    if (events == m_cursorEvents)
        return;
    m_cursorEvents = std::move(events);
    // Click markers carry positions in the event list, so the list and its index have to be
    // replaced together. The marks' cache key does not include the events: it must be invalidated
    // by hand, and before refreshHover, which may lay the marks out again.
    m_cursorIndex = CursorEventIndex(m_cursorEvents);
    m_cursorMarks.valid = false;
    refreshHover();
    invalidateLayers();
}

void TrackStripView::setCollapsedKeyframes(const std::vector<TimelineCameraPiPEvent>& keyframes)
{
    if (keyframes == m_collapsedKeyframes)
        return;
    m_collapsedKeyframes = keyframes;
    invalidateLayers();
}

void TrackStripView::setWaveform(const std::optional<WaveformData>& waveform)
{
    if (waveform == m_waveform)
        return;
    m_waveform = waveform;
    invalidateLayers();
}

void TrackStripView::setWaveformPending(bool pending)
{
    if (pending == m_waveformPending)
        return;
    m_waveformPending = pending;
    invalidateLayers();
}

void TrackStripView::setRegions(const std::vector<TimeRegion>& regions)
{
    if (regions == m_regions)
        return;
    m_regions = regions;
    // Regions of 3, 2 and 4 seconds give cuts at 3 and 5.
    m_cuts = cutTimes(regions);
    // A marker whose cut went away loses its drag with it.
    if (m_cutIndex >= int(m_cuts.size())) {
        m_cutIndex = -1;
        m_cutDrag.release();
        m_cutDragOffset = 0;
    }
    refreshHover();
    // The cut markers are not part of the cached image, so a plain repaint is enough and the
    // layers stay valid.
    update();
}

// Nothing painted here depends on the trim state, so there is no repaint. The hover is refreshed
// because the state decides whether marks take presses.
void TrackStripView::setTrimState(bool isTrimModeActive, bool hasTrimRegion)
{
    if (isTrimModeActive == m_isTrimModeActive && hasTrimRegion == m_hasTrimRegion)
        return;
    m_isTrimModeActive = isTrimModeActive;
    m_hasTrimRegion = hasTrimRegion;
    syncSeekInputs();
    refreshHover();
}

void TrackStripView::setOnSeek(std::function<void(double)> callback)
{
    m_seekInputs.onSeek = std::move(callback);
    m_seek.setInputs(m_seekInputs);
}

void TrackStripView::setOnTrimClick(std::function<void(double)> callback)
{
    m_seekInputs.onTrimClick = std::move(callback);
    m_seek.setInputs(m_seekInputs);
}

void TrackStripView::setOnTrimDrag(std::function<void(double, double)> callback)
{
    m_seekInputs.onTrimDrag = std::move(callback);
    m_seek.setInputs(m_seekInputs);
}

// Empty for an index out of range or a timeline without length. The drag offset counts only once
// the recognizer reports a drag, so a marker that is merely pressed stays in place.
std::optional<double> TrackStripView::cutMarkerX(int index) const
{
    if (index < 0 || index >= int(m_cuts.size()) || m_viewport.totalDuration <= 0)
        return std::nullopt;
    const double x = m_viewport.xForTime(m_cuts[std::size_t(index)], width());
    return index == m_cutIndex && m_cutDrag.isDragging() ? x + m_cutDragOffset : x;
}

// The returned reference points into the one cache entry: a later call with another width or
// viewport overwrites it. The entry also becomes valid when the lists stay empty, as on tracks
// other than the screen's.
const TrackStripView::CursorMarks& TrackStripView::cursorMarks(double w) const
{
    CursorMarks& marks = m_cursorMarks;
    if (marks.valid && marks.viewport == m_viewport && marks.width == w)
        return marks;
    marks.valid = true;
    marks.viewport = m_viewport;
    marks.width = w;
    marks.ticks.clear();
    marks.clicks.clear();
    if (m_track == TrackID::screen && m_viewport.totalDuration > 0) {
        marks.ticks = movementTickRuns(m_cursorIndex, m_viewport, w);
        marks.clicks = clickMarkers(m_cursorIndex, m_viewport, w);
    }
    return marks;
}

const std::vector<ClickMarker>& TrackStripView::visibleClickMarkers() const
{
    return cursorMarks(width()).clicks;
}

bool TrackStripView::marksTakePresses() const
{
    return !m_isTrimModeActive || m_hasTrimRegion;
}

// Grips reach over the full height, 8 pt to each side of the cut. Cuts are tried last to first
// because they are painted first to last: where grips overlap, the one drawn on top wins. With
// cuts at x 100 and 110, a press at 106 is within both and takes the second.
TrackStripView::MarkHit TrackStripView::markAt(QPointF point) const
{
    if (!marksTakePresses())
        return {};
    const double x = point.x();
    // Cut markers lie above the cursor strip: their grips are tried first.
    for (int i = int(m_cuts.size()) - 1; i >= 0; --i) {
        const auto cx = cutMarkerX(i);
        if (cx && std::abs(x - *cx) <= cutGripWidth / 2)
            return { Mark::cutGrip, i };
    }
    if (point.y() >= clickMarkerHitHeight)
        return {};
    const auto& markers = visibleClickMarkers();
    // Markers are at least 20 pt apart and their columns 18 pt wide, so no more than one can
    // match.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        if (std::abs(x - it->x) <= clickColumnWidth / 2)
            return { Mark::clickMarker, int(it->index) };
    return {};
}

void TrackStripView::refreshHover()
{
    // During a cut drag or a seek the cursor belongs to the gesture; mouseReleaseEvent calls this
    // again to catch up.
    if (!m_pointer || m_cutDrag.isPressed() || m_seek.isTracking())
        return;
    const double x = m_pointer->x();
    const bool inside = rect().contains(m_pointer->toPoint());
    const MarkHit hit = inside ? markAt(*m_pointer) : MarkHit {};
    if (hit.mark == Mark::cutGrip)
        m_hoverCursor.show(Qt::SizeHorCursor);
    else if (hit.mark == Mark::clickMarker)
        m_hoverCursor.show(Qt::PointingHandCursor);
    else
        m_hoverCursor.clear();
    m_seek.hover(x, width(), inside);
}

void TrackStripView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget, as does one that the seek layer turns
        // down below.
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    m_pointer = at;
    const MarkHit hit = markAt(at);
    if (hit.mark == Mark::cutGrip) {
        // The index is set at the press, but drawing and release both ask the recognizer whether
        // it became a drag.
        m_cutIndex = hit.index;
        m_cutDrag.press(at);
        m_cutDragOffset = 0;
        event->accept();
        return;
    }
    if (hit.mark == Mark::clickMarker) {
        m_pressedClick = hit.index;
        event->accept();
        return;
    }
    if (m_seek.press(at.x(), width(), rect().contains(at.toPoint())))
        event->accept();
    else
        event->ignore();
}

void TrackStripView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    m_pointer = at;
    if (m_cutDrag.isPressed()) {
        if (m_cutDrag.move(at)) {
            m_cutDragOffset = m_cutDrag.translation(at).x();
            update();
        }
        return;
    }
    // A pressed click marker swallows the movement, so sliding off it does not start a seek.
    if (m_pressedClick >= 0)
        return;
    if (event->buttons() & Qt::LeftButton) {
        m_seek.drag(at.x(), width());
        return;
    }
    refreshHover();
}

void TrackStripView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    m_pointer = at;
    if (m_cutDrag.isPressed()) {
        // The drag's state is read first and cleared before the callback runs, so a callback that
        // sets new regions finds no drag in progress. A grip released before the threshold reports
        // nothing.
        const bool dragged = m_cutDrag.isDragging();
        const double translation = m_cutDrag.translation(at).x();
        const int index = m_cutIndex;
        m_cutDrag.release();
        m_cutIndex = -1;
        m_cutDragOffset = 0;
        update();
        if (dragged && index >= 0 && index < int(m_cuts.size()) && m_onTrimCut)
            m_onTrimCut(index, cutDropTime(m_cuts[std::size_t(index)], translation, m_viewport, width()));
    } else if (m_pressedClick >= 0) {
        const int index = m_pressedClick;
        m_pressedClick = -1;
        // A button: the click counts when released over the same marker.
        const MarkHit over = markAt(at);
        // markAt has no upper bound on the height, so a release above the strip could still match
        // the marker's column; the rectangle test rejects it. The size test covers a list that got
        // shorter while the button was down.
        if (over.mark == Mark::clickMarker && over.index == index && rect().contains(at.toPoint())
            && index < int(m_cursorEvents.size()) && m_onToggleClick)
            m_onToggleClick(m_cursorEvents[std::size_t(index)].id);
    } else {
        m_seek.release(at.x(), width());
    }
    refreshHover();
}

void TrackStripView::leaveEvent(QEvent*)
{
    m_pointer.reset();
    if (!m_cutDrag.isPressed() && !m_seek.isTracking()) {
        m_hoverCursor.clear();
        m_seek.hover(0, width(), false);
    }
}

// A hidden widget may not get the release that would end a gesture, so a running one is dropped
// without calling back. The drag offset can stay as it is: it is read only during a drag, and the
// next grip press zeroes it.
void TrackStripView::hideEvent(QHideEvent*)
{
    m_pointer.reset();
    m_hoverCursor.clear();
    m_seek.reset();
    m_cutDrag.release();
    m_cutIndex = -1;
    m_pressedClick = -1;
}

// Drawn opaque because the caller applies the colour's alpha through the painter's opacity;
// keeping it here would apply it twice.
QImage TrackStripView::symbolImage(const QString& symbol, const QColor& color)
{
    QColor opaque = color;
    opaque.setAlpha(255);
    return Icons::symbolImage(symbol, 24, opaque);
}

void TrackStripView::invalidateLayers()
{
    m_layersValid = false;
    update();
}

void TrackStripView::changeEvent(QEvent* event)
{
    // The cached image holds the colours it was painted with, so a change of theme has to draw it
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        invalidateLayers();
    QWidget::changeEvent(event);
}

void TrackStripView::paintEvent(QPaintEvent* event)
{
    ++m_paintCount;
    m_lastPaintRegion = event->region();
    QPainter painter(this);
    paintStrip(painter, size());
}

void TrackStripView::paintStrip(QPainter& painter, const QSize& size)
{
    const double w = size.width();
    const double h = size.height();
    if (size.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // Rounded up so that the image covers the last partial pixel: 301 pt at a ratio of 1.5 is
    // 451.5, so 452 pixels.
    const QSize pixels(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
    const bool dark = TimelinePaint::isDark(this);
    // The background and border stay through scrolls and zooms.
    const bool chromeStale = m_chrome.size() != pixels || m_chrome.devicePixelRatio() != ratio || m_chromeDark != dark
        || m_chromeExists != m_exists;
    if (chromeStale) {
        m_chrome = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_chrome.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents, and the area outside the rounded corners is not
        // painted.
        m_chrome.fill(Qt::transparent);
        QPainter chrome(&m_chrome);
        paintChrome(chrome, w, h, dark);
        m_chromeDark = dark;
        m_chromeExists = m_exists;
    }
    // The layers start as a copy of the chrome, so a stale chrome makes them stale too. This is
    // also how a resize or a new pixel ratio redraws the marks without a call to invalidateLayers.
    if (!m_layersValid || chromeStale) {
        m_layers = m_chrome; // copied as the painter below starts
        // This painter has to end before the image is drawn, which the block's scope ensures.
        QPainter layers(&m_layers);
        paintMarks(layers, w, h, dark);
        m_layersValid = true;
    }
    painter.drawImage(QPointF(0, 0), m_layers);
    paintCutMarkers(painter, w, h);
    paintUnavailableReason(painter, w, h);
}

// Drawn outside the cached layers, at full opacity, so the text stays readable over a dimmed
// strip.
void TrackStripView::paintUnavailableReason(QPainter& painter, double w, double h)
{
    if (m_exists || m_unavailableReason.isEmpty())
        return;
    painter.save();
    QFont font = this->font();
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(TimelinePaint::color(this, "secondaryLabelColor"));
    // 8 pt of margin on both sides; a strip narrower than 16 pt gives an empty box, not a negative
    // width.
    const QRectF box(8, 0, std::max(0.0, w - 16), h);
    const QString text = painter.fontMetrics().elidedText(m_unavailableReason, Qt::ElideRight, int(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

namespace {
// The corner test in paintCutMarkers relies on this radius of 4: change them together.
QPainterPath stripShape(double w, double h)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, w, h), 4, 4);
    return shape;
}
} // namespace

void TrackStripView::paintChrome(QPainter& painter, double w, double h, bool dark)
{
    const QColor trackColor = TimelinePaint::color(this, trackColorName(m_track));
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_exists)
        painter.setOpacity(0.3);
    painter.fillPath(stripShape(w, h), TimelinePaint::withOpacity(trackColor, dark ? 0.3 : 0.2));
    QPainterPath border;
    // Inset by half the pen width so that the 1-pt line lies wholly inside the strip; the radius
    // shrinks by the same half point to stay parallel to the outline.
    border.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3.5, 3.5);
    painter.strokePath(border, QPen(TimelinePaint::withOpacity(trackColor, dark ? 0.5 : 0.4), 1));
}

// Paints back to front: movement ticks, click markers, keyframes, then the waveform or its
// placeholder. Opacity and clip are not restored, so the painter should be one that ends
// afterwards, as paintStrip's does.
void TrackStripView::paintMarks(QPainter& painter, double w, double h, bool dark)
{
    const QColor trackColor = TimelinePaint::color(this, trackColorName(m_track));
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_exists)
        painter.setOpacity(0.3);
    const QPainterPath shape = stripShape(w, h);
    // The cursor activity's many small fills are clipped to the strip's
    // rectangle: a rounded path clip sends each of them through a clip mask.
    // Its ticks (0.55 h to 0.9 h) and markers stay clear of the 4-pt corners.
    painter.setClipRect(QRectF(0, 0, w, h));

    const CursorMarks& marks = cursorMarks(w);
    if (!marks.ticks.empty() || !marks.clicks.empty()) {
        const QColor tickColor
            = dark ? TimelinePaint::withOpacity(Qt::white, 0.2) : TimelinePaint::withOpacity(Qt::black, 0.15);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const TickRun& run : marks.ticks)
            painter.fillRect(QRectF(run.left, 0.55 * h, run.width, 0.35 * h), tickColor);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const ClickMarker& marker : marks.clicks) {
            const TimelineCursorEvent& event = m_cursorEvents[marker.index];
            const bool right = event.button && *event.button == "right";
            QColor color;
            // Disabled outranks the button for the colour, but not for the symbol: a disabled
            // right click is grey and keeps the right-click symbol.
            if (!event.enabled)
                color = TimelinePaint::color(this, "systemGray", 0.4);
            else if (right)
                color = TimelinePaint::color(this, "systemOrange");
            else
                color
                    = dark ? TimelinePaint::withOpacity(Qt::white, 0.8) : TimelinePaint::color(this, "labelColor", 0.7);
            const QString symbol = right ? QStringLiteral("cursorarrow.click.2") : QStringLiteral("cursorarrow.click");
            const double symbolSize = 12;
            painter.save();
            // Multiplied, not set, so that the dimming of a missing stem remains: a colour of
            // alpha 0.8 in a strip at 0.3 is drawn at 0.24.
            painter.setOpacity(painter.opacity() * color.alphaF());
            painter.drawImage(QRectF(marker.x - symbolSize / 2, 2, symbolSize, symbolSize), symbolImage(symbol, color));
            painter.restore();
            painter.fillRect(QRectF(marker.x - 0.5, 2 + symbolSize + 1, 1, 8), TimelinePaint::withOpacity(color, 0.4));
        }
    }

    // Replaces the rectangle clip: waveform bars can reach into the rounded corners.
    painter.setClipPath(shape);
    if (m_track == TrackID::camera && !m_collapsedKeyframes.empty() && m_viewport.totalDuration > 0)
        TrackKeyframeMarks::paintCameraKeyframes(painter, QRectF(0, 0, w, h), m_collapsedKeyframes, m_viewport);

    if (m_waveform) {
        // Bars as plain rectangles: one path of hundreds of subpaths costs the
        // rasteriser far more than the same rectangles filled one by one. Each
        // is filled in bands of whole pixel rows: Qt's raster engine hands a
        // fill of more than 96 spans to its thread pool and waits for it, and
        // an antialiased bar is three spans a row, so a tall bar woke the pool
        // for every bar of every paint. A band edge on a pixel row leaves the
        // coverage of each pixel as the whole bar gives it.
        const QColor barColor = TimelinePaint::withOpacity(trackColor, dark ? 0.35 : 0.5);
        constexpr double bandRows = 20;
        // With an empty timeline the viewport is still passed, and the whole waveform is spread
        // over the strip.
        forEachWaveformBar(*m_waveform, &m_viewport, w, h, [&](const QRectF& bar) {
            if (bar.right() < 0 || bar.left() > w)
                return;
            for (double top = bar.top(); top < bar.bottom();) {
                // A bar from 7 to 53 is filled as 7 to 20, 20 to 40 and 40 to 53. A silent bar has
                // no height and skips the loop.
                const double bandEnd = std::min(bar.bottom(), (std::floor(top / bandRows) + 1) * bandRows);
                painter.fillRect(QRectF(bar.left(), top, bar.width(), bandEnd - top), barColor);
                top = bandEnd;
            }
        });
    } else if (showsWaveformPending()) {
        paintWaveformPending(painter, w, h, trackColor, dark);
    }
}

void TrackStripView::paintWaveformPending(QPainter& painter, double w, double h, const QColor& trackColor, bool dark)
{
    painter.save();
    QFont font = this->font();
    font.setPointSizeF(10);
    painter.setFont(font);
    const QString text = QStringLiteral("Reading audio\u2026");
    const double textWidth = painter.fontMetrics().horizontalAdvance(text);
    painter.setPen(TimelinePaint::color(this, "secondaryLabelColor"));
    painter.drawText(QRectF(8, 0, std::max(0.0, w - 16), h), Qt::AlignLeft | Qt::AlignVCenter, text);
    // Where the waveform will be: a faint dotted level line after the words,
    // which no stem's levels look like (silence draws nothing).
    const QColor dotColor = TimelinePaint::withOpacity(trackColor, dark ? 0.45 : 0.55);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Centres the 2-pt dots on the mid-line: at a height of 40 they cover 19 to 21.
    const double y = std::floor(h / 2) - 1;
    // Dots are 2 pt wide with 4 pt between them and end at least 6 pt before the right edge. With
    // a text width of 70 in a strip of 100, they start at 86 and 92.
    for (double x = std::ceil(8 + textWidth + 8); x + 2 <= w - 6; x += 6)
        painter.fillRect(QRectF(x, y, 2, 2), dotColor);
    painter.restore();
}

void TrackStripView::paintCutMarkers(QPainter& painter, double w, double h)
{
    // Rules out the empty timeline for which cutMarkerX has no value, so the loops below can
    // dereference its result.
    if (m_cuts.empty() || !(m_viewport.totalDuration > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_exists)
        painter.setOpacity(0.3);
    // The 2-pt lines only meet the rounded outline within its 4-pt corners:
    // elsewhere the strip's rectangle clips them the same, for far less.
    bool nearCorner = false;
    for (int i = 0; i < int(m_cuts.size()); ++i) {
        const double c = *cutMarkerX(i);
        // The line covers c - 1 to c + 1. At a width of 300 a cut at 4 or 296 needs the rounded
        // clip, while 5 and 295 do not. One such cut switches the clip for the whole pass.
        nearCorner = nearCorner || (c >= -8 && c <= w + 8 && (c - 1 < 4 || c + 1 > w - 4));
    }
    if (nearCorner)
        painter.setClipPath(stripShape(w, h));
    else
        painter.setClipRect(QRectF(0, 0, w, h));
    for (int i = 0; i < int(m_cuts.size()); ++i) {
        const double c = *cutMarkerX(i);
        if (c < -8 || c > w + 8)
            continue;
        const bool dragging = i == m_cutIndex && m_cutDrag.isDragging();
        QPen pen(dragging ? QColor(Qt::white) : TimelinePaint::color(this, "systemYellow", 0.8), 2, Qt::CustomDashLine,
            Qt::FlatCap);
        pen.setDashPattern({ 2, 2 }); // in pen widths: 4 pt drawn, 4 pt left out
        painter.setPen(pen);
        painter.drawLine(QPointF(c, 0), QPointF(c, h));
    }
    painter.restore();
}
