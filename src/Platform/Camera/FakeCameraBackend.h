// A camera service without hardware, for tests and machines without a camera.
// Its cameras deliver a deterministic moving test pattern at a fixed rate on
// a thread named like a real stream. It can be told to fail opening, and a
// camera can be unplugged while it streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Platform/Camera/CameraBackend.h"

struct FakeCamera {
    CameraDeviceInfo info;
    std::vector<CameraFrameSize> sizes { { 1920, 1080 }, { 1280, 720 }, { 640, 480 } };
    CameraFrameSize activeSize { 640, 480 };
};

class FakeCameraBackend final : public CameraBackend {
public:
    explicit FakeCameraBackend(std::vector<FakeCamera> cameras = {}, double framesPerSecond = 30);
    ~FakeCameraBackend() override;

    std::vector<CameraDeviceInfo> devices() override;
    std::vector<RefusedCameraNode> refusedNodes() override;
    std::optional<CameraDeviceInfo> defaultDevice() override;
    std::expected<std::vector<CameraFrameSize>, CameraDeviceError> frameSizes(const std::string& uniqueId) override;
    std::expected<CameraFrameSize, CameraDeviceError> activeFrameSize(const std::string& uniqueId) override;
    std::expected<std::unique_ptr<CameraStream>, CameraDeviceError> openStream(
        const std::string& uniqueId, CameraFrameSize size, CameraStreamCallbacks callbacks) override;

    // Any thread.
    void addCamera(FakeCamera camera);
    // Removes the camera; its running streams report an interruption and stop.
    void unplug(const std::string& uniqueId);
    // A device node that is there but refused to this user (no camera is
    // listed for it).
    void addRefusedNode(RefusedCameraNode node);
    // The next openStream() fails with this error.
    void failNextOpen(CameraDeviceError error);
    // The next openStream() fails only once its stream is asked for frames:
    // it opens, then reports a runtime error for every frame instead.
    void corruptFramesOfNextOpen();
    int openCount() const;
    // Frames (or, for a corrupted stream, runtime errors) handed to the
    // callbacks of every stream so far; a test waits on it instead of on
    // the frame rate. Any thread.
    int64_t framesHandedOut() const;
    // Frames are stamped `offsetNs` from the monotonic clock from now on:
    // for a test whose other sources run on a clock of its own. Any thread.
    void setTimeOffset(int64_t offsetNs) { m_timeOffsetNs = offsetNs; }

    // The pattern of frame `index`: a horizontal gradient with a bright square
    // that moves 4 px per frame, so consecutive frames differ.
    static void drawPattern(int64_t index, int width, int height, int bytesPerRow, uint8_t* pixels);

private:
    class Stream;
    std::vector<FakeCamera>::iterator find(const std::string& uniqueId); // m_mutex held

    const double m_framesPerSecond;
    mutable std::mutex m_mutex;
    std::vector<FakeCamera> m_cameras; // guarded by m_mutex
    std::vector<Stream*> m_streams; // guarded by m_mutex
    std::vector<RefusedCameraNode> m_refused; // guarded by m_mutex
    std::optional<CameraDeviceError> m_nextOpenError; // guarded by m_mutex
    bool m_corruptNext = false; // guarded by m_mutex
    int m_openCount = 0; // guarded by m_mutex
    std::atomic<int64_t> m_framesHandedOut = 0;
    std::atomic<int64_t> m_timeOffsetNs = 0;
};
