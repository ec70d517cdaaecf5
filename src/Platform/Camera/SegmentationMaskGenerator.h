// Writes "camera_mask.mov" after a recording from its "camera.mov": every
// camera frame is shrunk to the mask size, segmented and written as one mask
// frame at the camera frame's time (format as in CameraMaskRecorder.h; the
// file starts where the camera track starts). Reports progress and can be
// cancelled through a flag. One run at a time per generator.
//
// The camera frames are decoded and shrunk on a thread of the run's own, a
// few pictures ahead of segmentation, and the writer encodes on its own: the
// segmenter, by far the costliest step, waits for neither. The segmenter is
// only ever called from the thread that called generate().
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <variant>

#include <QString>

#include "Platform/Camera/PersonSegmenter.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PixelBuffer.h"

struct SegmentationMaskGeneratorError {
    enum class Kind { readerSetupFailed, writerSetupFailed, visionFailed, noVideoTrack, cancelled };
    Kind kind = Kind::readerSetupFailed;
    QString message; // readerSetupFailed, writerSetupFailed, visionFailed
    int64_t frame = 0; // visionFailed

    static constexpr std::string_view typeName = "GeneratorError";
    QString localizedDescription() const;
    std::string debugDescription() const;
};

// Our own cases, or the media layer's error of opening the camera movie.
using MaskGenerationError = std::variant<SegmentationMaskGeneratorError, MediaError>;
QString localizedDescription(const MaskGenerationError& error);

class SegmentationMaskGenerator {
public:
    explicit SegmentationMaskGenerator(std::unique_ptr<PersonSegmenter> segmenter);
    ~SegmentationMaskGenerator();

    // Called from the generating thread with the fraction done (0 … 1),
    // once per counted frame and with 1.0 at the end.
    std::function<void(double)> onProgress;
    // Set from any thread to stop a running generation before its next frame.
    std::atomic<bool> isCancelled { false };

    // Replaces any file at `outputPath`. Blocks for the whole run: call it
    // from a worker, never from the main thread. Answers the output path.
    std::expected<QString, MaskGenerationError> generate(const QString& cameraPath, const QString& outputPath);

private:
    std::unique_ptr<PersonSegmenter> m_segmenter;
};
