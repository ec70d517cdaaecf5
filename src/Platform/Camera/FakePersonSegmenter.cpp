/*
 * Answers each valid call with a computed ellipse, unless the call's number is listed to fail or
 * to find nobody.
 */
#include "Platform/Camera/FakePersonSegmenter.h"

SegmentationMask FakePersonSegmenter::ellipseMask(int width, int height)
{
    SegmentationMask mask;
    mask.width = width;
    mask.height = height;
    mask.values.resize(size_t(width) * height);
    const double cx = width / 2.0, cy = height / 2.0, rx = width / 4.0, ry = height / 2.5;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Measured at pixel centres, which keeps the ellipse symmetric: at width 4, cx is 2
            // and rx is 1, so columns 1 and 2 lie 0.5 from the centre and columns 0 and 3 lie
            // outside.
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            mask.values[size_t(y) * width + x] = dx * dx + dy * dy <= 1 ? 255 : 0;
        }
    }
    return mask;
}

std::expected<std::optional<SegmentationMask>, SegmentationError> FakePersonSegmenter::segment(
    const uint8_t* bgra, int width, int height, int bytesPerRow)
{
    // Numbered before the checks, so rejected calls use up a number too.
    const int64_t call = m_calls.fetch_add(1);
    if (onSegment)
        onSegment(call);
    if (!bgra || width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return std::unexpected(SegmentationError { "bad picture geometry" });
    if (failingCalls.contains(call))
        return std::unexpected(SegmentationError { "segmentation failed" });
    if (noPersonCalls.contains(call))
        return std::optional<SegmentationMask>();
    return ellipseMask(maskWidth > 0 ? maskWidth : width, maskHeight > 0 ? maskHeight : height);
}
