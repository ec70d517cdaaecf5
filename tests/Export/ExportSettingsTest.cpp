/*
 * Pins down the value rules behind an export: output size, stored names, bit rate, summary line
 * and error text. Each test calls the functions directly and compares exact results, so a change
 * in rounding, spelling or order shows up here without rendering a movie.
 */
#include <gtest/gtest.h>

#include "Export/ExportError.h"
#include "Export/ExportSettings.h"

TEST(ExportSettingsTest, OutputSizes)
{
    struct Case {
        ExportResolution resolution;
        ExportSize in;
        ExportSize out;
    };
    // Scaled rows land on the target height, and the width keeps the ratio, is floored and then
    // made even. For 1920 x 1080.5 the factor is 1080 / 1080.5, giving 1919.1, then 1919, then
    // 1918. Native sizes pass through untouched, fractions included.
    const Case cases[] = {
        { ExportResolution::hd1080p, { 2560, 1600 }, { 1728, 1080 } },
        { ExportResolution::hd720p, { 3024, 1964 }, { 1108, 720 } },
        { ExportResolution::hd1080p, { 1280, 720 }, { 1280, 720 } }, // never scaled up
        { ExportResolution::hd720p, { 1513, 1111 }, { 980, 720 } },
        { ExportResolution::native, { 1513, 1111 }, { 1513, 1111 } }, // odd native size kept
        { ExportResolution::native, { 2560.5, 1600.25 }, { 2560.5, 1600.25 } },
        { ExportResolution::hd1080p, { 1440, 1080 }, { 1440, 1080 } },
        { ExportResolution::hd720p, { 1440, 1080 }, { 960, 720 } },
        { ExportResolution::hd720p, { 1001, 721 }, { 998, 720 } }, // 999.6 floors to 999, made even
        { ExportResolution::hd1080p, { 1920, 1080.5 }, { 1918, 1080 } },
    };
    for (const Case& c : cases) {
        // The streamed text names the failing row, which the shared line number cannot.
        EXPECT_EQ(outputSize(c.resolution, c.in), c.out)
            << rawValue(c.resolution) << " " << c.in.width << "x" << c.in.height;
    }
}

// Lookup needs the exact text, case included: "Native" is found but "native" is not, and "1080"
// does not match "1080p". Unknown values give an empty result instead of a default.
TEST(ExportSettingsTest, RawValuesAndOrder)
{
    EXPECT_EQ(fromRawValue<ExportResolution>("1080p"), ExportResolution::hd1080p);
    EXPECT_EQ(fromRawValue<ExportResolution>("Native"), ExportResolution::native);
    EXPECT_FALSE(fromRawValue<ExportResolution>("1080"));
    EXPECT_FALSE(fromRawValue<ExportResolution>("native"));
    EXPECT_EQ(fromRawValue<ExportQuality>("Maximum"), ExportQuality::maximum);
    EXPECT_FALSE(fromRawValue<ExportQuality>("high"));
    EXPECT_EQ(exportFrameRateFromRawValue(60), ExportFrameRate::fps60);
    EXPECT_EQ(exportFrameRateFromRawValue(30), ExportFrameRate::fps30);
    EXPECT_FALSE(exportFrameRateFromRawValue(24));
    // Array comparison goes element by element, so reordering the cases fails the test even when
    // the set is unchanged.
    EXPECT_EQ(allCases<ExportResolution>(),
        (std::array { ExportResolution::native, ExportResolution::hd1080p, ExportResolution::hd720p }));
    EXPECT_EQ(allCases<ExportQuality>(),
        (std::array { ExportQuality::standard, ExportQuality::high, ExportQuality::maximum }));
    EXPECT_EQ(kAllExportFrameRates, (std::array { ExportFrameRate::fps60, ExportFrameRate::fps30 }));
}

// The rate is the pixel count times a factor of 2, 5 or 8 for standard, high and maximum. For
// example, 1728 x 1080 is 1,866,240 pixels, and times 5 that is 9,331,200. Frame rate is not an
// input.
TEST(ExportSettingsTest, BitRates)
{
    EXPECT_EQ(videoBitRate(ExportQuality::high, 1920, 1080), 10'368'000);
    EXPECT_EQ(videoBitRate(ExportQuality::high, 1728, 1080), 9'331'200);
    EXPECT_EQ(videoBitRate(ExportQuality::standard, 1728, 1080), 3'732'480);
    EXPECT_EQ(videoBitRate(ExportQuality::maximum, 1728, 1080), 14'929'920);
    // The product is truncated before the factor applies.
    EXPECT_EQ(videoBitRate(ExportQuality::standard, 10.5, 10.5), 110 * 2);
}

TEST(ExportSettingsTest, Summaries)
{
    ExportSettings settings;
    settings.resolution = ExportResolution::hd1080p;
    settings.frameRate = ExportFrameRate::fps60;
    settings.quality = ExportQuality::high;
    EXPECT_EQ(settings.summary(), "1080p \u00B7 H.264 \u00B7 60fps \u00B7 High");
    settings.resolution = ExportResolution::native;
    settings.frameRate = ExportFrameRate::fps30;
    settings.quality = ExportQuality::maximum;
    EXPECT_EQ(settings.summary(), "Native \u00B7 H.264 \u00B7 30fps \u00B7 Maximum");
}

TEST(ExportSettingsTest, ErrorDescriptions)
{
    EXPECT_EQ(ExportError::exportFailed("Writer failed: unknown").localizedDescription(),
        "Export failed: Writer failed: unknown");
    EXPECT_EQ(ExportError::cancelled().localizedDescription(), "Export was cancelled");
    EXPECT_EQ(ExportError::noVideo().localizedDescription(), "No video file found to export");
    const ExportRunError wrapped(ExportError::cancelled());
    EXPECT_TRUE(wrapped.isCancelled());
    // A wrapped media error has no export error inside, and its message comes through without a
    // prefix, kind or code.
    const ExportRunError media(MediaError { MediaErrorKind::WriteFailed, "Disk full", -28 });
    EXPECT_FALSE(media.exportError());
    EXPECT_EQ(media.localizedDescription(), "Disk full");
}
