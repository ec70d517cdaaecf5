/*
 * Lays out the header, the overview row and the track area, and keeps them in step with the player
 * through its signals. Viewport signals lead to refreshViewport, which builds one TimelineViewport
 * and hands it to both the ruler and the overview bar. Signals that can change the rows or the
 * zoom lead to refreshHeight, which makes the parent layout read sizeHint again. Clicks and
 * scrolls run the other way, as calls on the player. The player is held by reference, so it must
 * outlive the panel.
 */
#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "Editor/AppShortcuts.h"
#include "Editor/TimelineOverviewBar.h"
#include "Editor/TimelinePaint.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineRuler.h"
#include "Editor/TimelineTracksArea.h"
#include "Editor/TimelineView.h"
#include "Editor/TimelineViewport.h"
#include "Editor/TransportView.h"
#include "Platform/Ui/Icons.h"
#include "Timeline/TimelinePlayer.h"

namespace {
QString keys(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

// A plain button whose label is a symbol, or "Fit" with a symbol on a tinted
// rounded background.
class PanelButton : public QAbstractButton {
public:
    PanelButton(const QString& symbol, const QString& text, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_text(text)
    {
        // A click on a zoom button leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        if (text.isEmpty()) {
            setFixedSize(24, 24);
        } else {
            const QFontMetrics metrics(TimelinePaint::systemFont(11, QFont::Medium));
            // The text is followed by a gap of 4 and an 11-wide symbol, with 6 of padding left and
            // right and 3 above and below. paintEvent uses the same numbers and the same font, so
            // change both together.
            setFixedSize(metrics.horizontalAdvance(text) + 11 + 4 + 12, metrics.height() + 6);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.35);
        const QColor label = TimelinePaint::color(this, "labelColor");
        if (m_text.isEmpty()) {
            // The 16-point symbol sits centred in the 24-point button, (24 - 16) / 2 = 4 from each
            // edge, and is requested at twice its drawn side.
            painter.drawImage(QRectF(4, 4, 16, 16), Icons::symbolImage(m_symbol, 32, label));
            return;
        }
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, TimelinePaint::color(this, "accentColor", isDown() ? 0.35 : 0.2));
        painter.setFont(TimelinePaint::systemFont(11, QFont::Medium));
        painter.setPen(label);
        const QRectF inner = QRectF(rect()).adjusted(6, 3, -6, -3);
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, m_text);
        painter.drawImage(
            QRectF(inner.right() - 11, inner.center().y() - 5.5, 11, 11), Icons::symbolImage(m_symbol, 22, label));
    }

private:
    QString m_symbol;
    QString m_text;
};
} // namespace

TimelinePanel::TimelinePanel(TimelinePlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(30);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(int(TimelineGeometry::padding), 0, int(TimelineGeometry::padding), 0);
    headerLayout->setSpacing(int(TimelineGeometry::padding));
    auto* zoomColumn = new QWidget(header);
    zoomColumn->setFixedWidth(int(TimelineGeometry::headerWidth));
    auto* zoomLayout = new QHBoxLayout(zoomColumn);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(4);
    m_zoomOut = new PanelButton(QStringLiteral("minus.magnifyingglass"), {}, zoomColumn);
    m_zoomOut->setToolTip(QStringLiteral("Zoom Out (%1)").arg(keys(AppShortcuts::zoomOut())));
    m_fit = new PanelButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Fit"), zoomColumn);
    m_fit->setToolTip(QStringLiteral("Fit All (%1)").arg(keys(AppShortcuts::fitAll())));
    m_zoomIn = new PanelButton(QStringLiteral("plus.magnifyingglass"), {}, zoomColumn);
    m_zoomIn->setToolTip(QStringLiteral("Zoom In (%1)").arg(keys(AppShortcuts::zoomIn())));
    zoomLayout->addWidget(m_zoomOut);
    zoomLayout->addWidget(m_fit);
    zoomLayout->addWidget(m_zoomIn);
    // Takes up the spare width, so the buttons stay at the left when Fit is hidden.
    zoomLayout->addStretch(1);
    connect(m_zoomOut, &QAbstractButton::clicked, this, [this] { m_player.zoomTimelineOut(); });
    connect(m_fit, &QAbstractButton::clicked, this, [this] { m_player.zoomTimelineToFit(); });
    connect(m_zoomIn, &QAbstractButton::clicked, this, [this] { m_player.zoomTimelineIn(); });
    m_ruler = new TimelineRuler(header);
    headerLayout->addWidget(zoomColumn);
    headerLayout->addWidget(m_ruler, 1);
    column->addWidget(header);

    // The bar sits in a row of its own so that hiding the row also takes its 14 points out of the
    // column.
    m_overviewRow = new QWidget(this);
    m_overviewRow->setFixedHeight(14);
    m_overviewLayout = new QVBoxLayout(m_overviewRow);
    m_overviewLayout->setContentsMargins(int(TimelineGeometry::laneOffset), 0, int(TimelineGeometry::padding), 0);
    m_overview = new TimelineOverviewBar(m_overviewRow);
    m_overviewLayout->addWidget(m_overview);
    // Passing the current zoom level back makes this a pure scroll: only the start changes.
    m_overview->setOnScroll(
        [this](double start) { m_player.setTimelineViewport(m_player.timelineZoomLevel(), start); });
    connect(&player, &TimelinePlayer::currentTimeChanged, this,
        [this] { m_overview->setCurrentTime(m_player.currentTime()); });
    column->addWidget(m_overviewRow);

    m_area = new TimelineTracksArea(player, this);
    column->addWidget(m_area, 1);

    // The braced list needs a single element type, so a signal added here must have the same
    // signature as the others. The same holds for the list below.
    for (auto signal : { &TimelinePlayer::visibleStartTimeChanged, &TimelinePlayer::timelineZoomLevelChanged,
             &TimelinePlayer::durationChanged, &TimelinePlayer::visibleDurationChanged })
        connect(&player, signal, this, &TimelinePanel::refreshViewport);
    // The zoom signal is in both lists because zoom changes the overview row's visibility and also
    // the height.
    for (auto signal :
        { &TimelinePlayer::tracksChanged, &TimelinePlayer::expandedLanesChanged, &TimelinePlayer::annotationsChanged,
            &TimelinePlayer::keystrokeEventsChanged, &TimelinePlayer::subtitlesChanged,
            &TimelinePlayer::isGeneratingSubtitlesChanged, &TimelinePlayer::timelineZoomLevelChanged })
        connect(&player, signal, this, &TimelinePanel::refreshHeight);
    // The signals report later changes only, so the first state has to be pulled in here.
    refreshViewport();
    refreshHeight();
}

QWidget* TimelinePanel::makeForEditor(TimelineView& view, QWidget* parent)
{
    auto* panel = new TimelinePanel(view.player(), parent);
    // The callback keeps a reference to the view, so the view must outlive any use of it by the
    // track area.
    panel->tracksArea()->setOnDeleteTrim([&view] { view.applyTrimFromKeyboard(); });
    return panel;
}

QWidget* TimelinePanel::makeTransportForEditor(TimelineView& view, QWidget* parent)
{
    return new TransportView(view.player(), parent);
}

// Three tracks with two expanded lanes at zoom 2 take 66 + 144 + 2 + 44 = 256, and 242 at zoom 1.
// The max keeps zero tracks from subtracting a separator, leaving just the 30 of the header.
int TimelinePanel::panelHeight(int trackCount, int expandedLaneCount, double zoomLevel)
{
    return 33 * expandedLaneCount + 48 * trackCount + std::max(trackCount - 1, 0) + (zoomLevel > 1 ? 44 : 30);
}

int TimelinePanel::panelHeight() const
{
    return panelHeight(int(m_player.tracks().size()), m_player.expandedLaneCount(), m_player.timelineZoomLevel());
}

// The height is computed afresh from the player, not read from m_lastHeight, which serves only to
// detect changes.
QSize TimelinePanel::sizeHint() const
{
    return { 900, panelHeight() };
}

void TimelinePanel::refreshViewport()
{
    const TimelineViewport viewport = TimelineViewport::of(m_player);
    m_ruler->setViewport(viewport);
    m_overview->setViewport(viewport);
    m_overview->setCurrentTime(m_player.currentTime());
    // The same test as in panelHeight. The two must agree, or the reserved height would not match
    // the rows shown.
    const bool zoomed = viewport.zoomLevel > 1;
    // Zoom Out is disabled but keeps its place, whereas Fit disappears and lets Zoom In move left.
    m_zoomOut->setEnabled(zoomed);
    m_fit->setVisible(zoomed);
    m_overviewRow->setVisible(zoomed);
}

void TimelinePanel::refreshHeight()
{
    const int height = panelHeight();
    // Many of the connected signals can leave the height as it was, and this spares the parent a
    // new layout pass. The initial -1 lets the first call through.
    if (height == m_lastHeight)
        return;
    m_lastHeight = height;
    updateGeometry();
}
