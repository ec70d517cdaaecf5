// The writer of "camera.mov": camera frames encoded as H.264 at 5 Mbit/s.
// Frames before recording is enabled are not written; they warm the encoder up.
// Every frame it writes also goes to the real-time camera-mask recorder,
// while the write lock is held (camera writer's lock first, mask lock second).
#pragma once

#include <memory>

#include "Platform/Camera/CameraFrameSink.h"
#include "Recording/Engine/BaseStemRecorder.h"

class CameraMaskRecorder;

class CameraStemRecorder : public BaseStemRecorder, public CameraFrameSink {
public:
    static std::expected<std::shared_ptr<CameraStemRecorder>, MediaError> create(
        const QString& outputPath, int width, int height);
    // The camera stem's encoding (5 Mbit/s at 30 fps), and its writer as
    // create() makes it (encoding at a lower priority than the screen's) but
    // not yet writing.
    static VideoEncoderSettings encoderSettings(int width, int height);
    static std::expected<VideoWriter, MediaError> makeWriter(const QString& outputPath, int width, int height);

    MediaWriterInput* writerInput() const override { return m_videoInput; }

    // Every camera frame; on the camera's thread.
    void appendCameraFrame(const CameraFrame& frame) override;
    // The mask recorder fed with every written frame (held weakly). Set
    // before the camera starts.
    void setMaskRecorder(std::weak_ptr<CameraMaskRecorder> recorder);

private:
    CameraStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input);
    MediaWriterInput* m_videoInput;
    MediaTime m_lastPTS; // guarded by m_writeLock
    std::weak_ptr<CameraMaskRecorder> m_maskRecorder; // guarded by m_writeLock
};
