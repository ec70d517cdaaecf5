// The recording controller as the application shell sees it: RecorderControl
// over one ScreenRecorder. It lives with the shell, so the recording library
// does not depend on the shell. Header only, without a meta-object of its own
// (it adds no signal). Main thread.
#pragma once

#include "App/RecorderControl.h"
#include "Recording/Engine/ScreenRecorder.h"

// Keeps no recording state of its own: the getters read the wrapped recorder at the moment of the
// call, and the commands go straight to it. The constructor relays the recorder's signals as those
// of the base class, so a listener that knows only RecorderControl can react to a signal and then
// read the new value through a getter. The phase is the one value that is translated on the way,
// because the two classes have separate enums.
class ScreenRecorderControl final : public RecorderControl {
public:
    // `recorder` must outlive the adapter.
    explicit ScreenRecorderControl(ScreenRecorder& recorder, QObject* parent = nullptr)
        : RecorderControl(parent)
        , m_recorder(recorder)
    {
        // Signal-to-signal connections: each emission by the recorder makes this object emit its
        // counterpart at once. Nothing emitted before construction is replayed, so a new listener
        // has to read the getters for its starting state. A signal added to RecorderControl needs
        // its own connection here, or its listeners will hear nothing.
        connect(&recorder, &ScreenRecorder::phaseChanged, this, &RecorderControl::phaseChanged);
        connect(&recorder, &ScreenRecorder::isFinishingRecordingChanged, this,
            &RecorderControl::isFinishingRecordingChanged);
        connect(&recorder, &ScreenRecorder::completedSessionFolderChanged, this,
            &RecorderControl::completedSessionFolderChanged);
        connect(&recorder, &ScreenRecorder::elapsedTimeStringChanged, this, &RecorderControl::elapsedTimeStringChanged);
        connect(&recorder, &ScreenRecorder::hasPermissionChanged, this, &RecorderControl::hasPermissionChanged);
        connect(&recorder, &ScreenRecorder::recordCameraChanged, this, &RecorderControl::recordCameraChanged);
        connect(&recorder, &ScreenRecorder::showFPSPreviewChanged, this, &RecorderControl::showFPSPreviewChanged);
        connect(&recorder, &ScreenRecorder::recordingFailed, this, &RecorderControl::recordingFailed);
    }

    Phase phase() const override
    {
        // The switch has no default label, so a compiler that checks enum switches can point out a
        // newly added phase. `idle` breaks out to the final return, which also gives the function
        // a result for a value outside the enumerators.
        switch (m_recorder.phase()) {
        case ScreenRecorder::Phase::starting:
            return Phase::countingDown;
        case ScreenRecorder::Phase::recording:
            return Phase::recording;
        case ScreenRecorder::Phase::finishing:
            return Phase::finishing;
        case ScreenRecorder::Phase::idle:
            break;
        }
        return Phase::idle;
    }
    bool isFinishingRecording() const override { return m_recorder.isFinishingRecording(); }
    QUrl completedSessionFolder() const override { return m_recorder.completedSessionFolder(); }
    void clearCompletedSession() override { m_recorder.clearCompletedSession(); }
    QString elapsedTimeString() const override { return m_recorder.elapsedTimeString(); }
    bool hasPermission() const override { return m_recorder.hasPermission(); }
    bool recordCamera() const override { return m_recorder.recordCamera(); }
    bool showFPSPreview() const override { return m_recorder.showFPSPreview(); }
    void setShowFPSPreview(bool show) override { m_recorder.setShowFPSPreview(show); }
    // An empty optional stands for no chosen capture mode, so callers can reset it without knowing
    // the recorder's mode type.
    void resetCaptureMode() override { m_recorder.setCaptureMode(std::nullopt); }
    void startCameraPreview() override { m_recorder.startCameraPreview(); }
    void stopCameraPreview() override { m_recorder.stopCameraPreview(); }
    void startMicLevelMeter() override { m_recorder.startMicLevelMeter(); }
    void stopMicLevelMeter() override { m_recorder.stopMicLevelMeter(); }
    void restoreDefaultSettings() override { m_recorder.restoreDefaultSettings(); }
    // The recorder's task is handed on as it is, not awaited here. The adapter thus adds no
    // coroutine frame that would touch `this` after a suspension, and completion and exceptions
    // reach the caller directly.
    QCoro::Task<> checkPermissions() override { return m_recorder.checkPermissions(); }
    QCoro::Task<> startRecording() override { return m_recorder.startRecording(); }
    QCoro::Task<> stopRecording() override { return m_recorder.stopRecording(); }

    ScreenRecorder& recorder() { return m_recorder; }

private:
    // Not owned, and not cleared if the recorder goes away.
    ScreenRecorder& m_recorder;
};
