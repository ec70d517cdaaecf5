// A session folder through the composition builder and the composition
// reader: the builder installs the GPU compositor, which draws the decoded
// screen frames on the styled canvas.
#include <filesystem>

#include <QTemporaryDir>

#include "CompositionFixtures.h"
#include "Compositor/CompositionBuilder.h"
#include "Model/EditState.h"
#include "Platform/Media/CompositionReader.h"
#include "RenderingTestSupport.h"

TEST(SessionFrameTest, TheBuilderInstallsTheGpuCompositor)
{
    QTemporaryDir folder;
    const std::filesystem::path path = folder.path().toStdString();
    ASSERT_EQ(fixtures::writeIndexedMovie((path / "screen.mov").string(), 160, 90, 30, 60), "");

    SessionInfo session;
    session.folderURL = path;
    session.duration = 2;
    session.hasScreen = true;
    session.screenSize = { 160, 90 };
    session.editState = EditState::defaultState(2);
    session.styling.paddingPercent = 10;
    session.styling.fillType = FillType::solidColor;
    session.styling.solidColor = { 0.2, 0.4, 0.6 };
    CompositionBuilder::BuildOptions options;
    options.renderEditOverlays = false;
    auto built = CompositionBuilder::build(session, options);
    ASSERT_TRUE(built) << built.error().debugDescription();
    ASSERT_TRUE(built->videoComposition.customVideoCompositor);

    auto reader = CompositionReader::create(built->composition, built->videoComposition);
    ASSERT_TRUE(reader) << reader.error().message;
    auto frame = (*reader)->composedFrame(MediaTime::fromSeconds(1.0, 600));
    ASSERT_TRUE(frame) << frame.error().message;
    const QImage image = imageOf(*frame);
    image.save(artifactPath("test_session_frame.png"));

    // The padded canvas in the styling's colour, frame 30 of the screen in the middle.
    EXPECT_GT(image.width(), 160);
    EXPECT_PIXEL_NEAR(image, 2, 2, QColor(51, 102, 153), 2);
    uint8_t b = 0, g = 0, r = 0;
    fixtures::indexColour(30, b, g, r);
    EXPECT_PIXEL_NEAR(image, image.width() / 2, image.height() / 2, QColor(r, g, b), 12);
}
