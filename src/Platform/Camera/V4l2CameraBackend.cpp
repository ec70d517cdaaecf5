/*
 * Finds V4L2 video-capture cameras among the numbered device nodes and streams frames from one of
 * them. A lookup by id scans the nodes afresh, so no device list is kept between calls. Opening a
 * stream negotiates the format, maps the driver's buffers, queues them and switches streaming on,
 * in that order; the stream object then owns descriptor and mappings. Its own thread waits for a
 * filled buffer, converts it into a pooled picture, hands that to the callback and gives the
 * buffer back to the driver. Stopping wakes and joins that thread before anything is unmapped.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/videodev2.h>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <QLoggingCategory>

#include "Platform/Camera/CameraFrameConverter.h"
#include "Platform/Camera/V4l2CameraBackend.h"
#include "Platform/System/DeviceNodes.h"
#include "Platform/System/Log.h"
#include "Platform/System/SerialQueue.h"

namespace fs = std::filesystem;

namespace {

// Repeats a request that a signal interrupted (EINTR), so callers see -1 only for real failures,
// with errno still holding the reason.
int xioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Sorts errno values into the kinds callers can tell apart; one that is not listed stays
// IoFailure. ENODEV and ENXIO count as NotFound because a node can outlast its device.
CameraDeviceError errnoError(int error, const std::string& what)
{
    CameraDeviceError::Kind kind = CameraDeviceError::Kind::IoFailure;
    if (error == EACCES || error == EPERM)
        kind = CameraDeviceError::Kind::AccessDenied;
    else if (error == EBUSY)
        kind = CameraDeviceError::Kind::Busy;
    else if (error == ENOENT || error == ENODEV || error == ENXIO)
        kind = CameraDeviceError::Kind::NotFound;
    return { kind, what + ": " + std::strerror(error) };
}

// A file descriptor that closes itself.
class Fd {
public:
    // -1 stands for "owns nothing"; 0 is a valid descriptor, hence the >= 0 tests. Declaring the
    // moves removes copying, so each descriptor has one owner and is closed once.
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this check a self-assignment would close the descriptor and then keep -1.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::expected<Fd, CameraDeviceError> openNode(const fs::path& path)
{
    // O_NONBLOCK makes taking a buffer from an empty queue fail with EAGAIN instead of blocking,
    // which the stream's loop relies on. O_CLOEXEC keeps the camera from staying open in programs
    // started from this process.
    Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errnoError(errno, "open " + path.string()));
    return fd;
}

// openStream() treats a usable format that is not MJPEG as YUYV, so a format added here needs its
// own case there too.
bool isUsableFormat(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_YUYV;
}

// The sizes a node offers per usable pixel format.
std::map<uint32_t, std::vector<CameraFrameSize>> offeredFormats(int fd)
{
    std::map<uint32_t, std::vector<CameraFrameSize>> formats;
    // V4L2 lists formats by index from 0; the first index the driver refuses ends the list. A
    // driver that refuses index 0 gives an empty map, and discover() then leaves the node out.
    for (uint32_t index = 0;; ++index) {
        v4l2_fmtdesc description {};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &description) != 0)
            break;
        if (!isUsableFormat(description.pixelformat))
            continue;
        // This creates the map entry even when no size follows, so a format whose sizes the driver
        // does not list still counts as offered.
        std::vector<CameraFrameSize>& sizes = formats[description.pixelformat];
        for (uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum frameSize {};
            frameSize.index = sizeIndex;
            frameSize.pixel_format = description.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &frameSize) != 0)
                break;
            if (frameSize.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.push_back({ int(frameSize.discrete.width), int(frameSize.discrete.height) });
                continue;
            }
            // Continuous or stepwise ranges: offer the two preferred sizes
            // when they fit the steps, and the largest size.
            const v4l2_frmsize_stepwise& range = frameSize.stepwise;
            // A size fits when it lies in the range a whole number of steps above the minimum:
            // from 160 in steps of 16, 1280 fits as 1120 = 70 x 16. A step of 0 is taken as 1 to
            // avoid dividing by zero, and the minimum is tested before the subtraction so the
            // unsigned values cannot wrap.
            auto fits = [&](uint32_t w, uint32_t h) {
                const uint32_t stepW = std::max<uint32_t>(range.step_width, 1);
                const uint32_t stepH = std::max<uint32_t>(range.step_height, 1);
                return w >= range.min_width && w <= range.max_width && h >= range.min_height && h <= range.max_height
                    && (w - range.min_width) % stepW == 0 && (h - range.min_height) % stepH == 0;
            };
            for (CameraFrameSize wanted : { CameraFrameSize { 1920, 1080 }, CameraFrameSize { 1280, 720 } }) {
                if (fits(wanted.width, wanted.height))
                    sizes.push_back(wanted);
            }
            // With a maximum of 1920 x 1080 that size can be in the list twice; frameSizes() drops
            // the repeat.
            sizes.push_back({ int(range.max_width), int(range.max_height) });
            // A range is described completely by index 0, so there is no further index to ask for.
            break;
        }
    }
    return formats;
}

// Driver texts sit in fixed-size fields; the length is bounded by the field, so one without a
// terminating zero is not read past its end.
std::string trimmedCString(const uint8_t* text, size_t capacity)
{
    return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), capacity));
}

// Gives the first line without its line break, or an empty string when the file cannot be read.
std::string readSmallFile(const fs::path& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// A camera is built in when it hangs off the board itself (a platform or PCI
// bus, as sensors behind an image-signal processor do) or sits on a USB port
// that the firmware declares fixed (a laptop's lid camera); everything else
// can be unplugged and counts as external.
bool isBuiltInNode(const fs::path& node, const std::string& busInfo)
{
    if (busInfo.starts_with("platform:") || busInfo.starts_with("PCI:") || busInfo.starts_with("pci:"))
        return true;
    if (!busInfo.starts_with("usb-"))
        return false;
    std::error_code error;
    // The sysfs entry is a symbolic link. It is resolved first because parent_path() only shortens
    // the text of a path and would otherwise climb the wrong tree.
    fs::path device = fs::canonical(fs::path("/sys/class/video4linux") / node.filename() / "device", error);
    if (error)
        return false;
    // The node's device is the USB interface; its parent is the USB device.
    for (int depth = 0; depth < 3 && !device.empty(); ++depth) {
        // The nearest "removable" file on the way up decides, even when it says something other
        // than "fixed". Three levels are tried: the interface, its parent and the one above.
        const fs::path removable = device / "removable";
        if (fs::exists(removable, error))
            return readSmallFile(removable) == "fixed";
        device = device.parent_path();
    }
    return false;
}

// The stable name of a node: its /dev/v4l/by-id link (USB vendor, product and
// serial) when udev made one, else driver and bus position.
std::string uniqueIdFor(const fs::path& node, const v4l2_capability& capability)
{
    std::error_code error;
    const fs::path byId = "/dev/v4l/by-id";
    if (fs::is_directory(byId, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(byId, error)) {
            std::error_code linkError;
            // Compares the files themselves and follows links, so a by-id link matches the node it
            // points to. A link that cannot be resolved does not match and the search goes on.
            if (fs::equivalent(entry.path(), node, linkError))
                return entry.path().filename().string();
        }
    }
    // This form names the position on the bus, not the camera: the same camera in another port
    // gets another id.
    std::string id = "v4l2:" + trimmedCString(capability.driver, sizeof capability.driver) + ":"
        + trimmedCString(capability.bus_info, sizeof capability.bus_info);
    return id;
}

} // namespace

V4l2CameraBackend::V4l2CameraBackend(fs::path deviceFolder)
    : m_deviceFolder(std::move(deviceFolder))
{
}

// Takes names of "video" followed by digits only, so "video" alone or "video0-old" is passed over.
// Sorting by number puts video2 before video10, which sorting by name would reverse; discover()
// and defaultDevice() depend on this order.
std::vector<fs::path> V4l2CameraBackend::videoNodes() const
{
    std::vector<std::pair<int, fs::path>> numbered;
    std::error_code error;
    if (!fs::is_directory(m_deviceFolder, error))
        return {};
    for (const fs::directory_entry& entry : fs::directory_iterator(m_deviceFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("video") || name.size() == 5)
            continue;
        const std::string digits = name.substr(5);
        if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        numbered.emplace_back(std::stoi(digits), entry.path());
    }
    std::ranges::sort(numbered);
    std::vector<fs::path> nodes;
    for (auto& [number, path] : numbered)
        nodes.push_back(path);
    return nodes;
}

std::vector<V4l2CameraBackend::Node> V4l2CameraBackend::discover() const
{
    std::vector<Node> found;
    for (const fs::path& path : videoNodes()) {
        // A node that cannot be opened or queried is left out without an error, so one busy or
        // forbidden camera does not hide the others.
        auto fd = openNode(path);
        if (!fd)
            continue;
        v4l2_capability capability {};
        if (xioctl(fd->get(), VIDIOC_QUERYCAP, &capability) != 0)
            continue;
        // `capabilities` covers the whole device, `device_caps` just this node. Where the driver
        // fills in the latter it must be used, or a camera's metadata node would look like a
        // capture node.
        const uint32_t caps
            = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        // Metadata and output nodes of the same camera are skipped.
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            continue;
        if (offeredFormats(fd->get()).empty())
            continue;
        std::string id = uniqueIdFor(path, capability);
        // Two nodes of one bus position without udev links stay apart.
        const auto sameId
            = std::ranges::count_if(found, [&](const Node& n) { return n.info.uniqueId.starts_with(id); });
        // The first node keeps the plain id, the second gets "#1", the third "#2". Counting by
        // prefix includes the ids already suffixed; counting equal ids would give the third "#1"
        // again. The suffix follows the node order.
        if (sameId > 0)
            id += "#" + std::to_string(sameId);
        const std::string busInfo = trimmedCString(capability.bus_info, sizeof capability.bus_info);
        found.push_back(
            { path, { id, trimmedCString(capability.card, sizeof capability.card), isBuiltInNode(path, busInfo) } });
    }
    return found;
}

std::vector<CameraDeviceInfo> V4l2CameraBackend::devices()
{
    std::vector<CameraDeviceInfo> list;
    for (Node& node : discover())
        list.push_back(std::move(node.info));
    if (list.empty())
        qCInfo(Log::recording()) << "No V4L2 video-capture device found in" << m_deviceFolder.c_str();
    return list;
}

std::vector<RefusedCameraNode> V4l2CameraBackend::refusedNodes()
{
    // Goes over the whole node list rather than discover()'s result, which has already dropped the
    // nodes that could not be opened.
    std::vector<RefusedCameraNode> refused;
    for (const fs::path& path : videoNodes())
        if (std::optional<RefusedDeviceNode> node = refusedDeviceNode(path))
            refused.push_back(std::move(*node));
    return refused;
}

std::optional<CameraDeviceInfo> V4l2CameraBackend::defaultDevice()
{
    // Linux names no default camera; the first one found is the conventional choice.
    std::vector<Node> nodes = discover();
    if (nodes.empty())
        return std::nullopt;
    return nodes.front().info;
}

// Scans again on every call, so a camera whose node number changed is still found by its id. An id
// that no present camera has gives NotFound with the id as its message.
std::expected<fs::path, CameraDeviceError> V4l2CameraBackend::pathFor(const std::string& uniqueId) const
{
    for (const Node& node : discover()) {
        if (node.info.uniqueId == uniqueId)
            return node.path;
    }
    return std::unexpected(CameraDeviceError { CameraDeviceError::Kind::NotFound, uniqueId });
}

std::expected<std::vector<CameraFrameSize>, CameraDeviceError> V4l2CameraBackend::frameSizes(
    const std::string& uniqueId)
{
    auto path = pathFor(uniqueId);
    if (!path)
        return std::unexpected(path.error());
    auto fd = openNode(*path);
    if (!fd)
        return std::unexpected(fd.error());
    std::vector<CameraFrameSize> sizes;
    // A size offered in both pixel formats appears once.
    for (auto& [format, formatSizes] : offeredFormats(fd->get())) {
        for (CameraFrameSize size : formatSizes) {
            if (std::ranges::find(sizes, size) == sizes.end())
                sizes.push_back(size);
        }
    }
    return sizes;
}

std::expected<CameraFrameSize, CameraDeviceError> V4l2CameraBackend::activeFrameSize(const std::string& uniqueId)
{
    auto path = pathFor(uniqueId);
    if (!path)
        return std::unexpected(path.error());
    auto fd = openNode(*path);
    if (!fd)
        return std::unexpected(fd.error());
    // Only reads the format the driver has set now; nothing is changed on the device.
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd->get(), VIDIOC_G_FMT, &format) != 0)
        return std::unexpected(errnoError(errno, "VIDIOC_G_FMT"));
    return CameraFrameSize { int(format.fmt.pix.width), int(format.fmt.pix.height) };
}

namespace {

// Runs one capture that openStream() has already switched on. The callbacks are called on the
// stream's own thread, and stop() joins that thread, so stop() and the destructor belong on
// another one.
class V4l2Stream final : public CameraStream {
public:
    struct Mapping {
        // MAP_FAILED marks an entry not yet mapped, so clean-up can go over the whole list and
        // skip it.
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    V4l2Stream(Fd fd, CameraFrameSize size, CameraPixelFormat format, std::vector<Mapping> buffers,
        CameraStreamCallbacks callbacks)
        : m_fd(std::move(fd))
        , m_size(size)
        , m_format(format)
        , m_buffers(std::move(buffers))
        , m_callbacks(std::move(callbacks))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Started in the body, once every member that run() uses has been built.
        m_thread = std::thread([this] { run(); });
    }

    ~V4l2Stream() override
    {
        // The thread must be gone first, since it reads the mapped buffers. Streaming is then
        // switched off before the memory is unmapped, and the descriptor closes last, with the
        // members.
        stop();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd.get(), VIDIOC_STREAMOFF, &type);
        for (Mapping& mapping : m_buffers) {
            if (mapping.start != MAP_FAILED)
                munmap(mapping.start, mapping.length);
        }
    }

    CameraFrameSize frameSize() const override { return m_size; }

    void stop() override
    {
        // Only the first call does the work; the destructor's call after an explicit stop()
        // returns here.
        if (m_stopping.exchange(true))
            return;
        // The flag is set before this write, so when the write ends the poll early the thread
        // already sees it. Without the wake-up, stopping could wait out the poll's timeout of one
        // second.
        const uint64_t one = 1;
        if (m_wake) [[maybe_unused]]
            auto written = ::write(m_wake.get(), &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        SerialQueue::nameCurrentThread(kCameraQueueLabel);
        CameraFrameConverter converter;
        PixelBufferPool pool(m_size.width, m_size.height);
        while (!m_stopping.load()) {
            pollfd fds[2] = { { m_fd.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } };
            const int ready = ::poll(fds, 2, 1000);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                interrupted();
                return;
            }
            if (m_stopping.load())
                return;
            if (ready == 0)
                continue; // a camera may pause (exposure change); loss shows as an error
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                interrupted();
                return;
            }
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(m_fd.get(), VIDIOC_DQBUF, &buffer) != 0) {
                if (errno == EAGAIN)
                    continue;
                interrupted();
                return;
            }
            // The driver marks a buffer whose data may be damaged; its picture is dropped, but the
            // buffer still goes back to the queue below.
            const bool corrupt = buffer.flags & V4L2_BUF_FLAG_ERROR;
            if (!corrupt && buffer.index < m_buffers.size()) {
                // The picture gets memory of its own, so the driver's buffer can be reused as soon
                // as the callback returns.
                PixelBuffer pixels = pool.makeBuffer();
                auto converted = pixels.isNull()
                    ? std::expected<void, CameraDeviceError>(
                        std::unexpected(CameraDeviceError { CameraDeviceError::Kind::IoFailure, "out of memory" }))
                    : converter.convert(m_format, static_cast<const uint8_t*>(m_buffers[buffer.index].start),
                        buffer.bytesused, m_size.width, m_size.height, pixels.data(), pixels.bytesPerRow());
                if (converted) {
                    CameraFrame frame;
                    frame.pixelBuffer = std::move(pixels);
                    // Seconds and microseconds become nanoseconds: 12 s and 345678 µs give
                    // 12345678000. The widening comes before the multiplication so that a 32-bit
                    // time field cannot overflow.
                    const int64_t ns
                        = int64_t(buffer.timestamp.tv_sec) * 1'000'000'000 + int64_t(buffer.timestamp.tv_usec) * 1000;
                    frame.presentationTime = MediaTime(ns, 1'000'000'000);
                    if (m_callbacks.onFrame)
                        m_callbacks.onFrame(frame);
                } else if (m_callbacks.onRuntimeError) {
                    // A picture that cannot be converted is reported and the stream goes on; only
                    // a failing device ends it.
                    m_callbacks.onRuntimeError(converted.error());
                }
            }
            // Each buffer taken out must go back, whatever became of its picture. Otherwise the
            // driver would soon have none left to fill and frames would stop.
            if (xioctl(m_fd.get(), VIDIOC_QBUF, &buffer) != 0) {
                interrupted();
                return;
            }
        }
    }

    // Each caller returns from run() right after this, so it is reported at most once per stream.
    // Descriptor and mappings stay until the stream is destroyed.
    void interrupted()
    {
        qCWarning(Log::recording()) << "Camera stream ended:" << std::strerror(errno);
        if (m_callbacks.onInterrupted)
            m_callbacks.onInterrupted();
    }

    Fd m_fd;
    CameraFrameSize m_size;
    CameraPixelFormat m_format;
    // Indexed by the driver's buffer number, so the order from openStream() must be kept.
    std::vector<Mapping> m_buffers;
    CameraStreamCallbacks m_callbacks;
    Fd m_wake;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

} // namespace

std::expected<std::unique_ptr<CameraStream>, CameraDeviceError> V4l2CameraBackend::openStream(
    const std::string& uniqueId, CameraFrameSize size, CameraStreamCallbacks callbacks)
{
    auto path = pathFor(uniqueId);
    if (!path)
        return std::unexpected(path.error());
    auto fd = openNode(*path);
    if (!fd)
        return std::unexpected(fd.error());

    // Motion JPEG keeps full frame rates at large sizes over USB 2; YUYV is
    // the fallback for cameras without it.
    const auto formats = offeredFormats(fd->get());
    uint32_t fourcc = 0;
    // The exact size counts for more than the format: if 1920 x 1080 is offered in YUYV alone,
    // YUYV is taken although the camera also has Motion JPEG.
    for (uint32_t candidate : { uint32_t(V4L2_PIX_FMT_MJPEG), uint32_t(V4L2_PIX_FMT_YUYV) }) {
        auto it = formats.find(candidate);
        if (it != formats.end() && std::ranges::find(it->second, size) != it->second.end()) {
            fourcc = candidate;
            break;
        }
    }
    // Neither format lists the size. The request is made all the same, and the driver answers with
    // a size it can deliver.
    if (fourcc == 0)
        fourcc = formats.contains(V4L2_PIX_FMT_MJPEG) ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;

    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = size.width;
    format.fmt.pix.height = size.height;
    format.fmt.pix.pixelformat = fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd->get(), VIDIOC_S_FMT, &format) != 0)
        return std::unexpected(errnoError(errno, "VIDIOC_S_FMT"));
    // A driver may accept the request yet put another pixel format in its answer; one the
    // converter has no case for ends the attempt here.
    if (!isUsableFormat(format.fmt.pix.pixelformat))
        return std::unexpected(
            CameraDeviceError { CameraDeviceError::Kind::UnsupportedFormat, "driver changed format" });
    // The driver may adjust the size; frames come in what it chose.
    const CameraFrameSize actual { int(format.fmt.pix.width), int(format.fmt.pix.height) };
    const CameraPixelFormat pixelFormat
        = format.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? CameraPixelFormat::Mjpeg : CameraPixelFormat::Yuyv;

    v4l2_requestbuffers request {};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd->get(), VIDIOC_REQBUFS, &request) != 0)
        return std::unexpected(errnoError(errno, "VIDIOC_REQBUFS"));
    // The driver may grant another number than the four asked for, and the code below uses its
    // answer. With a single buffer it would have nothing to fill while a picture is being
    // converted.
    if (request.count < 2)
        return std::unexpected(CameraDeviceError { CameraDeviceError::Kind::IoFailure, "too few capture buffers" });

    std::vector<V4l2Stream::Mapping> mappings(request.count);
    // Every early return from here on must call this: the descriptor closes itself, the mappings
    // do not. If the third buffer fails, the first two are unmapped and the rest are skipped.
    auto unmapAll = [&] {
        for (auto& mapping : mappings) {
            if (mapping.start != MAP_FAILED)
                munmap(mapping.start, mapping.length);
        }
    };
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd->get(), VIDIOC_QUERYBUF, &buffer) != 0) {
            // Kept before the clean-up, whose own calls may overwrite errno.
            const int error = errno;
            unmapAll();
            return std::unexpected(errnoError(error, "VIDIOC_QUERYBUF"));
        }
        mappings[i].length = buffer.length;
        mappings[i].start
            = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd->get(), buffer.m.offset);
        // Queued before streaming starts, so the driver has buffers to fill from the first frame.
        if (mappings[i].start == MAP_FAILED || xioctl(fd->get(), VIDIOC_QBUF, &buffer) != 0) {
            const int error = errno;
            unmapAll();
            return std::unexpected(errnoError(error, "mapping capture buffers"));
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd->get(), VIDIOC_STREAMON, &type) != 0) {
        const int error = errno;
        unmapAll();
        return std::unexpected(errnoError(error, "VIDIOC_STREAMON"));
    }
    // Descriptor and mappings pass to the stream together; from here its destructor releases them.
    // The size is the driver's, which the caller reads from frameSize() and which may differ from
    // the one requested.
    return std::make_unique<V4l2Stream>(std::move(*fd), actual, pixelFormat, std::move(mappings), std::move(callbacks));
}
