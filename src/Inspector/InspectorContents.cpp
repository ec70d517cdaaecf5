/*
 * Ties each builder to the concrete class behind it, so that a caller handles only
 * InspectorContent and needs none of the page and editor headers included here. The builders pass
 * on identifiers and the parent, never an item of the model; the values to show reach a piece
 * later, through setInputs. They keep no state and can be called in any order.
 */
#include "Inspector/AnnotationEditor.h"
#include "Inspector/AudioPage.h"
#include "Inspector/CameraKeyframeEditor.h"
#include "Inspector/CameraPage.h"
#include "Inspector/CanvasPage.h"
#include "Inspector/CursorPage.h"
#include "Inspector/DrawPage.h"
#include "Inspector/InspectorContents.h"
#include "Inspector/KeystrokesPage.h"
#include "Inspector/SegmentEditor.h"
#include "Inspector/SpeedPage.h"
#include "Inspector/SpeedRangeEditor.h"
#include "Inspector/SubtitleEditor.h"
#include "Inspector/SubtitlesPage.h"
#include "Inspector/VolumeKeyframeEditor.h"
#include "Inspector/ZoomPage.h"
#include "Inspector/ZoomRangeEditor.h"

namespace InspectorContents {

InspectorContent* zoomRangeEditor(Uuid id, QWidget* parent)
{
    return new ZoomRangeEditor(id, parent);
}

InspectorContent* speedRangeEditor(Uuid id, QWidget* parent)
{
    return new SpeedRangeEditor(id, parent);
}

InspectorContent* cameraKeyframeEditor(Uuid id, QWidget* parent)
{
    return new CameraKeyframeEditor(id, parent);
}

// Takes the track as well as the id because volume keyframes are kept in one lane per track:
// InspectorFormat::volumeKeyframe needs both to find one.
InspectorContent* volumeKeyframeEditor(TrackID track, Uuid id, QWidget* parent)
{
    return new VolumeKeyframeEditor(track, id, parent);
}

// Camera and volume segments share the class SegmentEditor, whose static functions choose the
// kind. A single identifier, `from`, names the segment.
InspectorContent* cameraSegmentEditor(Uuid from, QWidget* parent)
{
    return SegmentEditor::camera(from, parent);
}

InspectorContent* volumeSegmentEditor(TrackID track, Uuid from, QWidget* parent)
{
    return SegmentEditor::volume(track, from, parent);
}

InspectorContent* annotationEditor(Uuid id, QWidget* parent)
{
    return new AnnotationEditor(id, parent);
}

InspectorContent* subtitleEditor(Uuid id, QWidget* parent)
{
    return new SubtitleEditor(id, parent);
}

InspectorContent* canvasSectionContent(QWidget* parent)
{
    return new CanvasSectionContent(parent);
}

InspectorContent* cropSectionContent(QWidget* parent)
{
    return new CropSectionContent(parent);
}

InspectorContent* cameraBackgroundControls(QWidget* parent)
{
    return new CameraBackgroundControls(parent);
}

InspectorContent* cameraFrameControls(QWidget* parent)
{
    return new CameraFrameControls(parent);
}

// The same class serves whichever track is passed, so a caller wanting several tracks calls this
// once for each.
InspectorContent* audioTrackSection(TrackID track, QWidget* parent)
{
    return new AudioTrackSection(track, parent);
}

InspectorContent* clickIndicatorControls(QWidget* parent)
{
    return new ClickIndicatorControls(parent);
}

InspectorContent* cursorControls(QWidget* parent)
{
    return new CursorControls(parent);
}

InspectorContent* keystrokeSoundControls(QWidget* parent)
{
    return new KeystrokeSoundControls(parent);
}

InspectorContent* keystrokeOverlayControls(QWidget* parent)
{
    return new KeystrokeOverlayControls(parent);
}

InspectorContent* subtitlesPageControls(QWidget* parent)
{
    return new SubtitlesPageControls(parent);
}

InspectorContent* zoomPageControls(QWidget* parent)
{
    return new ZoomPageControls(parent);
}

InspectorContent* annotationToolControls(QWidget* parent)
{
    return new AnnotationToolControls(parent);
}

InspectorContent* speedPageControls(QWidget* parent)
{
    return new SpeedPageControls(parent);
}

} // namespace InspectorContents
