/*
 * Drives the camera capture over a fake backend: choice of size and camera, errors, preview,
 * stopping, unplugging and broken frames. Frames reach a sink on the camera's thread, so tests
 * wait for them on a condition variable. The preview and the usage events are awaited by
 * processing Qt events on the test's own thread. The fixture's analytics are handed to each
 * capture and also registered as error capture client while a test runs.
 */
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Platform/Camera/CameraFrameSink.h"
#include "Platform/Camera/CameraPreview.h"
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/SerialQueue.h"
#include "Recording/Devices/CameraCapture.h"
#include "Support/TestHome.h"
#include "Support/Wait.h"

namespace {

// The active size is separate from the offered ones and stays 640 x 480 unless given, so tests
// with small frames pass their size twice.
FakeCamera camera(const std::string& id, std::vector<CameraFrameSize> sizes, CameraFrameSize active = { 640, 480 })
{
    FakeCamera c;
    c.info = { id, "Camera " + id, false };
    c.sizes = std::move(sizes);
    c.activeSize = active;
    return c;
}

// Makes a record for an id whether or not the backend has such a camera. Its name is plain
// "Camera" while the fake's is "Camera" plus the id, so a match has to come from the id.
CameraDevice deviceFor(const std::string& id)
{
    const QString q = QString::fromStdString(id);
    return { q, "Camera", q, false };
}

// Counts frames without keeping them. They come in on the camera's thread while the test reads
// from its own, so the members are guarded by the mutex.
class CountingSink : public CameraFrameSink {
public:
    void appendCameraFrame(const CameraFrame& frame) override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_lastSize = { frame.width(), frame.height() };
        m_label = std::string(SerialQueue::currentLabel());
        m_changed.notify_all();
    }
    // Waits for a total since the sink was made, not for n new frames; false means that five
    // seconds passed first.
    bool waitForFrames(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_count >= n; });
    }
    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    std::string label()
    {
        std::lock_guard lock(m_mutex);
        return m_label;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    CameraFrameSize m_lastSize;
    std::string m_label;
};

class CameraCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { setErrorCaptureClient(&analytics); }
    void TearDown() override { setErrorCaptureClient(nullptr); }
    RecordingAnalytics analytics;
};

} // namespace

TEST_F(CameraCaptureTest, ChoosesFullHdThenHdThenActiveFormatBothInStartAndProbe)
{
    struct Case {
        std::vector<CameraFrameSize> sizes;
        CameraFrameSize active;
        QSizeF expected;
    };
    // The first two cameras offer 1920 x 1080 or 1280 x 720, and the best of these is taken. The
    // third offers neither: 800 x 600 is expected, although 640 x 480 is its active size.
    const Case cases[] = {
        { { { 640, 480 }, { 1280, 720 }, { 1920, 1080 } }, { 640, 480 }, { 1920, 1080 } },
        { { { 640, 480 }, { 1280, 720 } }, { 640, 480 }, { 1280, 720 } },
        { { { 640, 480 }, { 800, 600 } }, { 640, 480 }, { 800, 600 } },
    };
    for (const Case& c : cases) {
        FakeCameraBackend backend({ camera("cam", c.sizes, c.active) }, 200);
        // The static probe opens no capture of its own here, yet must give the same size that
        // start() settles on below.
        EXPECT_EQ(CameraCapture::captureSize(backend, deviceFor("cam")), c.expected);
        CameraCapture capture(backend, analytics);
        EXPECT_EQ(capture.captureSize(), QSizeF(1920, 1080)); // before any start
        ASSERT_TRUE(capture.start(deviceFor("cam"), nullptr).has_value());
        EXPECT_EQ(capture.captureSize(), c.expected);
        capture.stop();
        EXPECT_EQ(capture.captureSize(), c.expected); // kept after stop
    }
}

TEST_F(CameraCaptureTest, ProbeWithoutAnyCameraAnswersFullHd)
{
    FakeCameraBackend backend;
    // The same size a capture reports before it is started, so a caller has a usable size even
    // with no camera.
    EXPECT_EQ(CameraCapture::captureSize(backend, deviceFor("gone")), QSizeF(1920, 1080));
}

TEST_F(CameraCaptureTest, UnknownCameraFallsBackToDefaultAndNoCameraFails)
{
    FakeCameraBackend backend({ camera("default", { { 1280, 720 } }) }, 200);
    CameraCapture capture(backend, analytics);
    // The id is unknown, so the start succeeds on the default camera. A null sink is accepted: the
    // camera then runs without anyone receiving its frames for recording.
    ASSERT_TRUE(capture.start(deviceFor("unplugged-one"), nullptr).has_value());
    EXPECT_TRUE(capture.isRunning());
    capture.stop();

    FakeCameraBackend empty;
    CameraCapture none(empty, analytics);
    auto result = none.start(deviceFor("x"), nullptr);
    ASSERT_FALSE(result.has_value());
    // The error is a variant of the capture's own errors and the device's; std::get throws if it
    // holds the other kind, which fails the test too.
    EXPECT_EQ(std::get<CameraCaptureError>(result.error()), CameraCaptureError::cameraNotAvailable);
    EXPECT_EQ(localizedDescription(result.error()), "Camera not available");
    EXPECT_FALSE(none.isRunning());
    EXPECT_EQ(none.previewLayer(), nullptr);
    none.stop(); // harmless after a failed start
}

TEST_F(CameraCaptureTest, DeviceErrorIsPassedOnUnchanged)
{
    FakeCameraBackend backend({ camera("cam", { { 1280, 720 } }) });
    // Applies to the next open, so it has to come before start(). The device's error must arrive
    // as its own type, not turned into a general capture error.
    backend.failNextOpen({ CameraDeviceError::Kind::AccessDenied, "EACCES" });
    CameraCapture capture(backend, analytics);
    auto result = capture.start(deviceFor("cam"), nullptr);
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<CameraDeviceError>(result.error()));
    EXPECT_EQ(localizedDescription(result.error()), "Camera access denied");
    EXPECT_EQ(capture.previewLayer(), nullptr);
}

TEST_F(CameraCaptureTest, PreviewAlwaysRunsAndDelegateGetsFramesOnCameraThread)
{
    FakeCameraBackend backend({ camera("cam", { { 320, 180 } }, { 320, 180 }) }, 200);

    CameraCapture previewOnly(backend, analytics);
    ASSERT_TRUE(previewOnly.start(deviceFor("cam"), nullptr).has_value());
    // The test shares ownership, so the preview object outlives stop(), while the capture itself
    // then answers null.
    std::shared_ptr<CameraPreview> preview = previewOnly.previewLayer();
    ASSERT_NE(preview, nullptr);
    int changes = 0;
    // The preview is also the receiver, so the connection ends with it. The changes are seen only
    // while events are processed, which the next line does.
    QObject::connect(preview.get(), &CameraPreview::frameChanged, preview.get(), [&] { ++changes; });
    ASSERT_TRUE(processEventsUntil([&] { return changes > 0; }));
    EXPECT_EQ(preview->currentImage().size(), QSize(320, 180));
    previewOnly.stop();
    EXPECT_EQ(previewOnly.previewLayer(), nullptr);

    // Declared before the capture and so destroyed after it: the capture is given a plain pointer,
    // which must stay valid while frames can arrive.
    CountingSink sink;
    CameraCapture recording(backend, analytics);
    ASSERT_TRUE(recording.start(deviceFor("cam"), &sink).has_value());
    ASSERT_TRUE(sink.waitForFrames(3));
    EXPECT_EQ(sink.label(), "com.zarne.norvella.camera");
    recording.stop();
    const int afterStop = sink.count();
    // Nothing arrives after stop() returned (a frame is due every 33 ms).
    EXPECT_TRUE(staysFalse([&] { return sink.count() != afterStop; }, std::chrono::milliseconds(40)));
}

TEST_F(CameraCaptureTest, InterruptionIsReportedAndAFreshCaptureRecovers)
{
    FakeCameraBackend backend(
        { camera("usb", { { 320, 180 } }, { 320, 180 }), camera("builtin", { { 320, 180 } }, { 320, 180 }) }, 200);
    // One sink serves both captures in turn, so its count runs on across the restart.
    CountingSink sink;
    auto capture = std::make_unique<CameraCapture>(backend, analytics);
    ASSERT_TRUE(capture->start(deviceFor("usb"), &sink).has_value());
    ASSERT_TRUE(sink.waitForFrames(1));
    backend.unplug("usb");
    ASSERT_TRUE(processEventsUntil([&] { return !analytics.events("camera_session_interrupted").empty(); }));
    EXPECT_TRUE(analytics.events("camera_session_interrupted").front().properties.isEmpty());
    EXPECT_TRUE(capture->isRunning()); // the capture itself does not act on it

    // The owner tears down and starts again; the unplugged camera's record
    // now finds the remaining (default) camera.
    capture->stop();
    capture = std::make_unique<CameraCapture>(backend, analytics);
    // Read after stop(), when the count no longer moves. Three frames beyond it can therefore come
    // only from the new capture.
    const int before = sink.count();
    ASSERT_TRUE(capture->start(deviceFor("usb"), &sink).has_value());
    EXPECT_TRUE(sink.waitForFrames(before + 3));
}

TEST_F(CameraCaptureTest, RuntimeErrorsAreReportedOncePerStream)
{
    FakeCameraBackend backend({ camera("cam", { { 320, 180 } }, { 320, 180 }) }, 200);
    // Affects the next open, so it must precede start().
    backend.corruptFramesOfNextOpen();
    CameraCapture capture(backend, analytics);
    ASSERT_TRUE(capture.start(deviceFor("cam"), nullptr).has_value());
    ASSERT_TRUE(processEventsUntil([&] { return !analytics.events("$exception").empty(); }));
    // Counting starts once the first report is in. Three further broken frames are then handed
    // out, each of which could cause another report, before the test insists on exactly one.
    const int64_t reported = backend.framesHandedOut();
    ASSERT_TRUE(processEventsUntil([&] { return backend.framesHandedOut() >= reported + 3; })); // more broken frames
    capture.stop();
    const auto reports = analytics.events("$exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties.value("context").toString(), "camera_session_runtime_error");
}
