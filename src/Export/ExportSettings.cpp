/*
 * Turns export choices into numbers an encoder can use and into a short label. Sizes never grow,
 * and the bit rate follows area and quality alone.
 */
#include <cmath>

#include "Export/ExportSettings.h"

std::optional<ExportFrameRate> exportFrameRateFromRawValue(int rawValue)
{
    for (ExportFrameRate rate : kAllExportFrameRates)
        if (framesPerSecond(rate) == rawValue)
            return rate;
    return std::nullopt;
}

ExportSize outputSize(ExportResolution resolution, ExportSize size)
{
    if (resolution == ExportResolution::native)
        return size;
    const double target = resolution == ExportResolution::hd1080p ? 1080 : 720;
    if (!(size.height > target))
        return size;
    // 2000 × 1300 at 1080p: 1661.5 floors to 1661, and clearing the lowest bit gives 1660 × 1080.
    const auto width = static_cast<std::int64_t>(std::floor(size.width / size.height * target));
    const auto height = static_cast<std::int64_t>(target);
    return { double(width & ~std::int64_t(1)), double(height & ~std::int64_t(1)) };
}

std::int64_t videoBitRate(ExportQuality quality, double width, double height)
{
    const auto pixels = static_cast<std::int64_t>(width * height);
    // Depends on the enumerators' order: 0, 1 and 2 give 2, 5 and 8.
    return pixels * (static_cast<std::int64_t>(quality) * 3 + 2);
}

std::string ExportSettings::summary() const
{
    return std::string(rawValue(resolution)) + " \u00B7 H.264 \u00B7 " + std::to_string(framesPerSecond(frameRate))
        + "fps \u00B7 " + std::string(rawValue(quality));
}
