// The track area of the timeline panel: one row per track of the player, 1 pt
// apart, with the playhead over them, the trim box while a trim region
// exists, and the scroll-and-zoom filter. Each player signal reaches only the
// views that show it: a playhead tick moves the playhead alone; rows take
// new lists, lanes are rebuilt on list and selection changes.
#pragma once

#include <functional>
#include <map>

#include <QWidget>

#include "Editor/TimelineViewport.h"
#include "Editor/TrackRowView.h"
#include "Model/TrackID.h"

class QVBoxLayout;
class TimelinePlayer;
class TimelinePlayhead;
class TimelineScrollZoomFilter;
class TrimRegionOverlay;

class TimelineTracksArea : public QWidget {
    Q_OBJECT
public:
    // `onDeleteTrim` answers the trim box's trash button (the window offers
    // the trim warning when the player refuses); without one the area asks
    // the player for an unforced trim.
    explicit TimelineTracksArea(TimelinePlayer& player, QWidget* parent = nullptr);

    void setOnDeleteTrim(std::function<void()> callback) { m_onDeleteTrim = std::move(callback); }
    void setLaneContentFactory(TrackLaneContentFactory factory);

    TrackRowView* row(TrackID id) const;
    TimelinePlayhead* playhead() const { return m_playhead; }
    TrimRegionOverlay* trimOverlay() const { return m_trimOverlay; }
    const TimelineViewport& viewport() const { return m_viewport; }
    // 48 per row, 33 per shown lane, 1 between rows.
    int contentHeight() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildRows();
    void refreshViewport();
    void refreshCursorEvents();
    void refreshRegions();
    void refreshTrim();
    void refreshLanes();
    void refreshExpansion();
    void refreshCollapsedKeyframes();
    void refreshWaveforms();
    void refreshVolumeAutomation();
    void refreshMask();
    void stackOverlays();

    TimelinePlayer& m_player;
    TimelineViewport m_viewport;
    QVBoxLayout* m_column = nullptr;
    std::map<TrackID, TrackRowView*> m_rows;
    TimelinePlayhead* m_playhead = nullptr;
    TrimRegionOverlay* m_trimOverlay = nullptr;
    std::function<void()> m_onDeleteTrim;
    TrackLaneContentFactory m_laneFactory;
};
