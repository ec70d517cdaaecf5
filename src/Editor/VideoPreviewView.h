// The editor window's preview column: "No video" on black until a session with
// a screen recording is loaded (or, when its composition fails, the reason on
// black), then the canvas (PlayerLayerView) kept at the
// preview's aspect ratio, and, while the recorder's "showFPSPreview" is on, the
// frame-rate badge at its bottom-left corner.
//
// refresh() is the bridge: on every change signal of the player (and of the
// window's styling) it works out every input of the canvas from the player,
// its session and its compositor settings, assigns them, and redraws the
// camera outline and the crop overlay. The canvas's callbacks become the
// player's operations: live steps only move feedback (the compositor settings
// or the window's styling); the end of a drag makes one saved edit.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "Editor/EditorSlots.h"
#include "Editor/PlayerLayerView.h"
#include "Model/Annotation.h"
#include "Model/ScreenStyling.h"

class QLabel;
class QStackedLayout;
class TimelinePlayer;
class TimerHandle;
class TimerSource;

class VideoPreviewView : public QWidget {
    Q_OBJECT
public:
    // What the preview column takes from the editor's root view.
    struct Column {
        std::function<std::optional<AnnotationTool>()> activeAnnotationTool;
        // A drawing gesture added its annotation: the tool is put away.
        std::function<void()> endDrawingMode;
        std::function<ScreenStyling()> styling;
        // The window's styling during a crop drag (not applied).
        std::function<void(const ScreenStyling&)> setStyling;
        // The styling applied as the inspector applies it.
        std::function<void(const ScreenStyling&)> applyStyling;
    };

    static constexpr double kFpsRefreshSeconds = 0.5;
    static constexpr double kAnnotationSeconds = 3.0;

    // `recorder` (may be null) carries the "showFPSPreview" property;
    // `timers` drives the frame-rate refresh.
    VideoPreviewView(
        TimelinePlayer& player, Column column, QObject* recorder, TimerSource& timers, QWidget* parent = nullptr);
    ~VideoPreviewView() override;

    // The editor window's preview slot: the column wired to the root view;
    // `saveLastUsedScreenStyling` stores a crop applied on the preview as the
    // last-used screen styling.
    static EditorSlots::Factory slot(std::function<void(const ScreenStyling&)> saveLastUsedScreenStyling);

    // The bridge (see above).
    void refresh();

    PlayerLayerView* layerView() const { return m_layer; }
    bool showsPlaceholder() const;
    // "No video", or why the recording can't be shown.
    QString placeholderText() const;
    bool isBadgeShown() const;
    bool isFpsTimerRunning() const { return m_fpsTimer != nullptr; }
    double fps() const { return m_fps; }
    QWidget* badge() const { return m_badge; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void updateBadge();

private:
    PlayerLayerView::Inputs makeInputs();
    void layoutCanvas();
    void updateFpsTimer();
    bool showsVideo() const;

    TimelinePlayer& m_player;
    Column m_column;
    QPointer<QObject> m_recorder;
    TimerSource& m_timers;
    QStackedLayout* m_pages = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_content = nullptr;
    PlayerLayerView* m_layer = nullptr;
    QWidget* m_badge = nullptr;
    std::unique_ptr<TimerHandle> m_fpsTimer;
    double m_fps = 0;
};
