// Person segmentation of one camera picture: for each pixel, how surely it
// belongs to the person in front of the camera (0 background … 255 person).
// The real implementation (OpenCV) estimates the person from a detected face;
// a deterministic fake serves tests.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SegmentationMask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> values; // width × height bytes, rows packed

    uint8_t at(int x, int y) const { return values[size_t(y) * width + x]; }
};

struct SegmentationError {
    std::string message;
    static constexpr std::string_view typeName = "SegmentationError";
    std::string debugDescription() const { return "segmentationFailed(" + message + ")"; }
};

class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;
    // Segments a BGRA picture. No mask (an empty optional) when there is no
    // person to find; an error when the picture cannot be processed. One
    // caller at a time per segmenter (each worker makes its own).
    virtual std::expected<std::optional<SegmentationMask>, SegmentationError> segment(
        const uint8_t* bgra, int width, int height, int bytesPerRow)
        = 0;
};
