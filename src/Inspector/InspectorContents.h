// The named pieces of the inspector's content, one builder each: the item
// editors and the contents of the tab pages' sections. The content switch
// (InspectorPanel) calls these and nothing else, so a page or an editor
// arrives by changing its one builder here. Pieces not built yet are named
// stand-ins. Every builder returns a new piece owned by `parent`.
#pragma once

#include "Inspector/InspectorContent.h"
#include "Model/TrackID.h"
#include "Model/Uuid.h"

namespace InspectorContents {
// Item editors, by the selection's identifiers.
InspectorContent* zoomRangeEditor(Uuid id, QWidget* parent);
InspectorContent* speedRangeEditor(Uuid id, QWidget* parent);
InspectorContent* cameraKeyframeEditor(Uuid id, QWidget* parent);
InspectorContent* volumeKeyframeEditor(TrackID track, Uuid id, QWidget* parent);
InspectorContent* cameraSegmentEditor(Uuid from, QWidget* parent);
InspectorContent* volumeSegmentEditor(TrackID track, Uuid from, QWidget* parent);
InspectorContent* annotationEditor(Uuid id, QWidget* parent);
InspectorContent* subtitleEditor(Uuid id, QWidget* parent);

// Rows of the tab pages' sections (the page containers add the sections).
InspectorContent* canvasSectionContent(QWidget* parent);
InspectorContent* cropSectionContent(QWidget* parent);
InspectorContent* cameraBackgroundControls(QWidget* parent);
InspectorContent* cameraFrameControls(QWidget* parent);
// One whole titled section per audio track.
InspectorContent* audioTrackSection(TrackID track, QWidget* parent);
InspectorContent* clickIndicatorControls(QWidget* parent);
InspectorContent* cursorControls(QWidget* parent);
InspectorContent* keystrokeSoundControls(QWidget* parent);
InspectorContent* keystrokeOverlayControls(QWidget* parent);
InspectorContent* subtitlesPageControls(QWidget* parent);
InspectorContent* zoomPageControls(QWidget* parent);
InspectorContent* annotationToolControls(QWidget* parent);
InspectorContent* speedPageControls(QWidget* parent);
} // namespace InspectorContents
