/*
 * Builds one track's row: a header with name and badges beside the track's strip, and below it one
 * lane row per automation lane while expanded. The setters compare and store new state, then pass
 * it to the strip, the lane rows or refreshHeader, which derives the header's look from the stored
 * fields. User actions leave through callbacks, while the open state of the volume slider is held
 * here. The lane rows keep their own copy of lane and viewport and create their content through a
 * factory. Strip and lane bodies share the same margins, so a time has one x in both.
 */
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "Editor/TimelinePaint.h"
#include "Editor/TimelineTexts.h"
#include "Editor/TrackHeaderButton.h"
#include "Editor/TrackLaneControls.h"
#include "Editor/TrackRowView.h"
#include "Editor/TrackStripView.h"
#include "Platform/Ui/Icons.h"

namespace {
constexpr int sliderSteps = 2000; // the slider's 0…2 in thousandths

QPixmap symbolPixmap(const QWidget* widget, const QString& symbol, int points)
{
    const qreal ratio = widget->devicePixelRatioF();
    // The image is requested in device pixels and then marked with the ratio, so it is laid out in
    // points: 14 points on a screen of ratio 2 is a 28-pixel request shown 14 wide.
    QImage image = Icons::symbolImage(symbol, int(points * ratio), TimelinePaint::color(widget, "secondaryLabelColor"));
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

// A control laid over the header cell: it hides what lies beneath with the
// row's background.
class HeaderOverlay final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), TimelinePaint::color(this, "controlBackgroundColor"));
    }
};

bool isAudio(const TrackState& track)
{
    return track.type == TrackState::TrackType::audio;
}

// Every id other than screen and camera gets the waveform.
QString iconSymbol(TrackID id)
{
    switch (id) {
    case TrackID::screen:
        return QStringLiteral("display");
    case TrackID::camera:
        return QStringLiteral("camera");
    default:
        return QStringLiteral("waveform");
    }
}
} // namespace

TrackRowView::TrackRowView(const TrackState& track, QWidget* parent)
    : QWidget(parent)
    , m_track(track)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* cell = new QWidget(this);
    cell->setFixedHeight(TimelineGeometry::stripHeight + 2 * TimelineGeometry::stripPadding);
    auto* cellLayout = new QHBoxLayout(cell);
    // Margin, header and spacing add up to 8 + 172 + 8 = 188, the shared lane offset, and the
    // right margin is the 8 pt at which the time axis ends. Changing one of them here alone would
    // shift the strip against the ruler.
    cellLayout->setContentsMargins(int(TimelineGeometry::padding), TimelineGeometry::stripPadding,
        int(TimelineGeometry::padding), TimelineGeometry::stripPadding);
    cellLayout->setSpacing(int(TimelineGeometry::padding));

    m_header = new QWidget(cell);
    m_header->setFixedWidth(int(TimelineGeometry::headerWidth));
    m_header->installEventFilter(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(8);
    auto* nameGroup = new QHBoxLayout;
    nameGroup->setSpacing(2);
    m_chevron = new TrackHeaderButton(TrackHeaderButton::Style::plainSymbol, m_header);
    connect(m_chevron, &QAbstractButton::clicked, this, [this] {
        if (m_onToggleExpand)
            m_onToggleExpand();
    });
    // Takes the chevron's place, at the same size, on a track that cannot expand, so icons and
    // names line up across rows.
    m_chevronSpace = new QWidget(m_header);
    m_chevronSpace->setFixedSize(20, 20);
    m_icon = new QLabel(m_header);
    m_icon->setFixedWidth(16);
    m_icon->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(m_header);
    m_name->setFont(TimelinePaint::systemFont(11));
    m_name->setWordWrap(true);
    // Room for two wrapped lines; a longer name is cut rather than making the row taller.
    m_name->setMaximumHeight(QFontMetrics(m_name->font()).lineSpacing() * 2 + 2);
    nameGroup->addWidget(m_chevron);
    nameGroup->addWidget(m_chevronSpace);
    nameGroup->addWidget(m_icon);
    nameGroup->addWidget(m_name, 1);
    headerLayout->addLayout(nameGroup, 1);

    m_trackBadge = new TrackHeaderButton(TrackHeaderButton::Style::badge, m_header);
    // The badge serves both audio tracks and the camera, and both report through m_onMute. Nothing
    // changes here on the click; the badge follows once the new state arrives through setTrack.
    connect(m_trackBadge, &QAbstractButton::clicked, this, [this] {
        if (m_onMute)
            m_onMute();
    });
    headerLayout->addWidget(m_trackBadge);
    m_maskSpinner = new TimelineSpinner(12, m_header);
    headerLayout->addWidget(m_maskSpinner);
    m_volumeBadge = new TrackHeaderButton(TrackHeaderButton::Style::badge, m_header);
    connect(m_volumeBadge, &QAbstractButton::clicked, this, [this] {
        // Only this row's view state flips. The track is untouched, so the header is refreshed
        // directly.
        m_showVolumeSlider = !m_showVolumeSlider;
        refreshHeader();
    });
    headerLayout->addWidget(m_volumeBadge);
    cellLayout->addWidget(m_header);

    // The inline volume control opens over the header column, left of the
    // badges, on the row's own background: the strip keeps its width, so a
    // time sits at the same x in every track and on the ruler.
    m_volumeControl = new HeaderOverlay(cell);
    auto* overlayLayout = new QHBoxLayout(m_volumeControl);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    // The contents sit in their own child so that they can be dimmed without making the overlay's
    // background see-through.
    m_volumeContent = new QWidget(m_volumeControl);
    overlayLayout->addWidget(m_volumeContent);
    auto* volumeLayout = new QHBoxLayout(m_volumeContent);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(4);
    m_speaker = new QLabel(m_volumeContent);
    m_volumeSlider = new QSlider(Qt::Horizontal, m_volumeContent);
    m_volumeSlider->setRange(0, sliderSteps);
    m_volumeSlider->setFixedWidth(60);
    m_volumeSlider->setFocusPolicy(Qt::NoFocus);
    // Refreshes run under a signal blocker, so only the user's moves report.
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) {
        // Half the steps stand for a volume of 1, so a slider value of 1500 reports 1.5.
        if (m_onVolumeChange)
            m_onVolumeChange(float(value) / float(sliderSteps / 2));
    });
    m_volumeLevel = new QLabel(m_volumeContent);
    m_volumeLevel->setFont(TimelinePaint::monoFont(9));
    m_volumeLevel->setFixedWidth(38);
    m_volumeLevel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeLayout->addWidget(m_speaker);
    volumeLayout->addWidget(m_volumeSlider);
    volumeLayout->addWidget(m_volumeLevel);
    m_volumeControl->hide();

    // The strip gets its id here, and setTrack later passes on only existence and reason, so a row
    // stays with the track it was created for.
    m_strip = new TrackStripView(track.id, cell);
    // A track missing from the first state is dimmed from the start: later
    // states reach the strip only when they differ.
    m_strip->setExists(track.exists, QString::fromStdString(track.unavailableReason));
    cellLayout->addWidget(m_strip, 1);
    m_column->addWidget(cell);

    // Last, because it touches the widgets created above, and it sets which of them are shown.
    refreshHeader();
}

TrackRowView::~TrackRowView() = default;

void TrackRowView::setTrack(const TrackState& track)
{
    if (track == m_track)
        return;
    m_track = track;
    m_strip->setExists(track.exists, QString::fromStdString(track.unavailableReason));
    refreshHeader();
}

void TrackRowView::setViewport(const TimelineViewport& viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    m_strip->setViewport(viewport);
    // Rows exist only while expanded. One created later gets the stored viewport through setLane,
    // so nothing is missed while collapsed.
    for (TrackLaneRow* row : m_laneRows)
        row->setViewport(viewport);
}

void TrackRowView::setExpansion(bool isExpanded, bool canExpand)
{
    if (isExpanded == m_isExpanded && canExpand == m_canExpand)
        return;
    m_isExpanded = isExpanded;
    m_canExpand = canExpand;
    // Runs the stored lanes through the usual path, which creates or deletes the rows for the new
    // expansion.
    setAutomationLanes(m_lanes);
    refreshHeader();
}

void TrackRowView::setAutomationLanes(const std::vector<AutomationLaneContent>& lanes)
{
    // setExpansion passes m_lanes itself; there is nothing to copy then.
    if (&lanes != &m_lanes)
        m_lanes = lanes;
    // A collapsed row keeps the lane records but no lane widgets, so expanding again works without
    // the caller sending the lanes anew.
    const std::size_t shown = m_isExpanded ? m_lanes.size() : 0;
    // Rows go from the end, so the remaining ones keep their position and with it their view
    // state. Deleting a widget also takes it out of the layout.
    while (m_laneRows.size() > shown) {
        delete m_laneRows.back();
        m_laneRows.pop_back();
    }
    while (m_laneRows.size() < shown) {
        auto* row = new TrackLaneRow(m_track.id, this);
        row->setOnSelect([this] { select(); });
        m_column->addWidget(row);
        // A child created under a parent that is already visible starts hidden, so it is shown
        // explicitly.
        row->setVisible(true);
        m_laneRows.push_back(row);
    }
    // Surviving and new rows alike are refreshed; setLane decides what can be kept. From three
    // lanes to two, the third row is deleted and the first two are updated in place.
    for (std::size_t i = 0; i < shown; ++i)
        m_laneRows[i]->setLane(m_lanes[i], m_viewport, m_laneFactory);
}

void TrackRowView::setHasVolumeAutomation(bool hasVolumeAutomation)
{
    if (hasVolumeAutomation == m_hasVolumeAutomation)
        return;
    m_hasVolumeAutomation = hasVolumeAutomation;
    refreshHeader();
}

void TrackRowView::setMaskGeneration(bool isGenerating, double progress)
{
    if (isGenerating == m_isMaskGenerating && progress == m_maskProgress)
        return;
    m_isMaskGenerating = isGenerating;
    m_maskProgress = progress;
    refreshHeader();
}

void TrackRowView::select()
{
    if (m_onSelect)
        m_onSelect();
}

// Sets every header widget from the stored state, so setters need only store and call this. It
// must run after any change to the track, the expansion, the automation flag, the mask state or
// the slider's open state.
void TrackRowView::refreshHeader()
{
    m_chevron->setVisible(m_canExpand);
    m_chevronSpace->setVisible(!m_canExpand);
    m_chevron->setLabel(m_isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    m_chevron->setToolTip(m_isExpanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    refreshIcons();
    m_name->setText(QString::fromStdString(m_track.name));

    const bool audio = isAudio(m_track);
    const bool camera = m_track.id == TrackID::camera;
    // A screen track shows no badge. For the camera, isMuted means hidden: the eye is struck
    // through and the badge turns red.
    m_trackBadge->setVisible(audio || camera);
    if (audio) {
        m_trackBadge->setLabel({}, QStringLiteral("M"));
        m_trackBadge->setToolTip(QStringLiteral("Mute"));
    } else if (camera) {
        m_trackBadge->setLabel(m_track.isMuted ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
        m_trackBadge->setToolTip(m_track.isMuted ? QStringLiteral("Show Camera") : QStringLiteral("Hide Camera"));
    }
    m_trackBadge->setOn(m_track.isMuted, "systemRed");
    m_maskSpinner->setVisible(camera && m_isMaskGenerating);
    m_maskSpinner->setToolTip(TimelineTexts::maskProgressTooltip(m_maskProgress));

    // An expanded audio row has neither the volume badge nor the slider, but m_showVolumeSlider is
    // kept, so a slider left open returns on collapse.
    const bool volumeShown = audio && !m_isExpanded;
    m_volumeBadge->setVisible(volumeShown);
    // Automation disables the badge without closing an open slider, which stays visible but dimmed
    // and disabled.
    m_volumeBadge->setEnabled(!m_hasVolumeAutomation);
    m_volumeBadge->setToolTip(
        m_hasVolumeAutomation ? QStringLiteral("Controlled by automation") : QStringLiteral("Volume"));
    m_volumeBadge->setLabel(TimelineTexts::volumeSymbol(m_track.volume));
    m_volumeBadge->setOn(m_showVolumeSlider, "systemBlue");
    // After the badges have been shown or hidden, because the overlay's width depends on which of
    // them are there.
    refreshVolumeControl();
}

// The symbols are drawn in the appearance's colours: again on every change
// of palette or style.
void TrackRowView::refreshIcons()
{
    m_icon->setPixmap(symbolPixmap(this, iconSymbol(m_track.id), 14));
    m_speaker->setPixmap(symbolPixmap(this, QStringLiteral("speaker.fill"), 10));
}

void TrackRowView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshIcons();
}

void TrackRowView::refreshVolumeControl()
{
    const bool shown = isAudio(m_track) && !m_isExpanded && m_showVolumeSlider;
    m_volumeControl->setVisible(shown);
    {
        const QSignalBlocker blocker(m_volumeSlider);
        // Rounds instead of truncating: 0.7 as a float is slightly below 0.7 and would otherwise
        // give 699 rather than 700. The slider limits a volume above 2 to its range, while the
        // text is made from the volume itself.
        m_volumeSlider->setValue(int(std::lround(double(m_track.volume) * sliderSteps / 2)));
    }
    m_volumeSlider->setEnabled(!m_hasVolumeAutomation);
    m_volumeLevel->setText(TimelineTexts::volumeText(m_track.volume));
    m_volumeControl->setToolTip(m_hasVolumeAutomation ? QStringLiteral("Controlled by automation") : QString());
    // Drawn at half opacity while automation holds the level; the
    // background stays opaque over the header.
    if (m_hasVolumeAutomation && !m_volumeContent->graphicsEffect()) {
        // The widget owns its effect, and setting a null one deletes it. The test for an existing
        // effect avoids a new one at every refresh.
        auto* effect = new QGraphicsOpacityEffect(m_volumeContent);
        effect->setOpacity(0.5);
        m_volumeContent->setGraphicsEffect(effect);
    } else if (!m_hasVolumeAutomation && m_volumeContent->graphicsEffect()) {
        m_volumeContent->setGraphicsEffect(nullptr);
    }
    placeVolumeControl();
}

void TrackRowView::placeVolumeControl()
{
    // isHidden() asks for the widget's own flag, not whether its ancestors are visible, so the
    // placement also works before the window is shown. The badges below are tested the same way.
    if (m_volumeControl->isHidden())
        return;
    // From the header's leading edge to 8 points before its first shown badge.
    const QRect header = m_header->geometry();
    // QRect::right() is the last column inside, hence the + 1. Badge positions are relative to the
    // header and need its left edge added: with the header at 8 and a mute badge at 124 inside it,
    // the end is 8 + 124 − 8 = 124, leaving 116 pt.
    int end = header.right() + 1;
    for (QWidget* badge : { static_cast<QWidget*>(m_trackBadge), static_cast<QWidget*>(m_maskSpinner),
             static_cast<QWidget*>(m_volumeBadge) })
        if (!badge->isHidden())
            end = std::min(end, header.left() + badge->geometry().left() - 8);
    const QSize hint = m_volumeControl->sizeHint();
    // Takes the hinted width if it fits, and never goes below 0 when a badge sits at the very
    // start.
    const int width = std::max(0, std::min(hint.width(), end - header.left()));
    m_volumeControl->setGeometry(
        header.left(), header.top() + (header.height() - hint.height()) / 2, width, hint.height());
    // The overlay and the header are siblings that overlap, so the overlay has to be on top to
    // cover the name and take the mouse.
    m_volumeControl->raise();
}

bool TrackRowView::eventFilter(QObject* watched, QEvent* event)
{
    // The overlay is in no layout, so it has to follow the header's geometry by hand.
    if (watched == m_header && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeVolumeControl();
    // Presses that a child of the header does not accept reach the header itself, so a click on
    // empty space selects the track. The press is consumed here; other mouse buttons pass on.
    if (watched == m_header && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        select();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrackRowView::paintEvent(QPaintEvent*)
{
    // Counts the row background's own repaints; it has no effect on the drawing.
    ++m_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(shape, TimelinePaint::color(this, "controlBackgroundColor"));
}

// ---- Lane rows -----------------------------------------------------------------

namespace {
// The lane body's background: the track colour, faint, on a rounded rectangle.
class TrackLaneBody : public QWidget {
public:
    TrackLaneBody(TrackID track, QWidget* parent)
        : QWidget(parent)
        , m_track(track)
    {
        setFixedHeight(TimelineGeometry::laneBodyHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(
            shape, TimelinePaint::color(this, trackColorName(m_track), TimelinePaint::isDark(this) ? 0.15 : 0.12));
    }

private:
    TrackID m_track;
};
} // namespace

TrackLaneRow::TrackLaneRow(TrackID track, QWidget* parent)
    : QWidget(parent)
    , m_track(track)
{
    // 1 pt of divider, 24 of body and 4 of padding above and below make 33.
    setFixedHeight(1 + TimelineGeometry::laneBodyHeight + 2 * TimelineGeometry::laneBodyPadding);
    auto* cell = new QHBoxLayout(this);
    // The top margin leaves the first point free for the divider that paintEvent draws. The side
    // margins are those of the track's cell, which puts the body under the strip with the same
    // width.
    cell->setContentsMargins(int(TimelineGeometry::padding), 1 + TimelineGeometry::laneBodyPadding,
        int(TimelineGeometry::padding), TimelineGeometry::laneBodyPadding);
    cell->setSpacing(int(TimelineGeometry::padding));
    m_header = new QWidget(this);
    m_header->setFixedWidth(int(TimelineGeometry::headerWidth));
    m_header->installEventFilter(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    // Indents the title by the chevron's 20 pt.
    headerLayout->addSpacing(20);
    m_title = new QLabel(m_header);
    m_title->setFont(TimelinePaint::systemFont(10));
    m_title->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(m_title);
    headerLayout->addStretch(1);
    cell->addWidget(m_header);
    m_body = new TrackLaneBody(track, this);
    cell->addWidget(m_body, 1);
    // The divider's tap zone reaches 6 pt above the line, into the row above:
    // it belongs to the track row, over every lane.
    m_tapZone = new QWidget(parent);
    // The zone is the parent's child, so its presses reach this row only through the filter.
    m_tapZone->installEventFilter(this);
    placeTapZone();
}

QString TrackLaneRow::title() const
{
    return m_title->text();
}

// Takes a complete new state, in place where possible. The controls are updated or rebuilt by
// their shape, the content view is replaced only when the variant's alternative changes, and the
// content gets the new record in either case.
void TrackLaneRow::setLane(
    const AutomationLaneContent& lane, const TimelineViewport& viewport, const TrackLaneContentFactory& factory)
{
    m_lane = lane;
    m_viewport = viewport;
    m_title->setText(automationLaneTitle(lane).value_or(QString()));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, TimelinePaint::color(this, "secondaryLabelColor"));
    m_title->setPalette(palette);
    // Each refresh of the lanes comes here: the buttons change in place so
    // that one under the pointer or holding the focus stays the same widget.
    const std::vector<LaneControl> controls = laneControls(lane);
    // False means that the number or kinds of controls changed, for example when subtitle
    // generation starts and the spinner replaces the buttons. The old row is deleted before the
    // new one joins the header's layout.
    if (!updateLaneControlsRow(m_controls, controls)) {
        delete m_controls;
        m_controls = makeLaneControlsRow(controls, m_header);
        static_cast<QHBoxLayout*>(m_header->layout())->addWidget(m_controls);
    }
    if (lane.index() != m_kind) {
        // The view state of a lane belongs to its position, until the kind
        // of lane there changes.
        delete m_content;
        // The factory may be empty or return null. The body then shows only its background, and
        // later uses of m_content are guarded for that.
        m_content = factory ? factory(lane, m_body) : nullptr;
        if (m_content) {
            // The content is not in a layout: its size is set here and again in resizeEvent.
            m_content->setGeometry(m_body->rect());
            m_content->show();
        }
        // Recorded even when no content was made, so the factory is not asked again until the kind
        // changes.
        m_kind = lane.index();
    }
    if (m_content)
        m_content->setLane(lane, viewport);
}

TrackLaneRow::~TrackLaneRow()
{
    // The zone belongs to the parent, so deleting this row would otherwise leave it there, still
    // catching presses.
    delete m_tapZone;
}

void TrackLaneRow::placeTapZone()
{
    // In the parent's coordinates, from 6 pt above the divider to 6 below and as wide as the
    // header column. For a row at y 48 it covers 42 to 54, and the lane's time area stays free.
    m_tapZone->setGeometry(x(), y() - 6, int(TimelineGeometry::laneOffset), 12);
    // The zone overlaps the row above, which would get the presses if it lay on top.
    m_tapZone->raise();
    m_tapZone->show();
}

void TrackLaneRow::setViewport(const TimelineViewport& viewport)
{
    m_viewport = viewport;
    // The stored lane is sent again with the new window, so scrolling and zooming need no new lane
    // record and leave title and controls alone.
    if (m_content)
        m_content->setLane(m_lane, viewport);
}

void TrackLaneRow::resizeEvent(QResizeEvent*)
{
    // The row's layout has already resized the body when this handler runs, so its rect is the new
    // one.
    if (m_content)
        m_content->setGeometry(m_body->rect());
    placeTapZone();
}

void TrackLaneRow::moveEvent(QMoveEvent*)
{
    // The zone is a sibling and does not move along, for example when the cell above changes the
    // row's position.
    placeTapZone();
}

bool TrackLaneRow::eventFilter(QObject* watched, QEvent* event)
{
    // Header and tap zone act alike: a left press selects the track and goes no further, so it
    // does not also reach a widget beneath.
    if ((watched == m_header || watched == m_tapZone) && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (m_onSelect)
            m_onSelect();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrackLaneRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the single point that the top margin keeps free, across the full width of the row.
    painter.fillRect(QRectF(0, 0, width(), 1), TimelinePaint::color(this, "separatorColor", 0.3));
}
