/*
 * Derives the panel's header texts and content key from the selection and the active tab, without
 * keeping any state. showsItemEditor() makes the basic choice, and the other functions that take a
 * selection call it first, so title, track text and key agree on whether an item or a tab is
 * shown. It also guards their access to the optional selection.
 */
#include "Inspector/InspectorPanelFrame.h"
#include "Inspector/InspectorStyle.h"

namespace InspectorPanelFrame {

using Kind = TimelineSelection::Kind;

bool showsItemEditor(const std::optional<TimelineSelection>& selection)
{
    if (!selection)
        return false;
    switch (selection->kind()) {
    case Kind::track:
    case Kind::keystroke:
        return false;
    // A newly added kind lands here and counts as an item editor, so headerTitle() and
    // InspectorPanel::buildContent() each need a case for it; without one they fall back to the
    // tab.
    default:
        return true;
    }
}

QString headerTitle(const std::optional<TimelineSelection>& selection, InspectorTab activeTab)
{
    if (showsItemEditor(selection)) {
        switch (selection->kind()) {
        case Kind::zoomRange:
            return QStringLiteral("Zoom Range");
        case Kind::speedRange:
            return QStringLiteral("Speed Range");
        case Kind::cameraPiPKeyframe:
            return QStringLiteral("Camera Keyframe");
        case Kind::volumeKeyframe:
            return QStringLiteral("Volume Keyframe");
        case Kind::cameraPiPSegment:
        case Kind::volumeSegment:
            return QStringLiteral("Easing Curve");
        case Kind::annotation:
            return QStringLiteral("Annotation");
        case Kind::subtitle:
            return QStringLiteral("Subtitle");
        case Kind::track:
        case Kind::keystroke:
            break;
        }
    }
    return InspectorStyle::text(title(activeTab));
}

QString trackName(TrackID track)
{
    switch (track) {
    case TrackID::screen:
        return QStringLiteral("Screen");
    case TrackID::systemAudio:
        return QStringLiteral("System Audio");
    case TrackID::mic:
        return QStringLiteral("Microphone");
    case TrackID::camera:
        return QStringLiteral("Camera");
    }
    return {};
}

QString headerTrackText(const std::optional<TimelineSelection>& selection)
{
    if (!showsItemEditor(selection))
        return {};
    return QStringLiteral("on ") + trackName(selection->trackID());
}

ContentKey contentKey(const std::optional<TimelineSelection>& selection, InspectorTab activeTab)
{
    ContentKey key;
    if (!showsItemEditor(selection)) {
        // The item fields keep their defaults, so selecting a track or a keystroke gives the same
        // key as no selection, and the tab's page is not rebuilt.
        key.tab = activeTab;
        return key;
    }
    // The tab field keeps its default here, so a change of tab leaves an open item editor in
    // place.
    key.itemEditor = true;
    key.kind = selection->kind();
    key.id = selection->id();
    key.track = selection->trackID();
    return key;
}

} // namespace InspectorPanelFrame
