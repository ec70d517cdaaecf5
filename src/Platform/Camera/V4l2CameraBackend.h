// Cameras through Video4Linux2: every /dev/video* node that captures video
// with streaming I/O and offers Motion JPEG or YUYV. Frames are read with
// memory-mapped buffers on the stream's thread and converted to BGRA there.
#pragma once

#include <filesystem>

#include "Platform/Camera/CameraBackend.h"

class V4l2CameraBackend final : public CameraBackend {
public:
    // `deviceFolder` is where the video nodes live ("/dev" normally); tests
    // point it at an empty folder.
    explicit V4l2CameraBackend(std::filesystem::path deviceFolder = "/dev");

    std::vector<CameraDeviceInfo> devices() override;
    std::vector<RefusedCameraNode> refusedNodes() override;
    std::optional<CameraDeviceInfo> defaultDevice() override;
    std::expected<std::vector<CameraFrameSize>, CameraDeviceError> frameSizes(const std::string& uniqueId) override;
    std::expected<CameraFrameSize, CameraDeviceError> activeFrameSize(const std::string& uniqueId) override;
    std::expected<std::unique_ptr<CameraStream>, CameraDeviceError> openStream(
        const std::string& uniqueId, CameraFrameSize size, CameraStreamCallbacks callbacks) override;

    // Every video node path in discovery order (video0, video1, … by number).
    std::vector<std::filesystem::path> videoNodes() const;

private:
    struct Node {
        std::filesystem::path path;
        CameraDeviceInfo info;
    };
    std::vector<Node> discover() const;
    std::expected<std::filesystem::path, CameraDeviceError> pathFor(const std::string& uniqueId) const;

    std::filesystem::path m_deviceFolder;
};
