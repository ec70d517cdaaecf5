// One automation lane of an expanded track row: its items (copies of the
// player's lists), the selected id and the callbacks through which every
// edit leaves the lane. The timeline panel builds fresh records from the
// player on list and selection changes; lanes never change an item.
// Every callback is optional: an absent one makes its action do nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QString>

#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineKeystrokeEvent.h"
#include "Model/TimelineSpeedRange.h"
#include "Model/TimelineSubtitle.h"
#include "Model/TimelineVolumeKeyframe.h"
#include "Model/TimelineZoomRange.h"
#include "Model/Uuid.h"

using OptionalUuid = std::optional<Uuid>;
template <class... Args> using LaneCallback = std::function<void(Args...)>;

struct ZoomAutomationLane {
    std::vector<TimelineZoomRange> zoomRanges;
    OptionalUuid selectedZoomRangeId;
    LaneCallback<OptionalUuid> onSelectZoomRange;
    LaneCallback<Uuid> onDeleteZoomRange;
    LaneCallback<Uuid, double> onUpdateZoomRangeScale;
    LaneCallback<Uuid> onToggleZoomRangeEnabled;
    LaneCallback<Uuid, double> onMoveZoomRange;
    LaneCallback<Uuid, std::optional<double>, std::optional<double>> onResizeZoomRange;
    LaneCallback<double> onAddZoomRange;
    LaneCallback<> onRegenerateZoomRanges;
    LaneCallback<> onAddZoomRangeAtPlayhead;
};

struct SpeedAutomationLane {
    std::vector<TimelineSpeedRange> speedRanges;
    OptionalUuid selectedSpeedRangeId;
    LaneCallback<OptionalUuid> onSelectSpeedRange;
    LaneCallback<Uuid> onDeleteSpeedRange;
    LaneCallback<Uuid, double> onUpdateSpeedRangeSpeed;
    LaneCallback<Uuid> onToggleSpeedRangeEnabled;
    LaneCallback<Uuid, double> onMoveSpeedRange;
    LaneCallback<Uuid, std::optional<double>, std::optional<double>> onResizeSpeedRange;
    LaneCallback<> onAddSpeedRangeAtPlayhead;
};

struct CameraPiPAutomationLane {
    std::vector<TimelineCameraPiPEvent> keyframes;
    OptionalUuid selectedKeyframeId;
    LaneCallback<Uuid> onSelectKeyframe;
    LaneCallback<Uuid, double> onDragKeyframe;
    LaneCallback<double> onAddKeyframe;
    LaneCallback<Uuid> onDeleteKeyframe;
    LaneCallback<Uuid> onJumpToKeyframe;
    LaneCallback<Uuid, double, double> onUpdateKeyframePosition;
    LaneCallback<> onAddKeyframeAtPlayhead;
};

// One audio track's volume keyframes; the panel binds the track into the
// callbacks.
struct VolumeAutomationLane {
    std::vector<TimelineVolumeKeyframe> keyframes;
    OptionalUuid selectedKeyframeId;
    LaneCallback<Uuid> onSelectKeyframe;
    LaneCallback<Uuid, double, float> onDragKeyframe;
    LaneCallback<double> onAddKeyframe;
    LaneCallback<Uuid> onDeleteKeyframe;
    LaneCallback<Uuid, float> onUpdateKeyframeValue;
    LaneCallback<Uuid> onJumpToKeyframe;
    LaneCallback<> onAddKeyframeAtPlayhead;
};

struct AnnotationAutomationLane {
    std::vector<TimelineAnnotation> annotations;
    OptionalUuid selectedAnnotationId;
    LaneCallback<OptionalUuid> onSelectAnnotation;
    LaneCallback<Uuid> onDeleteAnnotation;
    LaneCallback<Uuid, double> onMoveAnnotation;
    LaneCallback<Uuid, std::optional<double>, std::optional<double>> onResizeAnnotation;
    LaneCallback<> onAddAnnotationAtPlayhead;
};

struct SubtitleAutomationLane {
    std::vector<TimelineSubtitle> subtitles;
    OptionalUuid selectedSubtitleId;
    bool isGenerating = false;
    double generationProgress = 0;
    LaneCallback<OptionalUuid> onSelectSubtitle;
    LaneCallback<Uuid> onDeleteSubtitle;
    LaneCallback<Uuid, double> onMoveSubtitle;
    LaneCallback<Uuid, std::optional<double>, std::optional<double>> onResizeSubtitle;
    LaneCallback<> onGenerateSubtitles;
    LaneCallback<> onDeleteAllSubtitles;
};

struct KeystrokeAutomationLane {
    std::vector<TimelineKeystrokeEvent> keystrokeEvents;
    OptionalUuid selectedKeystrokeId;
    LaneCallback<OptionalUuid> onSelectKeystroke;
    LaneCallback<Uuid> onDeleteKeystroke;
    LaneCallback<Uuid, double> onMoveKeystroke;
    LaneCallback<Uuid, QString> onUpdateText;
    LaneCallback<Uuid> onToggleKeystroke;
    LaneCallback<> onDeleteAllKeystrokes;
};

// A lane row with no title, no controls and no content.
struct NoAutomationLane { };

// The cases in declaration order: zoom, speed, cameraPiP, volume,
// annotations, subtitles, keystrokes, none.
using AutomationLaneContent = std::variant<ZoomAutomationLane, SpeedAutomationLane, CameraPiPAutomationLane,
    VolumeAutomationLane, AnnotationAutomationLane, SubtitleAutomationLane, KeystrokeAutomationLane, NoAutomationLane>;

// "Zoom", "Speed", "Position", "Volume", "Annotations", "Subtitles",
// "Keystrokes"; none for the empty lane.
std::optional<QString> automationLaneTitle(const AutomationLaneContent& lane);
