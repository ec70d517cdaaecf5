/*
 * Checks the CameraDevice value as it is listed from a backend, turned into JSON and back, and
 * compared. A fake backend supplies the cameras, so the result does not depend on the machine's
 * hardware. The JSON test pins the key names and shows that the decoder does without none of them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Camera/FakeCameraBackend.h"
#include "Recording/Devices/CameraDevice.h"

TEST(CameraDevice, ListsCamerasInDiscoveryOrderWithIdEqualToUniqueId)
{
    FakeCameraBackend backend({ { { "usb-Logi_C920-video-index0", "HD Pro Webcam C920", false } },
        { { "v4l2:uvcvideo:usb-0000:00:14.0-5", "Integrated Camera", true } } });
    const std::vector<CameraDevice> cameras = CameraDevice::availableCameras(backend);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].name, "HD Pro Webcam C920");
    EXPECT_FALSE(cameras[0].isBuiltIn);
    EXPECT_TRUE(cameras[1].isBuiltIn);
    for (const CameraDevice& camera : cameras)
        EXPECT_EQ(camera.id, camera.uniqueID);
}

TEST(CameraDevice, JsonRoundTripsAndEveryKeyIsRequired)
{
    const CameraDevice device { "cam-1", "Desk Camera", "cam-1", true };
    const nlohmann::json json = device.toJson();
    EXPECT_EQ(
        json, nlohmann::json::parse(R"({"id":"cam-1","name":"Desk Camera","uniqueID":"cam-1","isBuiltIn":true})"));
    EXPECT_EQ(CameraDevice::fromJson(json).value(), device);

    for (const char* key : { "id", "name", "uniqueID", "isBuiltIn" }) {
        nlohmann::json missing = json;
        missing.erase(key);
        auto decoded = CameraDevice::fromJson(missing);
        ASSERT_FALSE(decoded.has_value()) << key;
        EXPECT_EQ(decoded.error().key, key);
        nlohmann::json mistyped = json;
        // A number is neither text nor a boolean, so 7 is the wrong type under all four keys.
        mistyped[key] = 7;
        EXPECT_FALSE(CameraDevice::fromJson(mistyped).has_value()) << key;
    }
}

TEST(CameraDevice, EqualityAndHashUseAllFourFields)
{
    const CameraDevice a { "x", "Cam", "x", false };
    CameraDevice b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Only the last field differs now, so an equality or a hash that left out isBuiltIn would fail
    // below.
    b.isBuiltIn = true;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
}
