// A deterministic person segmenter for tests: the "person" is an upright
// ellipse in the middle of the picture (255 inside, 0 outside). It can be
// told to find no person or to fail on chosen calls.
#pragma once

#include <atomic>
#include <functional>
#include <set>

#include "Platform/Camera/PersonSegmenter.h"

class FakePersonSegmenter final : public PersonSegmenter {
public:
    // Calls are counted from 0; a call in `noPersonCalls` answers no mask,
    // one in `failingCalls` fails with "segmentation failed".
    std::set<int64_t> noPersonCalls;
    std::set<int64_t> failingCalls;
    // The mask's own size; 0 means the picture's size.
    int maskWidth = 0;
    int maskHeight = 0;
    // Runs at the start of every call, with the call's number, on the
    // caller's thread (tests block here to hold a worker busy).
    std::function<void(int64_t)> onSegment;

    std::expected<std::optional<SegmentationMask>, SegmentationError> segment(
        const uint8_t* bgra, int width, int height, int bytesPerRow) override;

    int64_t callCount() const { return m_calls.load(); }
    // The mask every successful call answers for a picture of that size.
    static SegmentationMask ellipseMask(int width, int height);

private:
    std::atomic<int64_t> m_calls { 0 };
};
