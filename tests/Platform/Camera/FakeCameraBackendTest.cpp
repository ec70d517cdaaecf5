/*
 * Runs the fake camera backend through opening, streaming, unplugging and a failed open. Frames
 * arrive on the camera queue's thread, where the Collector's callbacks store them under its mutex
 * and signal the test, which waits for a condition with a time limit instead of sleeping for a
 * fixed time.
 */
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/System/SerialQueue.h"

namespace {

FakeCamera camera(const std::string& id)
{
    FakeCamera c;
    c.info = { id, "Camera " + id, false };
    c.sizes = { { 320, 180 } };
    c.activeSize = { 320, 180 };
    return c;
}

struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CameraFrame> frames;
    std::vector<std::string> threadLabels;
    bool interrupted = false;

    // The callbacks keep a pointer to this object, so it must outlive the stream they are given
    // to; the test declares it before the stream for that reason.
    CameraStreamCallbacks callbacks()
    {
        CameraStreamCallbacks c;
        c.onFrame = [this](const CameraFrame& frame) {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
            threadLabels.emplace_back(SerialQueue::currentLabel());
            changed.notify_all();
        };
        c.onInterrupted = [this] {
            std::lock_guard lock(mutex);
            interrupted = true;
            changed.notify_all();
        };
        return c;
    }

    // The condition runs with the mutex held, so it may read the fields directly but must not lock
    // the mutex itself.
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), done);
    }
};

} // namespace

TEST(FakeCameraBackend, StreamsMovingPatternOnCameraThreadUntilUnplugged)
{
    FakeCameraBackend backend({ camera("a"), camera("b") }, 100);
    Collector collector;
    auto stream = backend.openStream("a", { 320, 180 }, collector.callbacks());
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 3; }));
    {
        std::lock_guard lock(collector.mutex);
        EXPECT_EQ(collector.threadLabels.front(), "com.zarne.norvella.camera");
        // These references hold only while the lock does: another frame pushed by the camera
        // thread could make the vector move its elements.
        const CameraFrame& first = collector.frames[0];
        const CameraFrame& second = collector.frames[1];
        EXPECT_EQ(first.width(), 320);
        EXPECT_EQ(first.height(), 180);
        EXPECT_LT(first.presentationTime, second.presentationTime);
        // The square moved: the middle row differs.
        const uint8_t* a = first.pixelBuffer.row(90);
        // Row 90 is halfway down the 180 rows, and the comparison spans all 320 pixels of 4 bytes.
        const uint8_t* b = second.pixelBuffer.row(90);
        EXPECT_FALSE(std::equal(a, a + 320 * 4, b));
    }

    // Called without holding the collector's mutex, which onInterrupted has to take.
    backend.unplug("a");
    ASSERT_TRUE(collector.waitFor([&] { return collector.interrupted; }));
    EXPECT_EQ(backend.devices().size(), 1u);
    EXPECT_EQ(backend.defaultDevice()->uniqueId, "b");
    (*stream)->stop();
}

TEST(FakeCameraBackend, InjectedOpenFailureHappensOnce)
{
    FakeCameraBackend backend({ camera("a") });
    // Only the next open fails; the same request right after it succeeds.
    backend.failNextOpen({ CameraDeviceError::Kind::Busy, "EBUSY" });
    auto failed = backend.openStream("a", { 320, 180 }, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, CameraDeviceError::Kind::Busy);
    auto opened = backend.openStream("a", { 320, 180 }, {});
    EXPECT_TRUE(opened.has_value());
    // The refused open is counted as well as the successful one.
    EXPECT_EQ(backend.openCount(), 2);
}
