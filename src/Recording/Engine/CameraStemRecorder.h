// The writer of "camera.mov": camera frames encoded as H.264 at 5 Mbit/s.
// Frames before recording is enabled are not written; they warm the encoder up.
// Every frame it writes also goes to the real-time camera-mask recorder,
// while the write lock is held (camera writer's lock first, mask lock second).
//
// The stem runs from the moment recording began (beginAt()) to the stop
// (endAt()), as the screen and audio stems do: the newest picture from before
// the start is shown until the first frame after it, and the last one up to
// the stop, so that every stem has the recording's length.
#pragma once

#include <memory>
#include <optional>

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

    // The stem begins at `time`, the moment recording is enabled on the
    // clock the frames are stamped on: the newest frame taken before it is
    // shown from then until the first frame after it, which keeps its time
    // however late it comes. Without it, the stem begins at its first
    // frame. Main thread, before enableRecording().
    void beginAt(MediaTime time);
    // The stem ends at `time` (on the frames' clock): frames taken from then
    // on are neither written nor handed to the mask, though the camera runs
    // on until the stop has waited for the last sound; finishing shows the
    // last frame up to it. Any thread.
    void endAt(MediaTime time);

    // Shows the last frame up to the end set by endAt(), then finishes the file.
    void finishWriting() override;

private:
    CameraStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input);
    // Appends `image` at `from` and every frame interval after it while
    // before `before` (see appendRepeats), handing each to the mask.
    // Write lock held.
    void appendAndMask(const PixelBuffer& image, MediaTime from, MediaTime before, double waitSeconds);

    MediaWriterInput* m_videoInput;
    MediaTime m_lastPTS; // guarded by m_writeLock
    PixelBuffer m_lastImage; // guarded by m_writeLock: the frame written at m_lastPTS
    PixelBuffer m_frameBeforeStart; // guarded by m_writeLock: the newest frame taken before the start
    std::weak_ptr<CameraMaskRecorder> m_maskRecorder; // guarded by m_writeLock
    std::optional<MediaTime> m_start; // guarded by m_writeLock
    std::optional<MediaTime> m_end; // guarded by m_writeLock
};
