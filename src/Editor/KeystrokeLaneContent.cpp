/*
 * Draws a lane of key presses as label pills centred on their times, and lets them be selected,
 * dragged, renamed in place and opened for a menu. setLane copies the lane record and derives
 * tables from it (time order, rank, label widths) whose indices match the record's event list, so
 * they must be rebuilt whenever that list changes. pillRect is the one source of geometry for
 * painting, hit testing and placing the text field, so a click lands on what is seen. User actions
 * do not write to the record: they go out through its callbacks, and the result shows once setLane
 * delivers a new record.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Editor/KeystrokeLaneContent.h"
#include "Editor/TimelinePaint.h"

namespace KeystrokeLaneGeometry {

// Strips spaces and tabs at both ends and keeps inner ones: " Ctrl  A " gives "Ctrl  A". Other
// whitespace, such as a non-breaking space, stays, unlike with QString::trimmed(). Text made of
// blanks alone gives an empty string, since `first` runs up to `last`.
QString trimmedLabel(const QString& text)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// The time reported for a drop. It is held at 0 from below but has no upper limit here: a key at 2
// s dragged back by 3 s worth of points lands at 0, not at -1.
double releasedTime(double time, double translation, double width, const TimelineViewport& viewport)
{
    return std::max(time + viewport.secondsForDistance(translation, width), 0.0);
}

std::vector<LaneMenuItem> menu(const KeystrokeAutomationLane& lane, const TimelineKeystrokeEvent& event)
{
    const Uuid id = event.id;
    // The callbacks and the id are captured by value, so an open menu still works after the lane's
    // record has been replaced.
    auto onDelete = lane.onDeleteKeystroke;
    auto onToggle = lane.onToggleKeystroke;
    return {
        { QStringLiteral("Delete"),
            [onDelete, id] {
                if (onDelete)
                    onDelete(id);
            } },
        { event.enabled ? QStringLiteral("Disable") : QStringLiteral("Enable"),
            [onToggle, id] {
                if (onToggle)
                    onToggle(id);
            } },
    };
}

} // namespace KeystrokeLaneGeometry

using namespace KeystrokeLaneGeometry;

KeystrokeLaneContent::KeystrokeLaneContent(QWidget* parent)
    : TrackLaneContentView(parent)
    , m_font(TimelinePaint::monoFont(9, QFont::Medium))
    , m_lineHeight(QFontMetricsF(m_font).height())
{
}

KeystrokeLaneContent::~KeystrokeLaneContent() = default;

// A record of another lane type leaves the stored key presses as they are, but the viewport is
// still taken over.
void KeystrokeLaneContent::setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport)
{
    m_viewport = viewport;
    if (const auto* keystrokes = std::get_if<KeystrokeAutomationLane>(&lane)) {
        m_record = *keystrokes;
        m_byTime.resize(m_record.keystrokeEvents.size());
        for (std::size_t i = 0; i < m_byTime.size(); ++i)
            m_byTime[i] = i;
        // Stable, so key presses with equal times keep their list order and each has a definite
        // neighbour on either side.
        std::stable_sort(m_byTime.begin(), m_byTime.end(), [this](std::size_t a, std::size_t b) {
            return m_record.keystrokeEvents[a].time < m_record.keystrokeEvents[b].time;
        });
        // The inverse of m_byTime: from a list index to its place in time. Times 5, 1, 3 give
        // m_byTime 1, 2, 0 and m_rank 2, 0, 1. pillWidth uses it to find neighbours without
        // searching.
        m_rank.resize(m_byTime.size());
        for (std::size_t i = 0; i < m_byTime.size(); ++i)
            m_rank[m_byTime[i]] = i;
        // Widths are measured once here because pillWidth reads those of both neighbours for each
        // pill, on every paint and hit test. The widest one tells visiblePills how far a pill can
        // reach in from outside the window.
        m_widestLabel = 0;
        m_labelWidths.clear();
        m_labelWidths.reserve(m_record.keystrokeEvents.size());
        for (const auto& event : m_record.keystrokeEvents) {
            m_labelWidths.push_back(label(event).width);
            m_widestLabel = std::max(m_widestLabel, m_labelWidths.back());
        }
    }
    // An edited key press that left the list ends its edit unreported.
    if (m_editingId
        && std::none_of(m_record.keystrokeEvents.begin(), m_record.keystrokeEvents.end(),
            [&](const auto& e) { return e.id == *m_editingId; }))
        closeEditor();
    // The field is a child widget with its own geometry, so it has to follow a changed time or
    // viewport explicitly; the pills are laid out afresh on each paint.
    placeEditor();
    update();
}

// The label cut to `room` points. An empty result tells the painter to draw the pill without text.
// It is not kept in m_labels: its only lasting trace is the pill image it is painted into.
KeystrokeLaneContent::Label KeystrokeLaneContent::elidedLabel(const Label& whole, double room) const
{
    const QFontMetricsF metrics(m_font);
    const QString text = metrics.elidedText(whole.text.text(), Qt::ElideRight, room);
    Label made;
    // An ellipsis alone says nothing: the label is left out.
    if (text.isEmpty() || text == QString(QChar(0x2026)))
        return made;
    made.text = QStaticText(text);
    made.text.setTextFormat(Qt::PlainText);
    made.text.prepare(QTransform(), m_font);
    made.width = metrics.horizontalAdvance(text);
    return made;
}

// Looks the label up by its text, so key presses that show the same text share one prepared
// layout. The reference points into m_labels.
const KeystrokeLaneContent::Label& KeystrokeLaneContent::label(const TimelineKeystrokeEvent& event)
{
    const QString text = QString::fromStdString(event.displayString);
    auto it = m_labels.find(text);
    if (it == m_labels.end()) {
        Label made;
        made.text = QStaticText(text);
        made.text.setTextFormat(Qt::PlainText);
        made.text.prepare(QTransform(), m_font);
        made.width = QFontMetricsF(m_font).horizontalAdvance(text);
        it = m_labels.insert(text, made);
    }
    return *it;
}

// A pill's width by case: the edited one follows the typed text, a dragged one has its full width,
// and the others shrink to fit between their neighbours in time. Neighbours are measured by their
// recorded labels, so a pill widened by its editor may cover them.
double KeystrokeLaneContent::pillWidth(std::size_t index)
{
    const auto& event = m_record.keystrokeEvents[index];
    if (m_editingId == event.id && m_editor)
        return std::clamp(QFontMetricsF(m_font).horizontalAdvance(m_editor->text()) + 2, editorMinWidth, editorMaxWidth)
            + 2 * labelPadding;
    const double ideal = m_labelWidths[index] + 2 * labelPadding;
    // The pill being dragged keeps its whole label while it moves.
    if (m_dragId == event.id)
        return ideal;
    // Two neighbours in time share the distance between their centres (less
    // the gap): each half gets half of it, and what a short neighbour leaves
    // of its half. A pill is centred on its time, so its narrower side wins.
    const double w = width();
    const double x = centreX(event.time, m_viewport, w);
    double room = std::numeric_limits<double>::infinity();
    const std::size_t rank = m_rank[index];
    for (const std::size_t neighbour : { rank - 1, rank + 1 }) {
        if (neighbour >= m_byTime.size())
            continue; // also rank - 1 for the first
        const std::size_t other = m_byTime[neighbour];
        // Example: two centres leave a share of 24, with ideal widths 40 and 20. The long pill
        // sees 10 as its neighbour's half and gets 2 * (24 - 10) = 28; the short one sees 12, gets
        // room for 24 and keeps its 20. The halves, 14 and 10, just fill the share.
        const double share = std::abs(centreX(m_record.keystrokeEvents[other].time, m_viewport, w) - x) - pillGap;
        const double theirs = std::min(m_labelWidths[other] + 2 * labelPadding, share) / 2;
        room = std::min(room, 2 * (share - theirs));
    }
    // Narrowed to whole points, so that the drawn pills come in few widths.
    return room >= ideal ? ideal : std::max(std::floor(room), minPillWidth);
}

QRectF KeystrokeLaneContent::pillRect(std::size_t index)
{
    const auto& event = m_record.keystrokeEvents[index];
    double x = centreX(event.time, m_viewport, width());
    if (m_dragId == event.id)
        x += m_dragOffset;
    const double w = pillWidth(index);
    // One line of text plus a little, but at least 6 points less than the lane; in a lane lower
    // than that the height is 0 rather than negative.
    const double h = std::min(m_lineHeight + 2, std::max(0.0, height() - 6.0));
    return { x - w / 2, (height() - h) / 2, w, h };
}

// Indices of the pills that may touch the window, in list order. This errs towards too many, as
// the painter clips and pillAt tests the exact rectangle.
std::vector<std::size_t> KeystrokeLaneContent::visiblePills()
{
    std::vector<std::size_t> found;
    const double w = width();
    if (m_byTime.empty())
        return found;
    // Without a usable scale no time range can be worked out, so every pill counts as visible.
    if (m_viewport.visibleDuration <= 0 || w <= 0) {
        found = m_byTime;
    } else {
        // Widened by half the widest pill, plus the editor's and the drag's reach.
        const double reach = m_widestLabel / 2 + labelPadding + editorMaxWidth / 2 + std::abs(m_dragOffset);
        // Turns the reach in points into seconds: 10 s shown across 1000 points is 0.01 s per
        // point, so a reach of 100 widens a window of 10 to 20 s to 9 to 21 s.
        const double secondsPerPoint = m_viewport.visibleDuration / w;
        const double from = m_viewport.visibleStart - reach * secondsPerPoint;
        const double to = m_viewport.visibleStart + m_viewport.visibleDuration + reach * secondsPerPoint;
        const auto& events = m_record.keystrokeEvents;
        // Both searches rely on m_byTime being sorted by the times now in the record. Key presses
        // exactly on either limit are included.
        auto first = std::lower_bound(
            m_byTime.begin(), m_byTime.end(), from, [&](std::size_t i, double t) { return events[i].time < t; });
        auto last
            = std::upper_bound(first, m_byTime.end(), to, [&](double t, std::size_t i) { return t < events[i].time; });
        found.assign(first, last);
        // The dragged pill may be far from its time.
        if (m_dragId)
            for (std::size_t i = 0; i < events.size(); ++i)
                if (events[i].id == *m_dragId && std::find(found.begin(), found.end(), i) == found.end())
                    found.push_back(i);
    }
    // Back from time order to list order, which is the stacking order: later pills are painted
    // over earlier ones.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::size_t> KeystrokeLaneContent::pillAt(QPointF point)
{
    const std::vector<std::size_t> candidates = visiblePills();
    // From the end, so that among overlapping pills the one painted on top takes the press.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (pillRect(*it).contains(point))
            return *it;
    return std::nullopt;
}

void KeystrokeLaneContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    const bool dark = TimelinePaint::isDark(this);
    const qreal ratio = devicePixelRatioF();
    // Where pills crowd closer than a pixel, only the top one of each pixel
    // column is drawn: the ones beneath it could not be told apart.
    const std::vector<std::size_t> visible = visiblePills();
    std::vector<std::size_t> drawn;
    drawn.reserve(visible.size());
    {
        QHash<qint64, std::size_t> topByColumn;
        topByColumn.reserve(qsizetype(std::min<std::size_t>(visible.size(), 8192)));
        for (std::size_t index : visible) {
            const auto& event = m_record.keystrokeEvents[index];
            // The edited and selected pills always draw.
            if (m_editingId == event.id || m_record.selectedKeystrokeId == event.id) {
                drawn.push_back(index);
                continue;
            }
            // Columns are device pixels: at a ratio of 2, centres at 100.2 and 100.3 become
            // columns 200 and 201, and both pills are drawn.
            const qint64 column = std::llround(pillRect(index).center().x() * ratio);
            topByColumn[column] = index; // list order: a later one wins
        }
        for (std::size_t index : std::as_const(topByColumn))
            drawn.push_back(index);
        // The hash gives its values in no set order, and the edited and selected pills were added
        // first, so the stacking order has to be restored.
        std::sort(drawn.begin(), drawn.end());
    }
    std::optional<std::size_t> edited;
    for (std::size_t index : drawn) {
        const auto& event = m_record.keystrokeEvents[index];
        const bool selected = m_record.selectedKeystrokeId == event.id;
        const QRectF pill = pillRect(index);
        if (m_editingId == event.id) {
            edited = index;
            continue;
        }
        // Opacity is applied when the image is copied, so enabled and disabled pills can share one
        // image and the key need not tell them apart.
        painter.setOpacity(event.enabled ? 1.0 : 0.4);
        // Each label's pill is drawn once per look and width and then copied.
        const QString key = QString::fromStdString(event.displayString) + QChar(selected ? u'1' : u'0')
            + QChar(dark ? u'd' : u'l') + QString::number(ratio) + QChar(u'/') + QString::number(pill.width(), 'f', 2);
        auto cached = m_pillImages.find(key);
        if (cached == m_pillImages.end()) {
            // Zooming through a dense lane makes new widths: keep the kept
            // images few.
            if (m_pillImages.size() > 4096)
                m_pillImages.clear();
            // Rounded up so a fractional size is not cut off: 40.3 points at a ratio of 2 need
            // 80.6 pixels and get 81.
            QPixmap image(QSize(int(std::ceil(pill.width() * ratio)), int(std::ceil(pill.height() * ratio))));
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter imagePainter(&image);
            imagePainter.setRenderHint(QPainter::Antialiasing);
            const Label& whole = label(event);
            const double room = pill.width() - 2 * labelPadding;
            // The small tolerance absorbs rounding from adding the padding and taking it off
            // again, which could otherwise elide a label that fits exactly.
            if (room + 0.01 >= whole.width) {
                paintPill(imagePainter, QRectF(QPointF(0, 0), pill.size()), selected, &whole);
            } else {
                const Label elided = elidedLabel(whole, room);
                paintPill(imagePainter, QRectF(QPointF(0, 0), pill.size()), selected,
                    elided.text.text().isEmpty() ? nullptr : &elided);
            }
            imagePainter.end();
            cached = m_pillImages.insert(key, image);
        }
        painter.drawPixmap(pill.topLeft(), *cached);
    }
    // The open editor lies above every pill: its pill comes last, on the
    // lane's own background, so no pill beneath shows through the field.
    if (edited) {
        const auto& event = m_record.keystrokeEvents[*edited];
        const QRectF pill = pillRect(*edited);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(1.0);
        QPainterPath shape;
        shape.addRoundedRect(pill, 4, 4);
        painter.fillPath(shape, TimelinePaint::color(this, "controlBackgroundColor"));
        painter.setOpacity(event.enabled ? 1.0 : 0.4);
        // No label is passed, since the text field above the pill shows the text itself.
        paintPill(painter, pill, m_record.selectedKeystrokeId == event.id, nullptr);
    }
}

// Paints fill, border and, unless `text` is null, the label. The caller sets antialiasing and
// opacity, so the same code serves the cached images and the edited pill.
void KeystrokeLaneContent::paintPill(QPainter& painter, const QRectF& pill, bool selected, const Label* text)
{
    const QColor green = TimelinePaint::color(this, "systemGreen");
    QPainterPath shape;
    shape.addRoundedRect(pill, 4, 4);
    painter.fillPath(shape, TimelinePaint::withOpacity(green, selected ? 0.5 : 0.3));
    // Stroked inside its edge, so the border never grows the pill.
    const double border = selected ? 1.5 : 0.5;
    QPainterPath edge;
    // A stroke lies half on each side of its path: a 1.5 point border is moved in by 0.75 and so
    // covers the outer 1.5 points of the pill.
    edge.addRoundedRect(pill.adjusted(border / 2, border / 2, -border / 2, -border / 2), 4, 4);
    painter.strokePath(edge,
        QPen(selected ? TimelinePaint::color(this, "accentColor") : TimelinePaint::withOpacity(green, 0.6), border));
    if (!text)
        return;
    painter.setFont(m_font);
    painter.setPen(TimelinePaint::isDark(this) ? QColor(Qt::white) : TimelinePaint::color(this, "labelColor"));
    painter.drawStaticText(
        QPointF(pill.x() + labelPadding, pill.center().y() - text->text.size().height() / 2), text->text);
}

void KeystrokeLaneContent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto index = pillAt(event->position());
    // The id is kept rather than the index, because setLane may reorder or shorten the list before
    // the release.
    m_pressedId = index ? std::optional(m_record.keystrokeEvents[*index].id) : std::nullopt;
    m_recognizer.press(event->position());
}

void KeystrokeLaneContent::mouseMoveEvent(QMouseEvent* event)
{
    // A press on the empty lane has no id, so it cannot become a drag and ends as a click.
    if (!m_pressedId || !m_recognizer.move(event->position()))
        return;
    // The drag lives in these two fields alone. pillRect adds the offset while the recorded time
    // stays unchanged until the drop is reported.
    m_dragId = m_pressedId;
    m_dragOffset = m_recognizer.translation(event->position()).x();
    placeEditor();
    update();
}

void KeystrokeLaneContent::mouseReleaseEvent(QMouseEvent* event)
{
    // Also ends here after a double click has opened the editor: that press was already given up,
    // so the commit below does not close the new field at once.
    if (event->button() != Qt::LeftButton || !m_recognizer.isPressed())
        return;
    const bool dragged = m_recognizer.isDragging();
    const double translation = m_recognizer.translation(event->position()).x();
    m_recognizer.release();
    const std::optional<Uuid> pressed = std::exchange(m_pressedId, std::nullopt);
    if (dragged && pressed) {
        // Cleared before the callback: if it delivers the moved time through setLane, an offset
        // still in place would shift the pill a second time.
        m_dragId.reset();
        m_dragOffset = 0;
        const auto& events = m_record.keystrokeEvents;
        // Looked up anew, since the key press may have left the list during the drag; then nothing
        // is reported.
        const auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.id == *pressed; });
        // Copied first: the callback may rebuild this lane's record.
        const auto onMove = m_record.onMoveKeystroke;
        if (it != events.end() && onMove)
            onMove(*pressed, releasedTime(it->time, translation, width(), m_viewport));
        placeEditor();
        update();
        return;
    }
    // A click first saves an open edit, then selects. The select callback is read afterwards
    // because saving may have replaced the record. A click beside the pills passes no id.
    commitEdit();
    if (const auto onSelect = m_record.onSelectKeystroke)
        onSelect(pressed);
}

void KeystrokeLaneContent::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto index = pillAt(event->position());
    if (!index) {
        // The second press of a double click arrives as this event instead of a press, so on the
        // empty lane it is handled as an ordinary one.
        mousePressEvent(event);
        return;
    }
    // The release that ends a double click is not another click.
    m_recognizer.release();
    m_pressedId.reset();
    startEditing(m_record.keystrokeEvents[*index].id);
}

// Opens the text field on a pill; an unknown id does nothing. Called again for the pill already
// being edited, it puts the recorded text back in place of what was typed.
void KeystrokeLaneContent::startEditing(const Uuid& id)
{
    const auto& events = m_record.keystrokeEvents;
    const auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.id == id; });
    if (it == events.end())
        return;
    // An edit open on another pill is committed, so its typed text is kept.
    if (m_editingId && *m_editingId != id)
        commitEdit();
    const QString text = QString::fromStdString(it->displayString);
    // Set before the text is filled in, because textChanged runs placeEditor, which needs to know
    // the edited pill.
    m_editingId = id;
    // One field is made on first use and then reused for each edit, hidden in between, so its
    // connections are made once.
    if (!m_editor) {
        m_editor = new QLineEdit(this);
        m_editor->setObjectName(QStringLiteral("keystrokeEditor"));
        m_editor->setPlaceholderText(QStringLiteral("Key"));
        m_editor->setFont(m_font);
        m_editor->setFrame(false);
        m_editor->setAttribute(Qt::WA_MacShowFocusRect, false);
        m_editor->setStyleSheet(QStringLiteral("background: transparent; padding: 0px;"));
        m_editor->installEventFilter(this);
        connect(m_editor, &QLineEdit::returnPressed, this, &KeystrokeLaneContent::commitEdit);
        connect(m_editor, &QLineEdit::textChanged, this, [this] {
            placeEditor();
            update();
        });
    }
    // Set on each start rather than once, as the light or dark look may have changed since the
    // last edit.
    QPalette palette = m_editor->palette();
    palette.setColor(
        QPalette::Text, TimelinePaint::isDark(this) ? QColor(Qt::white) : TimelinePaint::color(this, "labelColor"));
    m_editor->setPalette(palette);
    m_editor->setText(text);
    m_editor->selectAll();
    // Needed besides the textChanged connection: setting the text the field already holds sends no
    // signal, and the field would stay at its last pill.
    placeEditor();
    m_editor->show();
    m_editor->setFocus(Qt::MouseFocusReason);
    update();
}

// Ends the edit and reports its trimmed text. Return, loss of focus, a click in the lane and a
// switch to another pill may all lead here, even in a row; the first call clears the id, so later
// ones do nothing. Blank text is dropped and the key press keeps its old label.
void KeystrokeLaneContent::commitEdit()
{
    if (!m_editingId)
        return;
    // Id and text are taken before closeEditor clears the edit, and the report comes last, so a
    // callback that calls setLane finds no edit open.
    const Uuid id = *m_editingId;
    const QString text = trimmedLabel(m_editor ? m_editor->text() : QString());
    closeEditor();
    if (!text.isEmpty())
        if (const auto onUpdate = m_record.onUpdateText)
            onUpdate(id, text);
}

void KeystrokeLaneContent::cancelEdit()
{
    closeEditor();
}

void KeystrokeLaneContent::closeEditor()
{
    // Cleared before the editor hides, so its focus loss commits nothing.
    m_editingId.reset();
    if (m_editor)
        m_editor->hide();
    update();
}

void KeystrokeLaneContent::placeEditor()
{
    if (!m_editor || !m_editingId)
        return;
    const auto& events = m_record.keystrokeEvents;
    const auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.id == *m_editingId; });
    if (it == events.end())
        return;
    const QRectF pill = pillRect(std::size_t(it - events.begin()));
    // Rounded outwards to whole points, as widgets need: a field from 10.3 to 50.6 is placed from
    // 10 to 51.
    m_editor->setGeometry(pill.adjusted(labelPadding, 0, -labelPadding, 0).toAlignedRect());
}

bool KeystrokeLaneContent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelEdit();
            // Consumed, so Escape ends the edit here and goes no further.
            return true;
        }
        // Leaving the field any other way keeps what was typed.
        if (event->type() == QEvent::FocusOut && m_editingId && m_editor->isVisible())
            commitEdit();
    }
    return TrackLaneContentView::eventFilter(watched, event);
}

// The menu for the topmost pill at `point`; beside the pills there is none.
std::optional<std::vector<LaneMenuItem>> KeystrokeLaneContent::menuAt(QPointF point)
{
    const auto index = pillAt(point);
    if (!index)
        return std::nullopt;
    return menu(m_record, m_record.keystrokeEvents[*index]);
}

void KeystrokeLaneContent::contextMenuEvent(QContextMenuEvent* event)
{
    if (const auto items = menuAt(event->pos()))
        popUpLaneMenu(*items, this, event->globalPos());
}

void KeystrokeLaneContent::resizeEvent(QResizeEvent*)
{
    // A new width moves every pill's centre, and the open field has to move with its pill.
    placeEditor();
}
