// Person segmentation with OpenCV: the largest frontal face found by the
// packaged Haar cascade seeds a head-and-shoulders estimate, which GrabCut
// refines against the picture's colours; the result is feathered so the
// mask's edges are soft. Made for pictures of a few hundred pixels (the mask
// size), not full camera frames.
#pragma once

#include "Platform/Camera/PersonSegmenter.h"

#include <memory>

class OpenCvPersonSegmenter final : public PersonSegmenter {
public:
    // None when the face cascade cannot be loaded.
    static std::unique_ptr<OpenCvPersonSegmenter> create();
    ~OpenCvPersonSegmenter() override;

    std::expected<std::optional<SegmentationMask>, SegmentationError>
    segment(const uint8_t* bgra, int width, int height, int bytesPerRow) override;

    // The estimate for a face already found at (faceX, faceY, faceWidth,
    // faceHeight): the second half of segment(), for tests and benchmarks.
    static std::expected<SegmentationMask, SegmentationError>
    segmentAroundFace(const uint8_t* bgra, int width, int height, int bytesPerRow, int faceX, int faceY,
                      int faceWidth, int faceHeight);

private:
    struct Detector;
    explicit OpenCvPersonSegmenter(std::unique_ptr<Detector> detector);
    std::unique_ptr<Detector> m_detector;
};
