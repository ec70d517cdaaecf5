// The camera bubble: a small floating, frameless, stay-on-top panel that
// never takes focus, showing the live camera with a microphone level bar and,
// while recording, a strip with a pulsing red dot, the elapsed time and a
// stop button. Without a camera the same strip shows in a controls-only
// panel. It also carries the countdown before the capture starts. The user
// drags it anywhere; each move is reported so the recorder can keep the
// bubble's position. The panel is marked as left out of every screen
// capture (CaptureExclusion), so the bubble is never recorded.
//
// Frames and positions are in the window system's global space (origin at the
// bottom-left of the first screen, y up); child frames are given from their
// parent's bottom-left corner. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include "RecorderUI/MicLevelBarView.h"
#include "Recording/Engine/CameraBubblePresenter.h"

class CameraPreview;
class QWidget;

class CameraPiPOverlay : public QObject, public CameraBubblePresenter {
    Q_OBJECT
public:
    explicit CameraPiPOverlay(QObject* parent = nullptr);
    ~CameraPiPOverlay() override;

    // The set-up bubble (200 x 112) centred on `position`; nothing when a
    // panel is already shown.
    void showPreview(std::shared_ptr<CameraPreview> layer, QPointF position, const QRectF& screenFrame) override;
    // Turns the set-up bubble into the recording bubble (growing downwards by
    // the strip, top edge kept), or builds a new 200 x 136 recording bubble.
    void showForRecording(std::shared_ptr<CameraPreview> layer, QPointF position, const QRectF& screenFrame) override;
    // The controls-only panel at the screen's bottom-right corner.
    void showControlsOnly(bool showMicLevel, const QRectF& screenFrame) override;
    void showCountdown(int number) override;
    void flashIn() override;
    void flashOut() override;
    void hideCountdown() override;
    // Closes the panel and forgets it and its labels and level bar (the
    // callbacks and the set-up flag stay).
    void close() override;
    // The bubble's centre as a normalised position, or none.
    std::optional<QPointF> normalizedPosition(const QRectF& screenFrame) const override;
    void addCountdownBackdrop(QWidget* container, const QRectF& frame);
    void addRecordingControls(QWidget* container, double width, double height);
    // The panel moved: reports its centre (global, not normalised) through
    // onPositionChanged once control is back in the event loop.
    void windowDidMove();
    void stopButtonClicked();

    QWidget* panel() const { return m_panel; }
    // The panel's content view (the parent of every view of the bubble).
    QWidget* contentView() const;
    bool isSetupMode() const { return m_isSetupMode; }
    QLabel* timerLabel() const { return m_timerLabel; }
    QLabel* countdownLabel() const { return m_countdownLabel; }
    MicLevelBarView* micLevelView() const { return m_micLevelView; }
    // The panel's frame in global y-up space; empty without a panel.
    QRectF panelFrame() const override;
    bool hasPanel() const override { return m_panel != nullptr; }
    // Moves the panel to the frame's origin (global y-up), keeping its size.
    void movePanel(const QRectF& frame) override;
    bool hasMicLevel() const override { return m_micLevelView != nullptr; }
    void showMicLevel(float level) override;
    void showMicrophoneNotRecorded(bool notRecorded) override;
    void showElapsedTime(const QString& text) override;
    // The first direct child of the content view with this identifier.
    QWidget* findView(const QString& identifier) const;

    // The height of the first screen, which the y-up and y-down global spaces share.
    static double firstScreenHeight();

private:
    QWidget* makePanel(double height);
    void setPanelFrame(const QRectF& frame);
    void addCameraContainer(QWidget* content, std::shared_ptr<CameraPreview> layer, const QRectF& frame);
    MicLevelBarView* addMicLevelBar(QWidget* content, const QRectF& frame);
    QLabel* makeCountdownLabel(QWidget* container, const QRectF& frame, int pointSize);
    void raiseBorder();

    QPointer<QWidget> m_panel;
    bool m_isSetupMode = false;
    QPointer<QLabel> m_timerLabel;
    QPointer<QLabel> m_countdownLabel;
    QPointer<MicLevelBarView> m_micLevelView;
};
