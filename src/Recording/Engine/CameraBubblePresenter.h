// What the recorder asks of the camera bubble: the floating panel with the
// live camera, the microphone level, the countdown and, while recording, the
// elapsed time and the stop button. The recorder interface provides the real
// panel; until it is given one, the recorder uses NullCameraBubblePresenter.
//
// Frames and positions are in the window system's global space (origin at the
// bottom-left of the first screen, y up). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QString>

class CameraPreview;

class CameraBubblePresenter {
public:
    virtual ~CameraBubblePresenter() = default;

    // The set-up bubble centred on `position`; nothing when a panel is already shown.
    virtual void showPreview(std::shared_ptr<CameraPreview> layer, QPointF position, const QRectF& screenFrame) = 0;
    // Turns the set-up bubble into the recording bubble, or builds a new one.
    virtual void showForRecording(std::shared_ptr<CameraPreview> layer, QPointF position, const QRectF& screenFrame)
        = 0;
    // The controls-only panel (no camera) at the screen's bottom-right corner.
    virtual void showControlsOnly(bool showMicLevel, const QRectF& screenFrame) = 0;
    virtual void showCountdown(int number) = 0;
    virtual void flashIn() = 0;
    virtual void flashOut() = 0;
    virtual void hideCountdown() = 0;
    // Closes the panel; the callbacks stay.
    virtual void close() = 0;

    // The bubble's centre as a normalised position, or none.
    virtual std::optional<QPointF> normalizedPosition(const QRectF& screenFrame) const = 0;
    virtual bool hasPanel() const = 0;
    // The panel's frame; empty without a panel.
    virtual QRectF panelFrame() const = 0;
    // Moves the panel to the origin of `frame`, keeping its size; nothing without a panel.
    virtual void movePanel(const QRectF& frame) = 0;

    // Whether the panel shows a microphone level, and the level to show (0...1).
    virtual bool hasMicLevel() const = 0;
    virtual void showMicLevel(float level) = 0;
    // Whether the microphone asked for is not being recorded now (gone, the
    // sound server gone, or it could not start): the level falls to nothing
    // at once and the panel says so until told otherwise. Nothing without a
    // level bar.
    virtual void showMicrophoneNotRecorded(bool notRecorded) = 0;
    // The elapsed recording time, as the strip shows it; nothing without a strip.
    virtual void showElapsedTime(const QString& text) = 0;

    // The user dragged the bubble: its centre (global, not normalised).
    std::function<void(QPointF)> onPositionChanged;
    // The user pressed the bubble's stop button.
    std::function<void()> onStopRequested;
};

// Shows nothing (headless tools, tests without a display).
class NullCameraBubblePresenter final : public CameraBubblePresenter {
public:
    void showPreview(std::shared_ptr<CameraPreview>, QPointF, const QRectF&) override { }
    void showForRecording(std::shared_ptr<CameraPreview>, QPointF, const QRectF&) override { }
    void showControlsOnly(bool, const QRectF&) override { }
    void showCountdown(int) override { }
    void flashIn() override { }
    void flashOut() override { }
    void hideCountdown() override { }
    void close() override { }
    std::optional<QPointF> normalizedPosition(const QRectF&) const override { return std::nullopt; }
    bool hasPanel() const override { return false; }
    QRectF panelFrame() const override { return {}; }
    void movePanel(const QRectF&) override { }
    bool hasMicLevel() const override { return false; }
    void showMicLevel(float) override { }
    void showMicrophoneNotRecorded(bool) override { }
    void showElapsedTime(const QString&) override { }
};
