// The editor window's toolbar items after the centred project name: the style
// presets menu, the timeline and inspector toggles, Export and Share. The
// presets are named snapshots of the screen, camera and keystroke overlay
// stylings kept by the shared PresetManager, so a preset saved in one window
// shows in every window's menu at once.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "Editor/EditorSlots.h"
#include "Model/CameraStyling.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenStyling.h"

class PresetManager;
class QMenu;
class QToolButton;
class TimelineView;
struct GlobalPreset;

class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    EditorToolbar(TimelineView& view, PresetManager& presets, QWidget* parent = nullptr);

    // The slot factory of the application, over the user's preset store
    // (which must outlive every toolbar it makes).
    static EditorSlots::Factory slot(PresetManager& presets);
    // What the save-preset dialog's "Save" stores: a new preset at the end of
    // the list, its crop the full frame, its image fill a private copy in
    // "preset-images" (the editor's saveGlobalPreset service).
    static std::function<void(const QString& name, const ScreenStyling& screen, const CameraStyling& camera,
        const std::optional<KeystrokeOverlayStyling>& keystrokeOverlay)>
    presetSaver(PresetManager& presets);

    // The menu's actions.
    void resetStylingToDefault();
    void applyGlobalPreset(const GlobalPreset& preset);
    void toggleTimeline();
    void toggleInspector();

    QToolButton* presetsButton() const { return m_presets; }
    QMenu* presetsMenu() const { return m_menu; }
    QToolButton* timelineButton() const { return m_timeline; }
    QToolButton* inspectorButton() const { return m_inspector; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* shareButton() const { return m_share; }

private:
    void rebuildMenu();
    void updateTimelineButton();
    // Hands the window's stylings to the player and remembers them.
    void pushStylings();
    // Stores the keystroke overlay styling in the session (no undo step).
    void setKeystrokeStyling(const KeystrokeOverlayStyling& styling);

    TimelineView& m_view;
    PresetManager& m_presetStore;
    QToolButton* m_presets = nullptr;
    QMenu* m_menu = nullptr;
    QToolButton* m_timeline = nullptr;
    QToolButton* m_inspector = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_share = nullptr;
};
