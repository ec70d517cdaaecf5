/*
 * Prepares camera pictures and masks as 4-byte BGRA pixels. maskSize picks the reduced size,
 * downscaleBgra averages a frame down to a given size, maskToBgra turns a one-byte mask into
 * opaque grey, and fillBlackBgra makes an opaque black picture. They work on the caller's buffers,
 * whose rows may be longer than their pixels, and share no state.
 */
#include "Recording/CameraMaskFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The area filter in two passes the compiler vectorises, as it runs for every
// camera frame beside the encoders: the source rows of one destination row
// are summed byte by byte into columns, then each destination pixel adds up
// its columns and divides, by a multiplication where that is exact.
template<typename ColumnSum>
void downscaleRows(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceBytesPerRow,
                   uint8_t* destination, int destinationWidth, int destinationHeight, int destinationBytesPerRow)
{
    // Destination pixel x covers source columns columnStart[x] up to columnStart[x + 1], so each
    // column counts once. From 10 to 4 the bounds are 0, 2, 5, 7, 10: spans of 2, 3, 2 and 3. The
    // product is 64-bit so that it cannot overflow.
    std::vector<int> columnStart(size_t(destinationWidth) + 1);
    for (int x = 0; x <= destinationWidth; ++x)
        columnStart[size_t(x)] = int(int64_t(x) * sourceWidth / destinationWidth);
    const size_t rowBytes = size_t(sourceWidth) * 4;
    std::vector<ColumnSum> columns(rowBytes);
    for (int y = 0; y < destinationHeight; ++y) {
        const int rowBegin = int(int64_t(y) * sourceHeight / destinationHeight);
        const int rowEnd = int(int64_t(y + 1) * sourceHeight / destinationHeight);
        std::fill(columns.begin(), columns.end(), ColumnSum(0));
        ColumnSum* __restrict sums = columns.data();
        for (int sy = rowBegin; sy < rowEnd; ++sy) {
            const uint8_t* __restrict row = source + size_t(sy) * sourceBytesPerRow;
            for (size_t i = 0; i < rowBytes; ++i)
                sums[i] = ColumnSum(sums[i] + row[i]);
        }
        uint8_t* out = destination + size_t(y) * destinationBytesPerRow;
        const uint64_t rows = uint64_t(rowEnd - rowBegin);
        for (int x = 0; x < destinationWidth; ++x) {
            const int begin = columnStart[size_t(x)];
            const int end = columnStart[size_t(x) + 1];
            // At least 1, because downscaleBgra refuses to enlarge; an empty span would mean a
            // division by zero.
            const uint64_t count = rows * uint64_t(end - begin);
            uint64_t total[4] = {0, 0, 0, 0};
            for (int sx = begin; sx < end; ++sx)
                for (int c = 0; c < 4; ++c)
                    total[c] += sums[size_t(sx) * 4 + c];
            // With m = ceil(2^32 / count), n * m >> 32 == n / count while
            // n * count < 2^32; n stays under 256 * count.
            if (count <= 4096) {
                // The limit follows from the rule above: n * count stays under 256 * 4096 * 4096 =
                // 2^32. Adding count / 2 rounds to nearest: a total of 1000 over 6 pixels gives
                // 1003 / 6 = 167.
                const uint64_t reciprocal = ((uint64_t(1) << 32) + count - 1) / count;
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + c] = uint8_t(((total[c] + count / 2) * reciprocal) >> 32);
            } else {
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + c] = uint8_t((total[c] + count / 2) / count);
            }
        }
    }
}

} // namespace

namespace CameraMaskFrames {

Size maskSize(double cameraWidth, double cameraHeight)
{
    // The negated comparisons also catch NaN, which fails every comparison.
    if (!(cameraWidth > 0) || !(cameraHeight > 0) || !std::isfinite(cameraWidth) || !std::isfinite(cameraHeight))
        return {};
    // The tighter side decides, which keeps the shape: 640x480 gives min(0.75, 0.5625), so
    // 360x270. Smaller cameras are scaled up.
    const double scale = std::min(480.0 / cameraWidth, 270.0 / cameraHeight);
    return {int(cameraWidth * scale), int(cameraHeight * scale)};
}

// Returns false and writes nothing for arguments it refuses. One destination row covers at most
// sourceHeight / destinationHeight + 1 source rows, which decides the sum type: 1080 to 270 needs
// sums up to 4 * 255 = 1020, while 257 rows reach 65535, the most 16 bits hold.
bool downscaleBgra(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceBytesPerRow,
                   uint8_t* destination, int destinationWidth, int destinationHeight, int destinationBytesPerRow)
{
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0 || destinationWidth > sourceWidth || destinationHeight > sourceHeight)
        return false;
    // 16-bit column sums hold up to 257 rows of 255.
    if (sourceHeight / destinationHeight + 1 <= 257)
        downscaleRows<uint16_t>(source, sourceWidth, sourceHeight, sourceBytesPerRow, destination, destinationWidth,
                                destinationHeight, destinationBytesPerRow);
    else
        downscaleRows<uint32_t>(source, sourceWidth, sourceHeight, sourceBytesPerRow, destination, destinationWidth,
                                destinationHeight, destinationBytesPerRow);
    return true;
}

// Takes the nearest mask pixel at or before each position, without blending: a mask 4 wide drawn 8
// wide reads columns 0, 0, 1, 1, 2, 2, 3, 3. Nothing is checked, so the buffers must fit the sizes
// given.
void maskToBgra(const uint8_t* mask, int maskWidth, int maskHeight, int maskBytesPerRow, uint8_t* destination,
                int width, int height, int destinationBytesPerRow)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* maskRow = mask + size_t(int64_t(y) * maskHeight / height) * maskBytesPerRow;
        uint8_t* out = destination + size_t(y) * destinationBytesPerRow;
        for (int x = 0; x < width; ++x) {
            const uint8_t v = maskRow[int64_t(x) * maskWidth / width];
            out[x * 4 + 0] = v;
            out[x * 4 + 1] = v;
            out[x * 4 + 2] = v;
            out[x * 4 + 3] = 255;
        }
    }
}

void fillBlackBgra(uint8_t* destination, int width, int height, int destinationBytesPerRow)
{
    // Clears the row padding too, so the buffer must hold full rows, the last one included. Alpha
    // is then raised, as zero would be transparent.
    std::memset(destination, 0, size_t(destinationBytesPerRow) * height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = destination + size_t(y) * destinationBytesPerRow;
        for (int x = 0; x < width; ++x)
            row[x * 4 + 3] = 255;
    }
}

} // namespace CameraMaskFrames
