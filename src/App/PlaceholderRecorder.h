// The recorder the application runs with until the recording engine's
// controller is plugged in: always idle, screen recording not available, so
// the shell's start commands stay disabled.
#pragma once

#include "App/RecorderControl.h"

class PlaceholderRecorder final : public RecorderControl {
    Q_OBJECT
public:
    using RecorderControl::RecorderControl;

    Phase phase() const override { return Phase::idle; }
    bool isFinishingRecording() const override { return false; }
    QUrl completedSessionFolder() const override { return {}; }
    void clearCompletedSession() override { }
    QString elapsedTimeString() const override { return QStringLiteral("00:00:00"); }
    bool hasPermission() const override { return false; }
    bool recordCamera() const override { return false; }
    bool showFPSPreview() const override { return m_showFPSPreview; }
    void setShowFPSPreview(bool show) override;
    void resetCaptureMode() override { }
    void startCameraPreview() override { }
    void stopCameraPreview() override { }
    void startMicLevelMeter() override { }
    void stopMicLevelMeter() override { }
    void restoreDefaultSettings() override;
    QCoro::Task<> checkPermissions() override { co_return; }
    QCoro::Task<> startRecording() override { co_return; }
    QCoro::Task<> stopRecording() override { co_return; }

private:
    bool m_showFPSPreview = false;
};
