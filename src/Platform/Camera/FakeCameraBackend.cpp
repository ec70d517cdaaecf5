/*
 * Simulates cameras by giving each open stream a thread that paces itself, draws a pattern and
 * calls the stream's callbacks. The backend's mutex guards the camera list, the one-shot failure
 * settings and a registry of raw stream pointers; the caller owns the streams. Each stream has a
 * second mutex for its stop and unplug flags. Where both are needed, the backend's is taken first.
 * A stream leaves the registry when it is stopped or destroyed, which must happen while the
 * backend still exists.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/System/SerialQueue.h"

namespace {
// Monotonic, so that setting the wall clock neither stalls the pacing nor makes frame times jump.
int64_t monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
} // namespace

class FakeCameraBackend::Stream final : public CameraStream {
public:
    Stream(FakeCameraBackend* owner, std::string id, CameraFrameSize size, double fps, bool corrupt,
        CameraStreamCallbacks callbacks)
        : m_owner(owner)
        , m_id(std::move(id))
        , m_size(size)
        , m_fps(fps)
        , m_corrupt(corrupt)
        , m_callbacks(std::move(callbacks))
    {
        // Started in the constructor's body, when the mutex, condition variable and flags that
        // run() uses are already initialised.
        m_thread = std::thread([this] { run(); });
    }

    ~Stream() override { stop(); }

    const std::string& id() const { return m_id; }
    CameraFrameSize frameSize() const override { return m_size; }

    // The first call joins the thread, so no callback runs once it has returned; later calls, such
    // as the destructor's, return at once. It must not be called from one of the stream's own
    // callbacks, since the thread would then be joining itself.
    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_stopped = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // Neither mutex is held here. Taking the backend's while holding the stream's would
        // reverse the order used by the backend's unplug() and could deadlock.
        detach();
    }

    // Runs with the backend's mutex held, so it only raises the flag and does not wait. The
    // stream's own thread then reports the interruption with no lock held, and the stream stays
    // registered until stop().
    void unplug()
    {
        {
            std::lock_guard lock(m_mutex);
            m_unplugged = true;
        }
        m_wake.notify_all();
    }

    void detach()
    {
        std::lock_guard lock(m_owner->m_mutex);
        std::erase(m_owner->m_streams, this);
    }

private:
    void run()
    {
        SerialQueue::nameCurrentThread(kCameraQueueLabel);
        const int64_t startNs = monotonicNs();
        PixelBufferPool pool(m_size.width, m_size.height);
        for (int64_t index = 0;; ++index) {
            // Due times are counted from the start rather than from the previous frame, so
            // rounding and slow callbacks do not add up: at 30 fps, frame 3 is due 100,000,000 ns
            // after the start. A late thread waits zero time and catches up without skipping an
            // index.
            const int64_t dueNs = startNs + int64_t(double(index) * 1e9 / m_fps);
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(0, dueNs - monotonicNs())),
                    [&] { return m_stopped || m_unplugged; });
                // Stop is tested before unplug, so a stream that was both stopped and unplugged by
                // this point ends without an interruption report.
                if (m_stopped)
                    return;
                if (m_unplugged)
                    break;
            }
            if (m_corrupt) {
                if (m_callbacks.onRuntimeError)
                    m_callbacks.onRuntimeError({ CameraDeviceError::Kind::IoFailure, "corrupt frame" });
                ++m_owner->m_framesHandedOut;
                continue;
            }
            PixelBuffer pixels = pool.makeBuffer();
            // Without a buffer this index is dropped: no callback, no count, and the next frame
            // keeps its own due time.
            if (pixels.isNull())
                continue;
            drawPattern(index, m_size.width, m_size.height, pixels.bytesPerRow(), pixels.data());
            CameraFrame frame;
            frame.pixelBuffer = std::move(pixels);
            // Stamped with the due time, not the time of delivery, so spacing stays even when the
            // thread runs late. The offset shifts only the stamp, not the pacing.
            frame.presentationTime = MediaTime(dueNs + m_owner->m_timeOffsetNs.load(), 1'000'000'000);
            if (m_callbacks.onFrame)
                m_callbacks.onFrame(frame);
            // Counted after the callback returns, so a test that sees the count rise knows that
            // the callback has finished with the frame.
            ++m_owner->m_framesHandedOut;
        }
        if (m_callbacks.onInterrupted)
            m_callbacks.onInterrupted();
    }

    FakeCameraBackend* m_owner;
    const std::string m_id;
    const CameraFrameSize m_size;
    const double m_fps;
    const bool m_corrupt;
    const CameraStreamCallbacks m_callbacks;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false; // guarded by m_mutex
    bool m_unplugged = false; // guarded by m_mutex
    std::thread m_thread;
};

// A rate of zero or less becomes 30, because run() divides by it.
FakeCameraBackend::FakeCameraBackend(std::vector<FakeCamera> cameras, double framesPerSecond)
    : m_framesPerSecond(framesPerSecond > 0 ? framesPerSecond : 30)
    , m_cameras(std::move(cameras))
{
}

FakeCameraBackend::~FakeCameraBackend()
{
    // Streams must not outlive their backend; a caller that forgot one is
    // told loudly rather than left with a dangling owner.
    std::lock_guard lock(m_mutex);
    if (!m_streams.empty())
        std::fprintf(stderr, "FakeCameraBackend destroyed with %zu running stream(s)\n", m_streams.size());
}

std::vector<FakeCamera>::iterator FakeCameraBackend::find(const std::string& uniqueId)
{
    return std::ranges::find_if(m_cameras, [&](const FakeCamera& c) { return c.info.uniqueId == uniqueId; });
}

std::vector<RefusedCameraNode> FakeCameraBackend::refusedNodes()
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

void FakeCameraBackend::addRefusedNode(RefusedCameraNode node)
{
    std::lock_guard lock(m_mutex);
    m_refused.push_back(std::move(node));
}

std::vector<CameraDeviceInfo> FakeCameraBackend::devices()
{
    std::lock_guard lock(m_mutex);
    std::vector<CameraDeviceInfo> list;
    for (const FakeCamera& camera : m_cameras)
        list.push_back(camera.info);
    return list;
}

// The camera at the front of the list is the default; unplugging it makes the next one the
// default.
std::optional<CameraDeviceInfo> FakeCameraBackend::defaultDevice()
{
    std::lock_guard lock(m_mutex);
    if (m_cameras.empty())
        return std::nullopt;
    return m_cameras.front().info;
}

std::expected<std::vector<CameraFrameSize>, CameraDeviceError> FakeCameraBackend::frameSizes(
    const std::string& uniqueId)
{
    std::lock_guard lock(m_mutex);
    auto it = find(uniqueId);
    if (it == m_cameras.end())
        return std::unexpected(CameraDeviceError { CameraDeviceError::Kind::NotFound, uniqueId });
    return it->sizes;
}

std::expected<CameraFrameSize, CameraDeviceError> FakeCameraBackend::activeFrameSize(const std::string& uniqueId)
{
    std::lock_guard lock(m_mutex);
    auto it = find(uniqueId);
    if (it == m_cameras.end())
        return std::unexpected(CameraDeviceError { CameraDeviceError::Kind::NotFound, uniqueId });
    return it->activeSize;
}

std::expected<std::unique_ptr<CameraStream>, CameraDeviceError> FakeCameraBackend::openStream(
    const std::string& uniqueId, CameraFrameSize size, CameraStreamCallbacks callbacks)
{
    std::lock_guard lock(m_mutex);
    // Counts attempts, including those that fail below.
    ++m_openCount;
    if (m_nextOpenError) {
        // The planned error is used up by this call, before the camera is looked up, so an open
        // with an unknown id consumes it too.
        CameraDeviceError error = *std::exchange(m_nextOpenError, std::nullopt);
        return std::unexpected(error);
    }
    auto it = find(uniqueId);
    if (it == m_cameras.end())
        return std::unexpected(CameraDeviceError { CameraDeviceError::Kind::NotFound, uniqueId });
    if (size.width <= 0 || size.height <= 0)
        return std::unexpected(CameraDeviceError { CameraDeviceError::Kind::UnsupportedFormat, "empty size" });
    // The corruption flag is cleared only here; an open that failed earlier leaves it set for the
    // next one. The lock is held from lookup to registration, so unplug() cannot fall between them
    // and miss the new stream.
    auto stream = std::make_unique<Stream>(
        this, uniqueId, size, m_framesPerSecond, std::exchange(m_corruptNext, false), std::move(callbacks));
    m_streams.push_back(stream.get());
    return stream;
}

void FakeCameraBackend::addCamera(FakeCamera camera)
{
    std::lock_guard lock(m_mutex);
    m_cameras.push_back(std::move(camera));
}

void FakeCameraBackend::unplug(const std::string& uniqueId)
{
    std::lock_guard lock(m_mutex);
    auto it = find(uniqueId);
    if (it != m_cameras.end())
        m_cameras.erase(it);
    for (Stream* stream : m_streams) {
        if (stream->id() == uniqueId)
            stream->unplug();
    }
}

void FakeCameraBackend::failNextOpen(CameraDeviceError error)
{
    std::lock_guard lock(m_mutex);
    m_nextOpenError = std::move(error);
}

void FakeCameraBackend::corruptFramesOfNextOpen()
{
    std::lock_guard lock(m_mutex);
    m_corruptNext = true;
}

int FakeCameraBackend::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

void FakeCameraBackend::drawPattern(int64_t index, int width, int height, int bytesPerRow, uint8_t* pixels)
{
    // A green ramp across, a blue ramp down and a light square moving right.
    // Rows are filled as 32-bit words from one template row: at 1080p30 this
    // runs beside real encoders and must cost little.
    const int side = std::max(4, std::min(width, height) / 4);
    // The square wraps before it would leave the picture. At 640 x 480 its side is 120, so x runs
    // over 0 to 516 and returns to 0 at frame 130 (520 % 520).
    const int squareX = width > side ? int((index * 4) % (width - side)) : 0;
    const int squareY = (height - side) / 2;
    const int squareEnd = std::min(width, squareX + side);
    std::vector<uint32_t> ramp(size_t(std::max(0, width)));
    // The low byte stays zero here, so each row can add its blue level with a plain OR. At width
    // 640, green is 0 at x = 0, 127 at x = 320 and 254 at the last column.
    for (int x = 0; x < width; ++x)
        ramp[size_t(x)] = 0xff000000u | (32u << 16) | (uint32_t((x * 255) / std::max(1, width)) << 8);
    constexpr uint32_t square = 0xff000000u | (240u << 16) | (240u << 8) | 240u;
    const uint32_t* __restrict across = ramp.data();
    for (int y = 0; y < height; ++y) {
        uint32_t* __restrict row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * bytesPerRow);
        const uint32_t blue = uint32_t(64 + (y * 64) / std::max(1, height));
        for (int x = 0; x < width; ++x)
            row[x] = across[x] | blue;
        if (y >= squareY && y < squareY + side)
            std::fill(row + squareX, row + squareEnd, square);
    }
}

int64_t FakeCameraBackend::framesHandedOut() const
{
    return m_framesHandedOut.load();
}
