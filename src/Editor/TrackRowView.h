// One media track of the timeline: the header cell (expand chevron, icon,
// name, the mute or camera badge, the mask spinner, the volume badge), the
// inline volume slider, the content strip and, while expanded, one lane row
// per automation lane (divider with its tap zone, lane header with title and
// controls, lane body).
//
// The row owns no editing data: the panel pushes copies of the player's
// values into it, and every action leaves through a callback. Its one state
// of its own is whether the inline volume slider is open. Lane rows are kept
// by position; a lane body's content is made anew only when the kind of lane
// at its position changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "Editor/AutomationLaneContent.h"
#include "Editor/TimelineViewport.h"
#include "Model/TrackState.h"

class QLabel;
class QSlider;
class QVBoxLayout;
class TimelineSpinner;
class TrackHeaderButton;
class TrackStripView;
class TrackLaneRow;

// The content of a lane body, made by the panel for a lane kind and updated
// in place with each new record.
class TrackLaneContentView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport) = 0;
};
using TrackLaneContentFactory
    = std::function<TrackLaneContentView*(const AutomationLaneContent& lane, QWidget* parent)>;

class TrackRowView : public QWidget {
    Q_OBJECT
public:
    explicit TrackRowView(const TrackState& track, QWidget* parent = nullptr);
    ~TrackRowView() override;

    void setTrack(const TrackState& track);
    void setViewport(const TimelineViewport& viewport);
    void setExpansion(bool isExpanded, bool canExpand);
    void setAutomationLanes(const std::vector<AutomationLaneContent>& lanes);
    void setHasVolumeAutomation(bool hasVolumeAutomation);
    void setMaskGeneration(bool isGenerating, double progress);
    void setLaneContentFactory(TrackLaneContentFactory factory) { m_laneFactory = std::move(factory); }

    void setOnSelect(std::function<void()> callback) { m_onSelect = std::move(callback); }
    void setOnMute(std::function<void()> callback) { m_onMute = std::move(callback); }
    void setOnVolumeChange(std::function<void(float)> callback) { m_onVolumeChange = std::move(callback); }
    void setOnToggleExpand(std::function<void()> callback) { m_onToggleExpand = std::move(callback); }

    // The content strip, which takes the strip's own inputs and callbacks.
    TrackStripView* strip() const { return m_strip; }
    const TrackState& track() const { return m_track; }
    bool isExpanded() const { return m_isExpanded; }
    bool showVolumeSlider() const { return m_showVolumeSlider; }
    int laneCount() const { return int(m_laneRows.size()); }
    TrackLaneRow* laneRow(int index) const { return m_laneRows.at(std::size_t(index)); }

    // Parts the tests and screenshots reach.
    TrackHeaderButton* chevron() const { return m_chevron; }
    TrackHeaderButton* trackBadge() const { return m_trackBadge; }
    TrackHeaderButton* volumeBadge() const { return m_volumeBadge; }
    QWidget* volumeControl() const { return m_volumeControl; }
    QSlider* volumeSlider() const { return m_volumeSlider; }
    QLabel* volumeLevelLabel() const { return m_volumeLevel; }
    TimelineSpinner* maskSpinner() const { return m_maskSpinner; }
    QWidget* headerCell() const { return m_header; }

    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshHeader();
    void refreshIcons();
    void refreshVolumeControl();
    void placeVolumeControl();
    void select();

    TrackState m_track;
    TimelineViewport m_viewport;
    bool m_isExpanded = false;
    bool m_canExpand = false;
    bool m_hasVolumeAutomation = false;
    bool m_showVolumeSlider = false;
    bool m_isMaskGenerating = false;
    double m_maskProgress = 0;
    std::function<void()> m_onSelect;
    std::function<void()> m_onMute;
    std::function<void(float)> m_onVolumeChange;
    std::function<void()> m_onToggleExpand;
    TrackLaneContentFactory m_laneFactory;
    std::vector<AutomationLaneContent> m_lanes;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    TrackHeaderButton* m_chevron = nullptr;
    QWidget* m_chevronSpace = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    TrackHeaderButton* m_trackBadge = nullptr;
    TimelineSpinner* m_maskSpinner = nullptr;
    TrackHeaderButton* m_volumeBadge = nullptr;
    QWidget* m_volumeControl = nullptr;
    QWidget* m_volumeContent = nullptr;
    QLabel* m_speaker = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QLabel* m_volumeLevel = nullptr;
    TrackStripView* m_strip = nullptr;
    std::vector<TrackLaneRow*> m_laneRows;
    int m_paintCount = 0;
};

// One lane under an expanded track: divider, header cell, body.
class TrackLaneRow : public QWidget {
    Q_OBJECT
public:
    // `parent` is the track row, which also holds the divider's tap zone.
    TrackLaneRow(TrackID track, QWidget* parent);
    ~TrackLaneRow() override;

    // Applies the lane's title, controls and content; the content view is
    // made anew only when the lane's kind differs from the last one's, the
    // control buttons only when their number or kinds change.
    void setLane(
        const AutomationLaneContent& lane, const TimelineViewport& viewport, const TrackLaneContentFactory& factory);
    // Only the content follows a new viewport; the controls stay.
    void setViewport(const TimelineViewport& viewport);
    void setOnSelect(std::function<void()> callback) { m_onSelect = std::move(callback); }

    QString title() const;
    QWidget* controls() const { return m_controls; }
    QWidget* body() const { return m_body; }
    TrackLaneContentView* content() const { return m_content; }
    std::size_t kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeTapZone();

    TrackID m_track;
    AutomationLaneContent m_lane = NoAutomationLane {};
    TimelineViewport m_viewport;
    std::size_t m_kind = std::size_t(-1);
    std::function<void()> m_onSelect;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_controls = nullptr;
    QWidget* m_body = nullptr;
    TrackLaneContentView* m_content = nullptr;
    QWidget* m_tapZone = nullptr;
};
