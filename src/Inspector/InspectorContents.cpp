#include "Inspector/AnnotationEditor.h"
#include "Inspector/CameraKeyframeEditor.h"
#include "Inspector/InspectorContents.h"
#include "Inspector/SegmentEditor.h"
#include "Inspector/SpeedRangeEditor.h"
#include "Inspector/SubtitleEditor.h"
#include "Inspector/VolumeKeyframeEditor.h"
#include "Inspector/ZoomRangeEditor.h"

namespace InspectorContents {

namespace {
InspectorContent* standIn(const char* name, QWidget* parent)
{
    return new InspectorStandIn(QString::fromLatin1(name), parent);
}
} // namespace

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

InspectorContent* volumeKeyframeEditor(TrackID track, Uuid id, QWidget* parent)
{
    return new VolumeKeyframeEditor(track, id, parent);
}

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
    return standIn("canvasSectionContent", parent);
}

InspectorContent* cropSectionContent(QWidget* parent)
{
    return standIn("cropSectionContent", parent);
}

InspectorContent* cameraBackgroundControls(QWidget* parent)
{
    return standIn("cameraBackgroundControls", parent);
}

InspectorContent* cameraFrameControls(QWidget* parent)
{
    return standIn("cameraFrameControls", parent);
}

InspectorContent* audioTrackSection(TrackID, QWidget* parent)
{
    return standIn("audioTrackSection", parent);
}

InspectorContent* clickIndicatorControls(QWidget* parent)
{
    return standIn("clickIndicatorControls", parent);
}

InspectorContent* cursorControls(QWidget* parent)
{
    return standIn("cursorControls", parent);
}

InspectorContent* keystrokeSoundControls(QWidget* parent)
{
    return standIn("keystrokeSoundControls", parent);
}

InspectorContent* keystrokeOverlayControls(QWidget* parent)
{
    return standIn("keystrokeOverlayControls", parent);
}

InspectorContent* subtitlesPageControls(QWidget* parent)
{
    return standIn("subtitlesPageControls", parent);
}

InspectorContent* zoomPageControls(QWidget* parent)
{
    return standIn("zoomPageControls", parent);
}

InspectorContent* annotationToolControls(QWidget* parent)
{
    return standIn("annotationToolControls", parent);
}

InspectorContent* speedPageControls(QWidget* parent)
{
    return standIn("speedPageControls", parent);
}

} // namespace InspectorContents
