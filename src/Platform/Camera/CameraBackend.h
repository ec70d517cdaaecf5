// The camera service: which cameras exist, which frame sizes they offer, and a
// running stream of BGRA frames from one of them. One real implementation
// (V4L2) and one fake (synthetic frames) exist; the application picks one at
// start-up and hands it down.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/System/DeviceNodes.h"

// One camera as the device layer knows it.
struct CameraDeviceInfo {
    std::string uniqueId; // stable across runs and re-plugging into the same port
    std::string name; // shown to the user
    bool isBuiltIn = false;
    friend bool operator==(const CameraDeviceInfo&, const CameraDeviceInfo&) = default;
};

struct CameraFrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const CameraFrameSize&, const CameraFrameSize&) = default;
};

// One camera frame: 32-bit BGRA pixels (A = 255) and the capture time.
// Nobody writes to the pixels once the frame is delivered; copies share them.
struct CameraFrame {
    PixelBuffer pixelBuffer;
    // Capture time on the monotonic host clock (CLOCK_MONOTONIC), the clock
    // every capture source stamps its samples with.
    MediaTime presentationTime;

    int width() const { return pixelBuffer.width(); }
    int height() const { return pixelBuffer.height(); }
};

// A camera's device node that exists but that this user may not open, so the
// camera behind it cannot be listed.
using RefusedCameraNode = RefusedDeviceNode;

// Why a camera could not be opened or run (the device layer's own errors).
struct CameraDeviceError {
    enum class Kind { NotFound, AccessDenied, Busy, UnsupportedFormat, IoFailure };
    Kind kind = Kind::IoFailure;
    std::string detail; // the system's wording, for logs

    static constexpr std::string_view typeName = "CameraDeviceError";
    // User-readable.
    std::string message() const;
    std::string debugDescription() const;
};

// What a running stream reports besides frames. Every callback runs on the
// stream's thread ("com.zarne.norvella.camera"); none may block for long.
struct CameraStreamCallbacks {
    std::function<void(const CameraFrame&)> onFrame;
    // The device went away or stopped answering; no more frames follow.
    std::function<void()> onInterrupted;
    // A frame could not be read or decoded; the stream goes on.
    std::function<void(const CameraDeviceError&)> onRuntimeError;
};

// A running camera. Destroying it stops it (and joins its thread).
class CameraStream {
public:
    virtual ~CameraStream() = default;
    virtual CameraFrameSize frameSize() const = 0;
    // Stops delivery and waits until no callback is running. Idempotent.
    // Must not be called from a callback.
    virtual void stop() = 0;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    // Every camera that can deliver video, in discovery order. Blocks briefly.
    virtual std::vector<CameraDeviceInfo> devices() = 0;
    // Device nodes that are there but refused to this user (to say what
    // would let the user use them). Blocks briefly.
    virtual std::vector<RefusedCameraNode> refusedNodes() = 0;
    // The camera used when a wanted one is not present; none without cameras.
    virtual std::optional<CameraDeviceInfo> defaultDevice() = 0;
    // The frame sizes a camera offers (any order), or an error when it cannot
    // be asked.
    virtual std::expected<std::vector<CameraFrameSize>, CameraDeviceError> frameSizes(const std::string& uniqueId) = 0;
    // The size the camera is set to right now (its active format).
    virtual std::expected<CameraFrameSize, CameraDeviceError> activeFrameSize(const std::string& uniqueId) = 0;
    // Opens the camera at `size` and starts delivering frames on a new thread
    // named "com.zarne.norvella.camera". The stream owns that thread.
    virtual std::expected<std::unique_ptr<CameraStream>, CameraDeviceError> openStream(
        const std::string& uniqueId, CameraFrameSize size, CameraStreamCallbacks callbacks)
        = 0;
};

// The thread label of every camera stream.
inline constexpr const char* kCameraQueueLabel = "com.zarne.norvella.camera";

// The size a capture asks a camera for: 1920 x 1080 when offered, else
// 1280 x 720, else the largest offered size, else the active size.
CameraFrameSize chooseCaptureSize(const std::vector<CameraFrameSize>& offered, CameraFrameSize active);
