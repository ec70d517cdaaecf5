// Person segmentation with OpenCV: the largest frontal face found by the
// packaged Haar cascade seeds a head-and-shoulders estimate, which GrabCut
// refines against the picture's colours; the result is feathered so the
// mask's edges are soft. Made for pictures of a few hundred pixels (the mask
// size), not full camera frames.
//
// The face search over the whole picture is the costly step, and a person
// moves little from one mask frame to the next: once a face was found, the
// next picture is first searched only around it and at sizes near its own,
// and searched whole only when that finds nothing. After a picture without a
// face, a face can have come only where the next picture differs from it
// (8 x 8 block means of the grey picture, as below): only there is it looked
// for, with every size of face that overlaps the change, and a picture that
// did not change is not searched at all. Every 31st picture in a row without
// a face is searched whole again.
//
// The estimate around the face (GrabCut) costs some 40 ms a picture. A camera
// picture that has not changed since the last estimate, with the face where
// it was, gets that estimate again: a presenter sitting still costs little.
// "Not changed" compares the means of 8 x 8 blocks, which a camera's noise
// leaves alone while any movement of an edge moves them by many levels; the
// middle of the face (eyes, mouth) is left out of the comparison.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Camera/PersonSegmenter.h"

namespace cv {
class Mat;
}

class OpenCvPersonSegmenter final : public PersonSegmenter {
public:
    struct FaceBox {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const FaceBox&) const = default;
    };
    // Faces are looked for inside `region` with square sizes from
    // `minimumSize` to `maximumSize` pixels (0: no upper bound).
    struct FaceSearch {
        FaceBox region;
        int minimumSize = 0;
        int maximumSize = 0;
        bool operator==(const FaceSearch&) const = default;
    };
    // Finds faces in an 8-bit grey picture with `searches`, their hits grouped
    // together as if found by one search; boxes in the whole picture's
    // coordinates.
    using FaceDetector = std::function<std::vector<FaceBox>(
        const uint8_t* gray, int width, int height, int bytesPerRow, const std::vector<FaceSearch>& searches)>;

    // None when the face cascade cannot be loaded.
    static std::unique_ptr<OpenCvPersonSegmenter> create();
    // With another face detector in place of the cascade (tests); none for
    // an empty one.
    static std::unique_ptr<OpenCvPersonSegmenter> createWithDetector(FaceDetector detector);
    // The packaged frontal-face cascade; empty when it cannot be loaded.
    // Each detector owns its cascade: one caller at a time.
    static FaceDetector cascadeFaceDetector();
    ~OpenCvPersonSegmenter() override;

    std::expected<std::optional<SegmentationMask>, SegmentationError> segment(
        const uint8_t* bgra, int width, int height, int bytesPerRow) override;

    // The estimate for a face already found at (faceX, faceY, faceWidth,
    // faceHeight): the second half of segment(), for tests and benchmarks.
    static std::expected<SegmentationMask, SegmentationError> segmentAroundFace(const uint8_t* bgra, int width,
        int height, int bytesPerRow, int faceX, int faceY, int faceWidth, int faceHeight);

    // Estimates made around a face since creation (not counting pictures
    // that got the last estimate again); for tests and benchmarks.
    int64_t estimatesMade() const { return m_estimatesMade; }

    // The search of a whole width x height picture.
    static FaceSearch wholePictureSearch(int width, int height);
    // The search around `lastFace`: the face grown by its own width and
    // height on each side, cut to the picture, at sizes within a factor of
    // about 1.4 of the face's (never below the whole search's smallest).
    // None when no face of those sizes fits in the region.
    static std::optional<FaceSearch> searchNear(const FaceBox& lastFace, int width, int height);
    // The searches of a picture without a face before that changed within
    // `changed`: together they take in every face of every size that
    // overlaps the change, with its neighbouring hits. Each step of the scale
    // ladder is searched over the change grown by its largest face (and a
    // quarter more for the neighbouring hits), the sizes from the first whose
    // region is the whole picture in one search. None for an empty change.
    static std::vector<FaceSearch> searchesOfChange(const FaceBox& changed, int width, int height);

private:
    struct LastEstimate;
    struct LastEmptyPicture;

    explicit OpenCvPersonSegmenter(FaceDetector detector);
    std::vector<FaceBox> findFaces(
        const uint8_t* gray, int width, int height, int bytesPerRow, const cv::Mat& grayBlockMeans);

    FaceDetector m_detect;
    std::optional<FaceBox> m_lastFace;
    std::unique_ptr<LastEstimate> m_lastEstimate;
    std::unique_ptr<LastEmptyPicture> m_lastEmpty; // the last picture, when no face was found in it
    int64_t m_estimatesMade = 0;
    std::vector<uint8_t> m_gray; // kept between pictures: the same size every time
};
