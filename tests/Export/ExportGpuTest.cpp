// An export drawn by the session's own GPU compositor (Mesa llvmpipe here):
// a padded canvas on a solid background, with the screen frames inside it.
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Export/EffectsExporter.h"
#include "ExportTestSupport.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/System/Clock.h"
#include "Support/TestHome.h"

// The checks go from the inside out: the export call's own result, then the file read back frame
// by frame, so a broken encoder and a broken picture fail at different lines.
TEST(ExportGpuTest, StyledCanvasAroundTheScreen)
{
    TestHome home;
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // The movie has 45 frames at 30 fps, and 45 / 30 = 1.5 s has to match the duration given to
    // the session and to its default edit state below.
    ASSERT_EQ(fixtures::writeIndexedMovie((folder / "screen.mov").string(), 320, 200, 30, 45), "");

    SessionInfo session;
    session.folderURL = folder;
    session.duration = 1.5;
    session.hasScreen = true;
    session.screenSize = { 320, 200 };
    session.editState = EditState::defaultState(1.5);
    ScreenStyling styling;
    styling.paddingPercent = 10;
    styling.fillType = FillType::solidColor;
    styling.solidColor = CodableColor { 1.0, 1.0, 1.0 };
    session.styling = styling;
    session.editState.screenStyling = styling;

    EffectsExporter exporter(session, Clock::system());
    ExportSettings settings;
    settings.resolution = ExportResolution::native;
    settings.frameRate = ExportFrameRate::fps30;
    const std::filesystem::path out = folder / "out.mp4";
    std::optional<std::expected<double, ExportRunError>> result;
    // join comes before the first read of result, and before an assertion could return with the
    // thread still joinable, which would terminate the process.
    std::thread worker([&] { result = exporter.exportTo(out, settings); });
    worker.join();
    ASSERT_TRUE(*result) << result->error().localizedDescription();

    auto asset = MediaAsset::open(out.string());
    ASSERT_TRUE(asset);
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    ASSERT_TRUE(reader);
    int k = 0;
    while (auto frame = (*reader)->nextVideoFrame()) {
        const PixelBuffer& image = frame->image;
        ASSERT_GT(image.width(), 320) << "the padded canvas is larger than the screen";
        // The padding shows the white background; the middle shows frame k.
        const uint8_t* corner = image.row(2) + 2 * 4;
        // The pixel is four bytes wide. White makes the order of the colour bytes irrelevant, and
        // 230 instead of 255 leaves room for what lossy coding changes.
        EXPECT_GT(corner[0], 230);
        EXPECT_GT(corner[1], 230);
        EXPECT_GT(corner[2], 230);
        EXPECT_EQ(fixtures::indexAtCentre(image), k) << "frame " << k;
        ++k;
    }
    // Three fewer than the 45 frames in the movie. Since image k had to show index k, the ones
    // left out are the last three, 42 to 44.
    EXPECT_EQ(k, 42);
}
