// The lower region of an editor window: the header row (zoom buttons and the
// time ruler), the overview row while zoomed in, and the track area. It owns
// no editing logic: it hands the player's data to the timeline's views and
// binds their callbacks to the player's operations.
#pragma once

#include <functional>

#include <QWidget>

class QAbstractButton;
class QVBoxLayout;
class TimelinePlayer;
class TimelineRuler;
class TimelineOverviewBar;
class TimelineTracksArea;
class TimelineView;

class TimelinePanel : public QWidget {
    Q_OBJECT
public:
    explicit TimelinePanel(TimelinePlayer& player, QWidget* parent = nullptr);
    // The editor window's timeline panel and transport bar over its player;
    // the trim box's trash goes through the window, which offers the trim
    // warning when the player refuses.
    static QWidget* makeForEditor(TimelineView& view, QWidget* parent);
    static QWidget* makeTransportForEditor(TimelineView& view, QWidget* parent);

    // 33 per lane under expanded tracks, 48 per track, 1 between tracks, and
    // the header (30) plus the overview row (14) while zoomed in.
    static int panelHeight(int trackCount, int expandedLaneCount, double zoomLevel);
    int panelHeight() const;

    TimelineRuler* ruler() const { return m_ruler; }
    TimelineTracksArea* tracksArea() const { return m_area; }
    TimelineOverviewBar* overviewBar() const { return m_overview; }
    QAbstractButton* zoomInButton() const { return m_zoomIn; }
    QSize sizeHint() const override;

private:
    void refreshViewport();
    void refreshHeight();

    TimelinePlayer& m_player;
    TimelineRuler* m_ruler = nullptr;
    TimelineTracksArea* m_area = nullptr;
    QWidget* m_overviewRow = nullptr;
    QVBoxLayout* m_overviewLayout = nullptr;
    TimelineOverviewBar* m_overview = nullptr;
    QAbstractButton* m_zoomOut = nullptr;
    QAbstractButton* m_fit = nullptr;
    QAbstractButton* m_zoomIn = nullptr;
    int m_lastHeight = -1;
};
