// What the inspector panel's frame shows for a selection and an active tab:
// whether an item editor applies, the header's title and track, and the key
// that names the shown content (a new key means new content widgets).
#pragma once

#include <optional>

#include <QString>

#include "Inspector/InspectorTab.h"
#include "Model/TimelineSelection.h"

namespace InspectorPanelFrame {
// True for every item selection except a keystroke; false for a track, a
// keystroke and nothing.
bool showsItemEditor(const std::optional<TimelineSelection>& selection);
// "Zoom Range", "Easing Curve"... for an item editor; the tab's title otherwise.
QString headerTitle(const std::optional<TimelineSelection>& selection, InspectorTab activeTab);
// "Screen", "System Audio", "Microphone", "Camera".
QString trackName(TrackID track);
// "on " and the selection's track name while an item editor shows; empty otherwise.
QString headerTrackText(const std::optional<TimelineSelection>& selection);

// The identity of the shown content: the tab for a tab page; the selection's
// kind, item and track for an item editor (the tab does not matter then).
struct ContentKey {
    bool itemEditor = false;
    InspectorTab tab = InspectorTab::screen;
    TimelineSelection::Kind kind = TimelineSelection::Kind::track;
    Uuid id;
    TrackID track = TrackID::screen;
    friend bool operator==(const ContentKey&, const ContentKey&) = default;
};
ContentKey contentKey(const std::optional<TimelineSelection>& selection, InspectorTab activeTab);
} // namespace InspectorPanelFrame
