// Writes the person mask of the camera, "camera_mask.mov", while a recording
// runs. Camera frames come in on the camera's thread; only the newest waiting
// frame is kept, and one worker ("com.zarne.norvella.camera.mask") shrinks it
// to the mask size, segments it and appends the mask frame, so a slow
// segmentation never builds a backlog.
//
// The mask movie: H.264 (baseline) in a QuickTime file, at the camera size
// scaled to fit 480 x 270, one bit per pixel per second, a key frame at
// least every second (CameraMaskFrames::encoderSettings); every frame is BGRA
// with B = G = R = the person value (0 background … 255 person) and A = 255,
// a black frame standing for a moment without a usable mask; each frame
// carries the time of the camera frame it was made from, strictly increasing,
// except that the first is placed at the first camera frame submitted (the
// camera stem's start) when a newer frame replaced that one.
// The file starts at the first mask frame actually written, and is written in
// fragments of at most half a second, like the stems.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>

#include <QString>

#include "Platform/Camera/PersonSegmenter.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"

class MediaWriter;
class MediaWriterInput;
class SerialQueue;

inline constexpr const char* kCameraMaskQueueLabel = "com.zarne.norvella.camera.mask";

class CameraMaskRecorder {
public:
    // A recorder whose writer is already writing (but which takes frames only
    // after start()). Fails with the writer's error, e.g. when a file is
    // already at `outputPath`. `frameRate` is the camera stem's.
    static std::expected<std::unique_ptr<CameraMaskRecorder>, MediaError> create(const QString& outputPath,
        int64_t width, int64_t height, double frameRate, std::unique_ptr<PersonSegmenter> segmenter);
    ~CameraMaskRecorder();

    CameraMaskRecorder(const CameraMaskRecorder&) = delete;
    CameraMaskRecorder& operator=(const CameraMaskRecorder&) = delete;

    // From now on submitted frames are taken. Any thread.
    void start();
    // Keeps `frame` (BGRA, camera size) as the pending frame, replacing one
    // still waiting, and makes sure the worker runs. Returns at once; called
    // on the camera's thread.
    void submitFrame(const PixelBuffer& frame, MediaTime presentationTime);
    // Stops taking frames, lets the worker finish its current frame, writes
    // a mask frame of the newest frame submitted (the camera stem's last)
    // unless that is written already, then finishes the movie and waits for
    // it. A writer error is reported with
    // the context "camera_mask_stem_writer". Blocks; not from the worker.
    void finishWriting();

    // Mask frames appended (black ones included). Read after finishWriting()
    // or from the worker.
    int64_t sampleCount() const { return m_sampleCount.load(); }
    int64_t maskWidth() const { return m_maskWidth; }
    int64_t maskHeight() const { return m_maskHeight; }
    QString outputPath() const { return m_outputPath; }

private:
    CameraMaskRecorder(QString outputPath, int64_t width, int64_t height, std::unique_ptr<PersonSegmenter> segmenter,
        std::unique_ptr<MediaWriter> writer, MediaWriterInput* input);
    void processLoop();
    // Shrinks, segments and appends one camera frame (a black frame where
    // segmentation gives nothing); with a positive `waitSeconds` it waits up
    // to that long for the encoder to have room. False when the writer no
    // longer writes.
    bool process(const PixelBuffer& frame, MediaTime presentationTime, double waitSeconds = 0);
    void appendMask(const PixelBuffer& frame, MediaTime presentationTime, double waitSeconds);

    const QString m_outputPath;
    const int64_t m_maskWidth;
    const int64_t m_maskHeight;
    std::unique_ptr<PersonSegmenter> m_segmenter;
    std::unique_ptr<MediaWriter> m_writer;
    MediaWriterInput* m_input;

    std::mutex m_lock;
    bool m_isRunning = false; // guarded by m_lock
    PixelBuffer m_pendingBuffer; // guarded by m_lock
    MediaTime m_pendingPTS; // guarded by m_lock
    bool m_loopRunning = false; // guarded by m_lock
    MediaTime m_firstSubmittedPTS; // guarded by m_lock: of the first frame with a usable time

    // Worker only.
    bool m_sessionStarted = false;
    std::atomic<int64_t> m_sampleCount { 0 };
    PixelBuffer m_downscaleBuffer;
    MediaTime m_lastAppendedPTS;
    PixelBuffer m_refusedMask; // the last mask frame the encoder had no room for, unless one was written after it
    MediaTime m_refusedMaskPTS;

    // Queued work checks this before touching the recorder.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // Last member: destroyed first, so work it still runs finds every other member alive.
    std::unique_ptr<SerialQueue> m_segmentationQueue;
};
