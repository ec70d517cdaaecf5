// One live camera capture: a running stream on one camera that always feeds a
// preview (shown in the camera bubble) and, when given a frame sink, hands it
// every frame on the camera's thread "com.zarne.norvella.camera".
//
// The recording controller makes a fresh object for every start, calls
// start() once and stop() once, and drops it. Interruptions and runtime errors
// after the start are logged and reported but not acted upon: the owner
// decides what follows (tear down and start a new capture).
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <variant>

#include <QSizeF>

#include "Platform/Camera/CameraBackend.h"
#include "Recording/Devices/CameraDevice.h"

class Analytics;
class CameraFrameSink;
class CameraPreview;

enum class CameraCaptureError {
    captureSessionCreationFailed,
    cameraNotAvailable,
    cannotAddCameraInput,
    cannotAddVideoOutput,
};

struct CameraCaptureErrorValue {
    CameraCaptureError code;
    static constexpr std::string_view typeName = "CameraCaptureError";
    std::string debugDescription() const;
};

// User-readable message of each case.
QString localizedDescription(CameraCaptureError error);

// A start fails with one of our own cases or with the device layer's error
// (access denied, busy …), passed on unchanged.
using CameraStartError = std::variant<CameraCaptureError, CameraDeviceError>;
QString localizedDescription(const CameraStartError& error);

class CameraCapture {
public:
    // `analytics` hears of interruptions; both must outlive the capture.
    CameraCapture(CameraBackend& backend, Analytics& analytics);
    ~CameraCapture(); // stops

    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Finds the camera (its uniqueID, else the default camera), opens it at
    // 1920 x 1080, else 1280 x 720, else its largest size, and starts it.
    // `delegate` (may be null: preview only) must outlive the capture or
    // stop(). Blocks the calling thread until the stream runs.
    std::expected<void, CameraStartError> start(const CameraDevice& device, CameraFrameSink* delegate);
    // Stops the stream (waiting for a frame in delivery) and drops the
    // preview. Safe in any state.
    void stop();

    bool isRunning() const { return m_stream != nullptr; }
    // Whether the running stream's camera went away or stopped answering;
    // no more frames come then. Any thread.
    bool wasInterrupted() const { return m_interrupted->load(); }
    // The preview of the running capture; null when idle.
    std::shared_ptr<CameraPreview> previewLayer() const { return m_preview; }
    // The frame size the running capture delivers (1920 x 1080 before any start;
    // kept after stop()).
    QSizeF captureSize() const { return m_captureSize; }

    // The frame size a capture of `device` will deliver, without starting
    // anything. Never fails: 1920 x 1080 without any camera, the camera's
    // active size when its sizes cannot be asked.
    static QSizeF captureSize(CameraBackend& backend, const CameraDevice& device);

    // What the capture does when its stream reports trouble (called on the
    // camera thread; they only log and report).
    static void sessionWasInterrupted(Analytics& analytics);
    static void sessionRuntimeError(const CameraDeviceError* error);

private:
    CameraBackend& m_backend;
    Analytics& m_analytics;
    std::unique_ptr<CameraStream> m_stream;
    std::shared_ptr<CameraPreview> m_preview;
    QSizeF m_captureSize { 1920, 1080 };
    // Shared with the stream's callbacks, which may outlive a moved-from owner.
    std::shared_ptr<std::atomic<bool>> m_interrupted = std::make_shared<std::atomic<bool>>(false);
};
