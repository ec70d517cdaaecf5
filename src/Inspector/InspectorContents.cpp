#include "Inspector/InspectorContents.h"

namespace InspectorContents {

namespace {
InspectorContent* standIn(const char* name, QWidget* parent)
{
    return new InspectorStandIn(QString::fromLatin1(name), parent);
}
} // namespace

InspectorContent* zoomRangeEditor(Uuid, QWidget* parent)
{
    return standIn("zoomRangeEditor", parent);
}

InspectorContent* speedRangeEditor(Uuid, QWidget* parent)
{
    return standIn("speedRangeEditor", parent);
}

InspectorContent* cameraKeyframeEditor(Uuid, QWidget* parent)
{
    return standIn("cameraKeyframeEditor", parent);
}

InspectorContent* volumeKeyframeEditor(TrackID, Uuid, QWidget* parent)
{
    return standIn("volumeKeyframeEditor", parent);
}

InspectorContent* cameraSegmentEditor(Uuid, QWidget* parent)
{
    return standIn("cameraSegmentEditor", parent);
}

InspectorContent* volumeSegmentEditor(TrackID, Uuid, QWidget* parent)
{
    return standIn("volumeSegmentEditor", parent);
}

InspectorContent* annotationEditor(Uuid, QWidget* parent)
{
    return standIn("annotationEditor", parent);
}

InspectorContent* subtitleEditor(Uuid, QWidget* parent)
{
    return standIn("subtitleEditor", parent);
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
