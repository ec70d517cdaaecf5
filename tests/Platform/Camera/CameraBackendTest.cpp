/*
 * Checks how a capture size is chosen and how the V4L2 backend answers when its folder holds no
 * camera, does not exist or is the default one. The folder can be passed to the constructor, so
 * temporary and missing paths take the place of the default, and no camera hardware is needed.
 */
#include <fstream>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/Camera/CameraBackend.h"
#include "Platform/Camera/V4l2CameraBackend.h"

TEST(CameraBackend, CaptureSizePrefersFullHdThenHdThenLargest)
{
    struct Case {
        std::vector<CameraFrameSize> offered;
        CameraFrameSize active;
        CameraFrameSize expected;
    };
    // 1280x720 wins over the larger 2560x1440, 1600x1200 wins as the largest when neither
    // preferred size is offered, and an empty offer falls back to the active size.
    const Case cases[] = {
        { { { 640, 480 }, { 1920, 1080 }, { 1280, 720 } }, { 640, 480 }, { 1920, 1080 } },
        { { { 640, 480 }, { 1280, 720 }, { 2560, 1440 } }, { 640, 480 }, { 1280, 720 } },
        { { { 640, 480 }, { 1600, 1200 }, { 800, 600 } }, { 640, 480 }, { 1600, 1200 } },
        { {}, { 352, 288 }, { 352, 288 } },
    };
    for (const Case& c : cases) {
        const CameraFrameSize chosen = chooseCaptureSize(c.offered, c.active);
        EXPECT_EQ(chosen, c.expected) << chosen.width << "x" << chosen.height;
    }
}

TEST(V4l2CameraBackend, FolderWithoutCamerasListsNothingAndOpeningSaysNotFound)
{
    QTemporaryDir folder;
    // A plain file named like a node is not a camera (its ioctls fail).
    std::ofstream(folder.filePath("video0").toStdString()) << "not a device";
    // Each temporary stream closes its file at the end of the statement, so both are complete
    // before the backend looks.
    std::ofstream(folder.filePath("videoX").toStdString()) << "not a node name";
    V4l2CameraBackend backend(folder.path().toStdString());

    // video0 counts as a node by its name, yet it is missing from devices() because it does not
    // answer as a camera.
    EXPECT_EQ(backend.videoNodes().size(), 1u);
    EXPECT_TRUE(backend.devices().empty());
    EXPECT_FALSE(backend.defaultDevice().has_value());
    auto stream = backend.openStream("usb-Some_Camera-video-index0", { 1280, 720 }, {});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, CameraDeviceError::Kind::NotFound);
    EXPECT_EQ(stream.error().message(), "Camera not found");
    EXPECT_FALSE(backend.frameSizes("anything").has_value());
    EXPECT_FALSE(backend.activeFrameSize("anything").has_value());
}

TEST(V4l2CameraBackend, MissingDeviceFolderListsNothing)
{
    V4l2CameraBackend backend("/nonexistent/dev");
    EXPECT_TRUE(backend.videoNodes().empty());
    EXPECT_TRUE(backend.devices().empty());
}

TEST(V4l2CameraBackend, RealDeviceFolderIsScannedWithoutTrouble)
{
    // This machine may or may not have a camera; discovery must answer either
    // way, and every entry it gives must be complete.
    V4l2CameraBackend backend;
    // Without a camera the loop body does not run and the test passes.
    for (const CameraDeviceInfo& info : backend.devices()) {
        EXPECT_FALSE(info.uniqueId.empty());
        EXPECT_FALSE(info.name.empty());
    }
}
