// Capture streams on the test display: a few seconds of frames each.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QColor>

#include <gtest/gtest.h>

#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Capture/X11CaptureStream.h"
#include "Platform/System/SerialQueue.h"
#include "Support/OwnXServer.h"
#include "Support/TestHome.h"
#include "Support/Wait.h"
#include "X11DisplayFixture.h"

namespace {

QColor colourAt(const PixelBuffer& frame, int x, int y)
{
    // The fourth byte carries nothing (the server's padding in frames taken
    // straight from shared memory).
    const uint8_t* p = frame.row(y) + x * 4;
    return QColor(p[2], p[1], p[0]);
}

// Collects what a stream delivers, from its threads: the newest frame (older
// ones go back to the stream's pool), every time stamp and the thread labels.
struct Collector {
    std::mutex mutex;
    std::optional<CapturedFrame> newest;
    std::vector<MediaTime> times;
    std::set<std::string> threadLabels;
    std::vector<CaptureError> errors;

    void attach(CaptureStream& stream)
    {
        stream.setVideoHandler([this](const CapturedFrame& frame) {
            std::lock_guard lock(mutex);
            newest = frame;
            times.push_back(frame.presentationTime);
            threadLabels.insert(std::string(SerialQueue::currentLabel()));
        });
        stream.setErrorHandler([this](const CaptureError& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        });
    }
    std::optional<CapturedFrame> latest()
    {
        std::lock_guard lock(mutex);
        return newest;
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(times.size());
    }
};

// Waits (running the event loop) until a frame stamped after `since` shows
// `expected` at (x, y).
bool waitForFrame(
    Collector& collector, const MediaTime& since, int x, int y, const QColor& expected, CapturedFrame* seen = nullptr)
{
    return processEventsUntil(
        [&] {
            const std::optional<CapturedFrame> frame = collector.latest();
            if (!frame || frame->presentationTime <= since || colourAt(frame->pixels, x, y) != expected)
                return false;
            if (seen)
                *seen = *frame;
            return true;
        },
        2000);
}

class X11CaptureStreamTest : public X11DisplayFixture { };

} // namespace

TEST_F(X11CaptureStreamTest, DisplayStreamFollowsAMovingWindowAndLeavesMarkedPanelsOut)
{
    const QRect screen = display.pixelFrame();
    const uint32_t window = driver.createWindow(QRect(100, 100, 300, 200), kRed, X11TestDriver::Owner::OtherProcess);
    const uint32_t panel = driver.createWindow(
        QRect(150, 150, 100, 80), kBlue, X11TestDriver::Owner::ThisProcess, {}, {}, X11TestDriver::Capture::LeftOut);

    X11CaptureStream stream(CaptureFilter::display(display.id), { screen.width(), screen.height() });
    Collector collector;
    collector.attach(stream);
    const MediaTime startedAt = captureHostTimeNow();
    ASSERT_TRUE(stream.start().has_value());
    EXPECT_TRUE(stream.excludesOwnWindows());

    CapturedFrame frame;
    ASSERT_TRUE(waitForFrame(collector, startedAt, 250, 200, kRed, &frame));
    EXPECT_EQ(frame.pixels.width(), screen.width());
    EXPECT_EQ(frame.pixels.height(), screen.height());
    EXPECT_EQ(colourAt(frame.pixels, 160, 160), kRed); // under the marked panel

    const MediaTime beforeMove = captureHostTimeNow();
    driver.moveWindow(window, QPoint(1000, 600));
    driver.moveWindow(panel, QPoint(1100, 650));
    ASSERT_TRUE(waitForFrame(collector, beforeMove, 1150, 700, kRed, &frame));
    EXPECT_NE(colourAt(frame.pixels, 250, 200), kRed);
    EXPECT_EQ(colourAt(frame.pixels, 1120, 670), kRed);

    // Frames keep coming at a steady rate (the rate itself is benchmarked).
    EXPECT_TRUE(waitUntil([&] { return collector.count() > 30; }, std::chrono::seconds(30)));
    stream.stop();
    const MediaTime stoppedAt = captureHostTimeNow();
    const int delivered = collector.count();
    EXPECT_GT(delivered, 30);
    // Nothing after stop() (at 60 fps a frame is due every 17 ms).
    EXPECT_TRUE(staysFalse([&] { return collector.count() != delivered; }, std::chrono::milliseconds(50)));

    std::lock_guard lock(collector.mutex);
    EXPECT_EQ(collector.threadLabels, (std::set<std::string> { "com.zarne.norvella.video" }));
    EXPECT_TRUE(collector.errors.empty());
    for (size_t i = 0; i < collector.times.size(); ++i) {
        EXPECT_GT(collector.times[i], startedAt);
        EXPECT_LT(collector.times[i], stoppedAt);
        if (i > 0) {
            EXPECT_GT(collector.times[i], collector.times[i - 1]);
        }
    }
}

// Display frames are the server's shared memory itself: a receiver holding
// them stops the capture at the queue depth, and they stay readable after the
// stream and its connection are gone.
TEST_F(X11CaptureStreamTest, HeldDisplayFramesLimitTheCaptureAndOutliveTheStream)
{
    const QRect screen = display.pixelFrame();
    driver.createWindow(QRect(40, 40, 200, 100), kRed, X11TestDriver::Owner::OtherProcess);
    CaptureStreamConfiguration configuration { screen.width(), screen.height() };
    configuration.queueDepth = 2;
    auto stream = std::make_unique<X11CaptureStream>(CaptureFilter::display(display.id), configuration);
    std::mutex mutex;
    std::vector<PixelBuffer> held;
    stream->setVideoHandler([&](const CapturedFrame& frame) {
        std::lock_guard lock(mutex);
        held.push_back(frame.pixels);
    });
    ASSERT_TRUE(stream->start().has_value());
    ASSERT_TRUE(processEventsUntil(
        [&] {
            std::lock_guard lock(mutex);
            return held.size() >= 2;
        },
        2000));
    // Several more frame ticks pass while both buffers are held: that none of
    // them delivers a third frame is the point.
    processEventsUntil([] { return false; }, 150);
    stream->stop();
    stream.reset();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_NE(held[0], held[1]);
    for (const PixelBuffer& frame : held)
        EXPECT_EQ(colourAt(frame, 100, 80), kRed);
    held.clear(); // unmaps memory whose connection is closed
}

TEST_F(X11CaptureStreamTest, WindowStreamFollowsTheWindowWhereverItGoes)
{
    const uint32_t window = driver.createWindow(QRect(200, 200, 240, 160), kGreen, X11TestDriver::Owner::OtherProcess);
    X11CaptureStream stream(CaptureFilter::window(window), { 240, 160 });
    Collector collector;
    collector.attach(stream);
    const MediaTime startedAt = captureHostTimeNow();
    ASSERT_TRUE(stream.start().has_value());
    ASSERT_TRUE(waitForFrame(collector, startedAt, 120, 80, kGreen));

    // Moved by reconfiguring it and covered by another window: the stream
    // still shows the whole window.
    driver.moveWindow(window, QPoint(900, 500));
    driver.createWindow(QRect(880, 480, 150, 150), kRed, X11TestDriver::Owner::OtherProcess);
    CapturedFrame frame;
    const MediaTime afterMove = captureHostTimeNow();
    ASSERT_TRUE(waitForFrame(collector, afterMove, 10, 10, kGreen, &frame));
    EXPECT_EQ(colourAt(frame.pixels, 239, 159), kGreen);
    EXPECT_EQ(frame.pixels.width(), 240);

    // A closed window ends the frames but is no stream failure.
    // The frames grabbed before the window went arrive in the first window;
    // that none follows them in the second is the point.
    driver.destroyWindow(window);
    processEventsUntil([] { return false; }, 200);
    const int before = collector.count();
    EXPECT_FALSE(processEventsUntil([&] { return collector.count() != before; }, 200));
    stream.stop();
    std::lock_guard lock(collector.mutex);
    EXPECT_TRUE(collector.errors.empty());
}

TEST_F(X11CaptureStreamTest, AreaStreamCapturesTheRectangleOnly)
{
    driver.createWindow(QRect(400, 300, 100, 100), kBlue, X11TestDriver::Owner::OtherProcess);
    X11CaptureStream stream(CaptureFilter::displayArea(display.id, QRectF(350, 250, 200, 150)), { 200, 150 });
    Collector collector;
    collector.attach(stream);
    const MediaTime startedAt = captureHostTimeNow();
    ASSERT_TRUE(stream.start().has_value());
    CapturedFrame frame;
    ASSERT_TRUE(waitForFrame(collector, startedAt, 50, 50, kBlue, &frame));
    EXPECT_EQ(colourAt(frame.pixels, 149, 149), kBlue);
    EXPECT_NE(colourAt(frame.pixels, 49, 49), kBlue);
    stream.stop();
}

TEST_F(X11CaptureStreamTest, ALostDisplayServerStopsTheStreamWithAnError)
{
    // A display server of this test's own, which it can take away.
    OwnXServer server(QStringLiteral("320x240x24"));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();

    const QByteArray ownDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display().toUtf8());
    std::optional<uint32_t> displayId;
    if (auto content = X11CaptureContent().shareableContent(); content && !content->displays.empty())
        displayId = content->displays.front().id;
    X11CaptureStream stream(CaptureFilter::display(displayId.value_or(0)), { 320, 240 });
    Collector collector;
    collector.attach(stream);
    auto started = stream.start();
    qputenv("DISPLAY", ownDisplay);
    ASSERT_TRUE(displayId.has_value());
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(processEventsUntil([&] { return collector.count() > 0; }, kHangDeadlineMs));

    server.kill();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            std::lock_guard lock(collector.mutex);
            return !collector.errors.empty();
        },
        3000));
    // That no frame follows the error within this window is the point.
    const int delivered = collector.count();
    EXPECT_FALSE(processEventsUntil([&] { return collector.count() != delivered; }, 100));
    stream.stop();
    std::lock_guard lock(collector.mutex);
    ASSERT_EQ(collector.errors.size(), 1u);
    EXPECT_EQ(collector.errors.front().kind, CaptureError::Kind::ConnectionLost);
}

TEST_F(X11CaptureStreamTest, RefusesBadConfigurations)
{
    X11CaptureStream zero(CaptureFilter::display(display.id), { 0, 100 });
    EXPECT_FALSE(zero.start().has_value());
    CaptureStreamConfiguration noQueue { 100, 100 };
    noQueue.queueDepth = 0;
    X11CaptureStream queue(CaptureFilter::display(display.id), noQueue);
    EXPECT_FALSE(queue.start().has_value());
    X11CaptureStream missing(CaptureFilter::window(0x1fffff), { 100, 100 });
    auto result = missing.start();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, CaptureError::Kind::WindowNotFound);
}
