#include "Recording/CameraMaskFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace CameraMaskFrames {

Size maskSize(double cameraWidth, double cameraHeight)
{
    if (!(cameraWidth > 0) || !(cameraHeight > 0) || !std::isfinite(cameraWidth) || !std::isfinite(cameraHeight))
        return {};
    const double scale = std::min(480.0 / cameraWidth, 270.0 / cameraHeight);
    return {int(cameraWidth * scale), int(cameraHeight * scale)};
}

bool downscaleBgra(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceBytesPerRow,
                   uint8_t* destination, int destinationWidth, int destinationHeight, int destinationBytesPerRow)
{
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0 || destinationWidth > sourceWidth || destinationHeight > sourceHeight)
        return false;
    // Column spans are the same for every row: work them out once.
    std::vector<int> columnStart(size_t(destinationWidth) + 1);
    for (int x = 0; x <= destinationWidth; ++x)
        columnStart[size_t(x)] = int(int64_t(x) * sourceWidth / destinationWidth);
    std::vector<uint32_t> sums(size_t(destinationWidth) * 4);
    for (int y = 0; y < destinationHeight; ++y) {
        const int rowBegin = int(int64_t(y) * sourceHeight / destinationHeight);
        const int rowEnd = int(int64_t(y + 1) * sourceHeight / destinationHeight);
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = rowBegin; sy < rowEnd; ++sy) {
            const uint8_t* row = source + size_t(sy) * sourceBytesPerRow;
            for (int x = 0; x < destinationWidth; ++x) {
                uint32_t* sum = &sums[size_t(x) * 4];
                for (int sx = columnStart[size_t(x)]; sx < columnStart[size_t(x) + 1]; ++sx) {
                    const uint8_t* p = row + size_t(sx) * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
        }
        uint8_t* out = destination + size_t(y) * destinationBytesPerRow;
        const int rows = rowEnd - rowBegin;
        for (int x = 0; x < destinationWidth; ++x) {
            const uint32_t count = uint32_t(rows * (columnStart[size_t(x) + 1] - columnStart[size_t(x)]));
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = uint8_t((sums[size_t(x) * 4 + c] + count / 2) / count);
        }
    }
    return true;
}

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
    std::memset(destination, 0, size_t(destinationBytesPerRow) * height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = destination + size_t(y) * destinationBytesPerRow;
        for (int x = 0; x < width; ++x)
            row[x * 4 + 3] = 255;
    }
}

} // namespace CameraMaskFrames
