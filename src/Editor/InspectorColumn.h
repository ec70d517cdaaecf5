// The inspector column of an editor window: one InspectorPanel whose inputs
// come from the window's root view (active tab, stylings, armed tool) and its
// TimelinePlayer, and whose bindings and actions become the player's
// operations. It keeps no edit state of its own.
//
// The panel's inputs are applied again, in place, when anything they read
// changes: at most once per event-loop turn, so a drag or a focused field
// survives. When the session changes (undo, redo, a preset, a reload) the
// window's working stylings are taken from it again, without committing,
// except while a drag is writing them.
//
// Session settings written here (the keystroke settings, the click style)
// are saved with the player's no-undo settings save. Main thread only.
#pragma once

#include <memory>

#include <QWidget>

#include "Editor/EditorSlots.h"
#include "Inspector/InspectorPanelInputs.h"

class DesktopPicture;
class InspectorPanel;
struct EditState;
class PresetManager;
class TimelinePlayer;
class TimelineView;
class UserAssets;

class InspectorColumn : public QWidget {
    Q_OBJECT
public:
    struct Services {
        PresetManager* presets = nullptr; // remembers the last-used stylings; may be null
        std::shared_ptr<const InspectorPagePickers> pickers; // none: empty picker rows
    };

    InspectorColumn(TimelineView& view, Services services, QWidget* parent = nullptr);

    // The slot factory of the application, over the user's presets and
    // catalogs and the desktop's pictures (which must outlive every column
    // it makes).
    static EditorSlots::Factory slot(UserAssets& assets, const DesktopPicture* desktopPicture);

    // The panel's inputs as they are now.
    InspectorPanelInputs makeInputs();
    // Applies new inputs on the next event-loop turn (once however often asked).
    void scheduleApply();
    // Applies new inputs now.
    void applyNow();

    InspectorPanel* panel() const { return m_panel; }

private:
    void watchPlayer();
    void refreshStylingsFromSession();
    // The no-undo save of one edit-state setting, then `followUp`; nothing
    // without a session.
    void writeSessionSetting(const std::function<void(EditState&)>& change, bool syncOverlay);

    TimelineView& m_view;
    TimelinePlayer& m_player;
    Services m_services;
    InspectorPanel* m_panel = nullptr;
    bool m_applyScheduled = false;
};
